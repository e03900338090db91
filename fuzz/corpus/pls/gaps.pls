[playlist]
; Four positions are visited; File2 is missing, File3 is empty,
; and File5 lies beyond the count, so it is never read.
NumberOfEntries=4
File1=first.mp3
File3=
File4=fourth.mp3
File5=beyond the count.mp3
Version=2

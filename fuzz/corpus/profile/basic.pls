[playlist]
NumberOfEntries=2
File1=Music/First Artist/Opening.mp3
Title1=Opening
Length1=215
File2=http://radio.example.com/stream
Title2=Radio
Length2=-1
Version=2

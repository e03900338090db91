#EXTM3U
# An XPL playlist is read exactly like an M3U one.
album/01 Intro.mp3
album/02 Theme.mp3

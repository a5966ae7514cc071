fs0:
setsize 4 cut.txt
probe -in < cut.txt
setsize 0x10 new.bin
comp new.bin one.bin
probe -env lasterror
setsize 8 new.bin
comp new.bin one.bin
setsize xyz cut.txt
probe -env lasterror
setsize 5
help setsize -section SYNOPSIS

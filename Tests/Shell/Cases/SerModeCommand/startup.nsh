sermode
sermode 2 9600 e 7 2
probe -env lasterror
sermode 2
sermode 2 12345 n 8 1
probe -env lasterror
sermode 2 9600 n 8 15
probe -env lasterror
sermode 2 9600 ev 8 1
probe -env lasterror
sermode 2 9600 e 8
sermode 3
probe -env lasterror
sermode
help sermode -section SYNOPSIS

fs0:
s.nsh
probe -env lasterror

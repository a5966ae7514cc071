fs0:
s.nsh
probe -env lasterror
plain.nsh
probe -env lasterror
bad.nsh
probe -env lasterror
exit 3 4
probe never

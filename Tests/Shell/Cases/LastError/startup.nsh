fs0:
probe -ret 8000000000000002
probe -env lasterror
nosuch
probe -env lasterror
probe -ret 0
probe -env lasterror
in-script.nsh

fs0:
s.nsh

fs0:
s.nsh yes
s.nsh no

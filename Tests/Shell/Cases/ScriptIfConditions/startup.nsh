fs0:
probe -ret 8000000000000008
s.nsh

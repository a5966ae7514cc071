fs0:
s.nsh a b c
noargs.nsh
probe after

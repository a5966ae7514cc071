fs0:
missing.nsh
inloop.nsh
probe after

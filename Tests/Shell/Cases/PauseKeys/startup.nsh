fs0:
pauser.nsh
echo back in startup

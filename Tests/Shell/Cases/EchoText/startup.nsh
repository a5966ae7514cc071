fs0:
echo hello   world
echo "quoted  text" -5
echo
echo -x
echo-script.nsh
echo

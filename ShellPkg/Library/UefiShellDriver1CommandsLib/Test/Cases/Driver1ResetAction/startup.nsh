drvcfg -s 15
echo not reached

drvcfg
drvcfg -c
drvcfg 15
drvcfg 14
drvcfg 16
drvcfg -v
drvcfg -v -c 15
echo %lasterror%
drvcfg -s -c 15
drvcfg -f 0 15 14
drvcfg -s 15 14
drvcfg -s 15 14 16
drvcfg -s 15 14 17
devtree 14
drvcfg -f 2 15 14
devtree 14
drvcfg -f 1 15 14
devtree 14
connect 14
drvcfg -f 9 15 14
echo %lasterror%
drvcfg -v zz
drvcfg -f 0 15 99
echo %lasterror%
drvcfg -f 1 -l en 15 14
echo not reached: the break ends the script

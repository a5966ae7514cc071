connect -r 1 2
connect -c 1
connect -r -c
connect 1 2 3
connect zz
connect -q
echo %lasterror%
disconnect
disconnect -nc
disconnect 1 2 3 4
disconnect -r 1
disconnect 0xFFFF
reconnect
reconnect -nc
echo %lasterror%
devices 1
devices -l
drivers 1
drivers -l
devtree 1 2
devtree zz
echo %lasterror%
dh 1 2
dh -p
dh -p DevicePath 1
dh zz
dh -p NoSuchProtocol
echo %lasterror%
openinfo
openinfo 1 2
openinfo zz
unload
unload 1 2
unload zz
echo %lasterror%
drvdiag -s -e
drvdiag -s -m
drvdiag 1 2 3 4
drvdiag -s zz
drvdiag -l
echo %lasterror%
drvcfg -s -v
drvcfg -v -f 0
drvcfg -s -f 0
drvcfg -f
drvcfg -f x
drvcfg -l
drvcfg -i
drvcfg -i missing.bin
drvcfg 1 2 3 4
drvcfg zz
drvcfg -x
echo %lasterror%

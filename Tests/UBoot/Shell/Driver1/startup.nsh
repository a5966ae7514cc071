fs0:
drivers
drivers -sfo
devices
echo %lasterror%
devtree
dh -d 3
dh -p BlockIO
openinfo 4
connect -r
echo %lasterror%
drvdiag
echo %lasterror%
drvcfg
echo %lasterror%
disconnect 5
reconnect -r
echo %lasterror%
unload 4
echo %lasterror%
echo zel-driver1-done

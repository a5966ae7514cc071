disconnect 14 15 16
devtree 14
reconnect 14 15
devtree 14
disconnect 14
devtree 14
connect 14
connect 14 15
echo %lasterror%
connect 15
connect 16 15
connect 14 16
echo %lasterror%
connect -c
echo %lasterror%
reconnect 14 15 17
devtree 14
disconnect 14 14
disconnect -r -nc

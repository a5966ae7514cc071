drvdiag
drvdiag -c
drvdiag -s
drvdiag -s -c
echo %lasterror%
drvdiag -e 15
drvdiag -m 15 14
drvdiag -s -l eng 15
drvdiag -s -l en 15
drvdiag -s 15 14 16
echo %lasterror%
drvdiag -s zz
echo %lasterror%
drvdiag -s 99
drvdiag -s 15 99
drvdiag -c 15 14 16
echo %lasterror%

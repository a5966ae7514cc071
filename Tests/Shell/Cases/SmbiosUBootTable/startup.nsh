smbiosview -s
smbiosview -t 1
smbiosview -t 4
smbiosview -h 3
echo %lasterror%

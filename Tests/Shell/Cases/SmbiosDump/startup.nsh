smbiosview -s
smbiosview -t 1
smbiosview -h 1
echo %lasterror%
smbiosview -h FFFE
echo %lasterror%
smbiosview -t 15

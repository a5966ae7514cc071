ping
echo %lasterror%
ping 10.0.2.2 10.0.2.3
ping -n 0 10.0.2.2
ping -n 10001 10.0.2.2
ping -l 15 10.0.2.2
ping -l 32769 10.0.2.2
ping -s 10.0.2 10.0.2.2
ping 10.0.2.300
ping -x 10.0.2.2
echo %lasterror%
ifconfig
echo %lasterror%
ifconfig -l -r
ifconfig -c eth0
ifconfig -s
ifconfig -s eth0
echo %lasterror%
tftp 10.0.2.2
tftp 10.0.2.2 a b c
tftp 10.0.2.300 a
tftp -s 7 10.0.2.2 a
tftp -s 65465 10.0.2.2 a
tftp -t 0 10.0.2.2 a
tftp -l 65536 10.0.2.2 a
tftp -q 10.0.2.2 a
tftp 10.0.2.2 dir/file.bin
echo %lasterror%
ping -n 1 10.0.2.2
echo %lasterror%
ifconfig -l
echo %lasterror%
ifconfig -l eth0
echo %lasterror%
ifconfig -s eth0 dhcp
echo %lasterror%
tftp -i eth0 10.0.2.2 a
echo %lasterror%
tftp 10.0.2.2 café.bin
echo %lasterror%
ping -_ip6 fe80::1
echo %lasterror%

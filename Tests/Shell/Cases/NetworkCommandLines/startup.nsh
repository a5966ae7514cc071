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

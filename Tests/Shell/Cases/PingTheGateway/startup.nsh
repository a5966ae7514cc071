ping -n 1 10.0.2.2
echo %lasterror%
connect -r
ping -n 1 10.0.2.2
echo %lasterror%
ifconfig -s eth0 static 10.0.2.15 255.255.255.0 10.0.2.2
echo %lasterror%
ifconfig -l eth0
ifconfig -l eth9
ping -n 3 10.0.2.2
echo %lasterror%
ping -n 2 -l 4000 10.0.2.2
ping -n 50 10.0.2.2
echo %lasterror%
ping -s 10.0.2.99 10.0.2.2
echo %lasterror%
ifconfig -s eth0 static 10.0.2.15 255.255.255.0 10.0.2.2 static 1.2.3.4 255.0.0.0 1.1.1.1
ifconfig -s eth0 dhcp
echo %lasterror%
reset -s

connect -r
ifconfig -s eth0 dhcp
echo %lasterror%
stall 3000000
ifconfig -l eth0
ping -n 1 10.0.2.2
echo %lasterror%
reset -s

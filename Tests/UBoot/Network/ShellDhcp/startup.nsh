fs0:
connect -r
connect -r
connect -r
ifconfig -s eth0 dhcp
stall 3000000
ifconfig -l eth0
ping -n 3 10.0.2.2
reset -s

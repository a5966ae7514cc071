fs0:
connect -r
ifconfig -s eth0 static 10.0.2.15 255.255.255.0 10.0.2.2
ping -n 3 10.0.2.2
tftp 10.0.2.2 sample.txt
comp ref.txt sample.txt
tftp 10.0.2.2 missing.txt
reset -s

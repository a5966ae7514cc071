fs0:
rm one.txt
rm one.txt
probe -env lasterror
rm -q *.log
rm three.log
rm kept.txt missing.txt
probe -env lasterror
probe -in < kept.txt
rm -q quiet.txt
rm -q quiet.txt
rm fs0:\
probe -env lasterror
cd work\here
rm fs0:\work\here
rm ..
rm FS0:\WORK
probe -env lasterror
cd \

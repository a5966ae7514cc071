fs0:
reset -s -c
reset -w -c
reset -w -s x
reset extra
reset -w two words
reset -x
probe -env lasterror
reset -fwui -w -s
reset -fwui
probe -env lasterror
reset -c "cold again"

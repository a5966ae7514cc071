fs0:
comp one.bin same.bin
probe -env lasterror
comp one.bin two.bin
probe -env lasterror
comp one.bin missing.bin
probe -env lasterror
comp none.bin missing.bin
comp one.bin
probe -env lasterror
help comp -section SYNOPSIS
comp -b one.bin two.bin

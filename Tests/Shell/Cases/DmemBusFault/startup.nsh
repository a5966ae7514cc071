mem 10000 20 10
dmem xyz 1q
probe -env lasterror
help dmem -section SYNOPSIS
dmem 10000 20
echo the run does not get here

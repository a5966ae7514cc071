mm 10000 -w 4
echo the run does not get here

fs0:
hexedit data.txt
echo hexedit ended with %lasterror%

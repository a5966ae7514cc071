map -r > nul
fs1:
hexedit DATA.BIN
echo hexedit ended with %lasterror%

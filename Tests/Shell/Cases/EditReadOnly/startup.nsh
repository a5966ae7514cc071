map -r > nul
fs1:
edit OLD.TXT
echo edit ended with %lasterror%

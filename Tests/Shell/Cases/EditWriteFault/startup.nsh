map -r > nul
fs1:
edit OLD.TXT
echo edit ended with %lasterror%
type OLD.TXT
type fs0:\saved.txt

map -r > nul
fs1:
edit NEW.TXT
echo edit ended with %lasterror%
comp -b NEW.TXT fs0:\saved.txt

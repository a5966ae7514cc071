map -r > nul
fs1:
edit PETS.TXT
echo edit ended with %lasterror%

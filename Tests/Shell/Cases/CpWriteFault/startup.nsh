map -r > nul
fs1:
cp -q NEW.TXT OLD.TXT
probe -env lasterror
type OLD.TXT
ls
cp -q NEW.TXT OLD.TXT
probe -env lasterror
ls

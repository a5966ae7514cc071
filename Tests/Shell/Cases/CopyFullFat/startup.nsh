map -r > nul
fs1:
vol
cp -q NEW.TXT OLD.TXT
probe -env lasterror
cp -q NEW.TXT fs0:\new.txt
mv fs0:\new.txt OLD.TXT
probe -env lasterror
type OLD.TXT
if exist fs0:\new.txt then
  echo the source stays on FS0
endif
ls

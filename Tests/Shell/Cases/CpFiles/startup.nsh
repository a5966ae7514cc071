fs0:
cp a.txt new.txt
probe -in < new.txt
cp *.txt docs
probe -in < docs\a.txt
probe -in < docs\b.txt
cp -q c.log docs\renamed.log
probe -in < docs\renamed.log
cp tree docs
probe -env lasterror
cp -r tree docs
probe -in < docs\tree\t.txt
probe -in < docs\tree\sub\d.txt
cp -r tree tree\sub
probe -env lasterror
cp a.txt b.txt c.log
probe -env lasterror
cp a.txt a.txt
probe -env lasterror
cp a.txt A.TXT
cp a.txt fs0:\A.txt
cp a.txt \a.txt
probe -in < a.txt
cp missing.txt docs
probe -env lasterror
cp
probe -env lasterror
cp a.txt HD0a65535a1:\a.txt
cp HD0A65535A1:\A.TXT fs0:\
probe -env lasterror
probe -in < a.txt
cp a.txt HD0a65535a1:\docs\via-other-name.txt
probe -in < docs\via-other-name.txt
cp docs\keep.txt
probe -in < keep.txt

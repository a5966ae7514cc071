fs0:
cp a.txt fs1:\box\renamed.txt
probe -in < fs1:\box\renamed.txt
cp -q a.txt fs1:\
probe -in < fs1:\a.txt
cp tree fs1:\
probe -env lasterror
cp -r tree fs1:\
probe -in < fs1:\tree\t.txt
probe -in < fs1:\tree\sub\d.txt
cp -r tree fs1:\box
probe -in < fs1:\box\tree\sub\d.txt
probe -in < fs1:\box\old.txt
fs1:
cp *.txt fs0:\tree\sub
probe -in < fs0:\tree\sub\o.txt
probe -in < fs0:\tree\sub\a.txt
probe -in < fs0:\tree\sub\d.txt
cp box\old.txt fs0:
probe -in < fs0:\old.txt
cp -r fs0:\tree fs0:\tree\sub
probe -env lasterror
probe -in < fs0:\a.txt
probe -in < o.txt

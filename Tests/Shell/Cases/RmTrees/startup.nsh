fs0:
rm -r tree
probe -env lasterror
probe -in < tree\sub\deeper\e.txt
rm -q fs1:\tree\sub
if not exist fs1:\tree\sub then
  echo FS1:\tree\sub removed
endif
probe -in < fs1:\tree\t.txt
probe -in < tree\sub\d.txt
fs1:
rm -q fs0:\tree
if not exist fs0:\tree then
  echo FS0:\tree removed
endif
probe -in < tree\t.txt

fs0:
mv a.txt fs1:\
probe -in < fs1:\a.txt
if not exist a.txt then
  echo a.txt left FS0
endif
mv b.txt fs1:\box\renamed.txt
probe -in < fs1:\box\renamed.txt
mv tree fs1:\box
probe -in < fs1:\box\tree\t.txt
probe -in < fs1:\box\tree\sub\d.txt
if not exist tree then
  echo tree left FS0
endif
fs1:
mv box fs0:\moved
probe -in < fs0:\moved\old.txt
probe -in < fs0:\moved\tree\sub\d.txt
if not exist box then
  echo box left FS1
endif
mv fs0:\moved fs0:\moved\tree
probe -env lasterror

fs0:
cp "a b.txt" "c d.txt"
probe -in < "c d.txt"
cp "c d.txt" "fs1:\e f.txt"
probe -in < "fs1:\e f.txt"
cp -r "my dir" "fs1:\"
probe -in < "fs1:\my dir\in.txt"
mv "c d.txt" "fs1:\g h.txt"
probe -in < "fs1:\g h.txt"
if not exist "c d.txt" then
  echo c d.txt moved
endif
mv "fs1:\my dir" "fs0:\my dir\copy back"
probe -in < "my dir\copy back\in.txt"
rm "a b.txt"
probe -in < a
probe -in < b.txt
for %f in set\*.txt
  rm -q %f
endfor
if not exist "set\a b.txt" then
  if not exist "set\c d.txt" then
    echo both names with blanks removed
  endif
endif
probe -in < set\a
probe -in < set\c
probe -in < d.txt

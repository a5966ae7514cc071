map -c -sfo | parse Mappings 2
map data fs1: > nul
fs0:
cp fs1:\a.txt HD0b65535a1:\a.txt
cp data:\a.txt FS1:\A.TXT
cp -r data:\tree fs1:\tree\inner
probe -env lasterror
if not exist fs1:\tree\inner\tree then
  echo nothing copied into FS1:\tree\inner
endif
probe -in < fs1:\a.txt
mv data:\a.txt fs1:\b.txt
probe -in < fs1:\b.txt
if not exist fs1:\a.txt then
  echo FS1:\a.txt renamed
endif
mv fs1:\tree data:\tree\inner
probe -env lasterror
probe -in < fs1:\tree\t.txt
cp a.txt fs1:\a.txt
probe -in < fs1:\a.txt
probe -in < a.txt
mv HD0a65535a1:\a.txt fs0:\moved.txt
probe -in < moved.txt
map zero fs0: > nul
cp -r tree zero:\tree\sub
probe -env lasterror
mv zero:\tree tree\sub\deeper
probe -in < tree\sub\d.txt

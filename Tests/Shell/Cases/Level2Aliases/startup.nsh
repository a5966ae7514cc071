fs0:
copy -q a.txt c.txt
probe -in <a c.txt
ren c.txt d.txt
if not exist c.txt then
  echo c.txt renamed
endif
move d.txt sub
probe -in <a sub\d.txt
cd sub
cd..
cd sub
cd\
del -q b.txt
if not exist b.txt then
  echo b.txt deleted
endif

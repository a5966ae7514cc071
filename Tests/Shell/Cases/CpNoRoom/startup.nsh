fs0:
cp -q big.txt fs1:\old.txt
probe -env lasterror
probe -in < fs1:\old.txt
cp big.txt fs1:\new.txt
if not exist fs1:\new.txt then
  echo no fs1:\new.txt
endif
mv big.txt fs1:\
probe -env lasterror
if not exist fs1:\big.txt then
  echo no fs1:\big.txt
endif
if exist big.txt then
  echo big.txt kept on FS0
endif
cp small.txt fs1:\
probe -in < fs1:\small.txt

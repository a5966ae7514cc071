fs0:
cp [[]x].txt fs1:\
probe -in < fs1:\[x].txt
if not exist fs1:\x.txt then
  echo only [x].txt copied
endif
mv fs1:\[[]x].txt fs1:\[z].txt
probe -in < fs1:\[z].txt
mv [[]y].txt fs1:\
probe -in < fs1:\[y].txt
probe -in < y.txt
rm [[]x].txt
probe -in < x.txt
if not exist [[]x].txt then
  echo [x].txt removed
endif
cp [x].txt fs1:\from-set.txt
probe -in < fs1:\from-set.txt

fs0:
for %f in [[]*
  rm -q %f
endfor
probe -in < x.txt
if not exist [[]x].txt then
  echo [x].txt removed
endif

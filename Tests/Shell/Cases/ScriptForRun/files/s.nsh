for %i run (1 3)
  probe 13 %i
endfor
for %i run (3 1)
  probe 31 %i
endfor
for %i run (1 10 4)
  probe 1104 %i
endfor
for %i run (5 5)
  probe 55 %i
endfor
for %i run (1 5 -1)
  probe 15-1 %i
endfor
for %i run (-3 -1)
  probe -3-1 %i
endfor
for %i run (1 999999 500000)
  probe 1999999500000 %i
endfor
for %i run (8 10 )
  probe 810 %i
endfor
for %i run (0x1 0x3)
  probe 0x10x3 %i
endfor

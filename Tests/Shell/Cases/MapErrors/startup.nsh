map a b c
map -q
map -d
map -d fs0: -v
map -t xy
map data fs9
map da_ta fs0:
map : fs0:
map data nosuch:
map -d fs0
map -d nosuch:
set lasterror
map nosuch
set lasterror

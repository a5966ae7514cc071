map -sfo | parse Mappings 2
map -c -sfo | parse Mappings 2
mount -t hd -sfo | parse Mappings 2
map -t cd
map data fs0: > nul
data:
map -d fs0:
map -d fs0:
map -r > nul
fs0:
map -d data:
data:

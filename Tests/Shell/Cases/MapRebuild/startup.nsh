fs0:
cd sub
map -r > nul
cd
cd ..
cd sub
map -u > nul
cd

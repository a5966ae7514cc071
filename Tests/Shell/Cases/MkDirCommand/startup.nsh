fs0:
mkdir one two three
md four
cd one
cd \
cd four
cd \
mkdir one
probe -env lasterror
mkdir x y
cd y
mkdir
mkdir -p
mkdir "with blank"
cd "with blank"
attrib

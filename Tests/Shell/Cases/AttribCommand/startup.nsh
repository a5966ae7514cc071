fs0:
cd sub
attrib
attrib +r x.txt
attrib x.txt
attrib -r +h x.txt
attrib x.txt
attrib +s +a x.txt missing.txt
probe -env lasterror
attrib x.txt
attrib +h +r inner
attrib inner *.txt
attrib -h -r -s -a x.txt inner
attrib
attrib +r -r x.txt
attrib +a
attrib nothing*
probe -env lasterror
attrib -x

fs0:
touch -r top
attrib +h top\tree\hidden.txt
attrib +s top\tree\sys.txt
attrib +h +s top\tree\both.txt
attrib +r top\tree\ro.txt
attrib +h top\tree\secret
cd top\tree
ls
ls -r
ls -a
ls -ar
ls -ahs
ls -arr
ls -aadhrs
ls -r *.efi
dir sub
ls a.txt
ls fs0:\top\tree\sub\deeper

fs0:
mv a.txt renamed.txt
probe -in < renamed.txt
mv a.txt x.txt
probe -env lasterror
mv renamed.txt box
probe -in < box\renamed.txt
mv b.txt \box
probe -in < box\b.txt
mv Tree Tree\Sub
mv tree TREE\sub\deeper
mv TREE tree
probe -env lasterror
probe -in < Tree\Sub\leaf.txt
mv c.txt box\renamed.txt old.txt
probe -env lasterror
cd Tree\Sub
mv fs0:\tree box
probe -env lasterror
cd \
mv Tree box
probe -in < box\Tree\Sub\leaf.txt
mv
probe -env lasterror
mv box\b.txt
probe -in < b.txt
mv b.txt
probe -env lasterror

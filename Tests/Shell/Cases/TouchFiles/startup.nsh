fs0:
touch
touch a.txt
ls a.txt
touch new.txt
touch *.txt nomatch*.log
ls b.txt
touch tree
touch -r tree
ls tree\sub
touch -x a.txt

fs0:
type ascii.txt
type ucs2.txt
type -u ucs2.txt
type -a ucs2.txt
type lf.txt
cat ascii.txt
type -a -u ucs2.txt
type
type -x ascii.txt
type dir
type nosuch.txt lf.txt
type dir\*.txt u*.txt

fs0:
set -v greet hello
set greet
set nosuch
set -v tmp 1
probe -env tmp
set -d tmp
set tmp
probe -ret 5
set -d
probe -env lasterror
set a b c
set -d a b
set -x
set -d cwd
set cwd elsewhere
set

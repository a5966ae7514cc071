vol
fs0:
vol a b
vol -d -n X
vol -n
vol -n ABCDEFGHIJKL
vol -n "MY DISK"
vol -n A*B
vol fs9:
probe -env lasterror
vol -q

fs0:
edit note.txt
echo edit ended with %lasterror%
type note.txt

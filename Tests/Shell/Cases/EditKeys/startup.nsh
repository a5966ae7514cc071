edit note.txt
echo edit ended with %lasterror%

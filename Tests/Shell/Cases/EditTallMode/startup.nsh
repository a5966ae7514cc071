mode 80 50
edit note.txt
mode

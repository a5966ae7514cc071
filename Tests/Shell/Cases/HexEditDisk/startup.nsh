hexedit -d blk1 7 1
echo hexedit left with %lasterror%
hexedit -d blk1 7 2
hexedit -d blk1 8 1
help hexedit -section SYNOPSIS

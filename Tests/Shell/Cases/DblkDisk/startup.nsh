dblk blk1
dblk blk1: 1
probe -env lasterror
dblk blk1 2
probe -env lasterror
dblk blk1 0 0
dblk blk1 xyz
probe -env lasterror
help dblk -section SYNOPSIS

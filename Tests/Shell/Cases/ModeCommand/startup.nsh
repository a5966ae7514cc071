mode
mode 80
probe -env lasterror
mode 81 7
probe -env lasterror
mode x y
help mode -section SYNOPSIS
mode 80 50
mode

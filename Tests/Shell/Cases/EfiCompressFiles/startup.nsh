fs0:
eficompress notes.txt notes.z
probe -env lasterror
efidecompress notes.z back.txt
probe -env lasterror
probe -in < back.txt
efidecompress plain.bin keep.txt
probe -env lasterror
probe -in < keep.txt
eficompress notes.txt
probe -env lasterror
eficompress missing.txt out.z
probe -env lasterror
efidecompress -q notes.z out.txt
probe -env lasterror
help eficompress -section SYNOPSIS
help efidecompress -section NAME

memmap -sfo | parse MemoryMap 2
memmap -sfo | parse MemoryMapSummary 3
memmap -sfo | parse MemoryMapSummary 2
memmap -sfo | parse MemoryMapSummary 11
memmap -sfo | parse MemoryMapSummary 17
memmap extra
probe -env lasterror
memmap -q
help memmap -section SYNOPSIS

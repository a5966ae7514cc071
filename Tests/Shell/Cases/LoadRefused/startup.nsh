fs0:
load probe.efi
set lasterror
load missing.efi
load missing.efi probe.efi
set lasterror
load
load -x probe.efi
set lasterror

fs0:
load -nc driver.efi > nul
set lasterror
load failing.efi
set lasterror
load -nc failing.efi driver.efi > nul
set lasterror
load -nc probe.efi nosuch.efi
set lasterror
load -nc fail*.efi

fs0:
bcfg
bcfg boot
bcfg network dump
bcfg boot dump
bcfg boot add 0 app.efi "First"
bcfg boot add 99 app.efi "Second"
bcfg Boot ADD 1 app.efi "Middle"
bcfg boot dump
bcfg boot dump extra
bcfg boot mv 2 0
bcfg boot mv 1 1
bcfg boot rm 10
bcfg boot rm 3
bcfg boot add 10000 app.efi "Huge"
bcfg boot addh 0 10000 "Huge handle"
bcfg boot add 0 app.efi "Verbose" -v
bcfg boot -opt
bcfg boot -opt 0 ^"abc^"
bcfg boot -opt 1 data.bin
bcfg boot -opt 2 missing.bin
bcfg boot -opt 2 ^"abc^" tail
bcfg boot -opt 0 0x40000200 0 0x42
bcfg driver -opt 0 0x40000200 0 0x42
probe -env lasterror
bcfg boot dump -v
dmpstore BootOrder
dmpstore Key0000
bcfg boot rm 1
bcfg boot dump
bcfg driver dump
bcfg boot frob
bcfg boot addp 0 app.efi "Short"
bcfg boot addh 1 A "Volume"
bcfg boot addh 0 FFFF "None"
bcfg driver addh 0 1 "Console"
bcfg boot dump
help bcfg -section SYNOPSIS

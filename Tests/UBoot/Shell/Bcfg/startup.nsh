fs0:
bcfg boot add 0 app.efi "Zel first"
bcfg boot add 1 app.efi "Zel second"
bcfg boot -opt 0 ^"abc^"
bcfg boot -opt 1 0x40000200 0 0x42
bcfg boot mv 1 0
bcfg boot dump -v
echo zel-dumps-follow
dmpstore Boot0000
dmpstore Boot0001
dmpstore BootOrder
dmpstore Key0000
bcfg boot rm 1
bcfg boot dump
echo zel-bcfg-done

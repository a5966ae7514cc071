pci -s 1
pci 0 3 0 -s 1 -i
pci 2 1 0 -s 1
echo %lasterror%
pci 7 0 0 -s 1
echo %lasterror%
pci 0 3 0 -s 9
echo %lasterror%

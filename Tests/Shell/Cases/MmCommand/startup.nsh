mm
echo %lasterror%
mm 1000 1 2
mm 1000 -w 3
mm 1000 -w
mm 1001 -w 2
mm 0 -mem -io
mm 0 -pci -pcie
mm 0 -x
mm xyz
mm 1000 100
echo %lasterror%
mm FFFF -io -w 2
mm FFFE -io -w 2
mm 10000 -io
mm 1000 -io -w 4
mm 7FF80018 -mmio -w 4
mm 0100000000 -pci -w 4
mm 0100030000 -pci -w 4
mm 0100030008 -pci -w 8
mm 0200000000 -pci
echo %lasterror%
mm 1000600000 -pcie -w 4
mm 1000600100 -pcie -w 4
mm 1000600100 -pci -w 4
mm 010003003C -pci 5A
mm 010003003C -pci
mm 010003003C -pci 1FF
mm 0100032000 -pci -w 4
mm 0100030004 -pci -w 2 7
mm 1000 -io -w 2 ABCD
mm 1000 -io -w 2
mm 1000 -io -w 4
echo %lasterror%
help mm -section SYNOPSIS

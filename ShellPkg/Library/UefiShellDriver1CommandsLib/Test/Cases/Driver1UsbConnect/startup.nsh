dh -p PciIo
devtree 15
setvar ConIn -guid 8BE4DF61-93CA-11D2-AA0D-00E098032B8C -nv -bs -rt =--UsbWwid(0x5A45,0x1,0x0,USB-2)
connect -c
echo %lasterror%
devtree 15
dh -p UsbIo
setvar ConIn -guid 8BE4DF61-93CA-11D2-AA0D-00E098032B8C -nv -bs -rt =--UsbClass(0xFFFF,0xFFFF,0x3,0x1,0x1)
connect -c
devtree 15
dh -p UsbIo
disconnect 15
setvar ConIn -guid 8BE4DF61-93CA-11D2-AA0D-00E098032B8C -nv -bs -rt =--UsbClass(0xFFFF,0xFFFF,0x9,0xFF,0xFF)
connect -c
echo %lasterror%
devtree 15
setvar ConIn -guid 8BE4DF61-93CA-11D2-AA0D-00E098032B8C -nv -bs -rt =--UsbWwid(0x5A45,0x1,0x0,XZEL-USB-2)
connect -c
echo %lasterror%
devtree 15

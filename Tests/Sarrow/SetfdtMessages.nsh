setfdt
setfdt ""
setfdt fs0:\Board-v17.dtb
setfdt
setfdt -i
setfdt ""
setfdt fs0:\a.dtb fs0:\b.dtb
setfdt Bluetooth(1111111111111)
setfdt fs0:\missing.dtb
setfdt -i
echo %lasterror%
help dumpfdt

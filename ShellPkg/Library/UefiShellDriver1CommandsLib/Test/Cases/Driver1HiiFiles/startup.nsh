fs0:
drvcfg -o hii-all.bin
drvcfg -o bus.bin 14
drvcfg -o bus.bin 14
echo %lasterror%
drvcfg -i bus.bin
drvcfg -i bus.bin 14
drvcfg -i hii-all.bin
drvcfg -i other-path.bin
drvcfg -i broken.bin
echo %lasterror%
drvcfg -i missing.bin
drvcfg -o other.bin 16
echo %lasterror%
drvcfg -o -i bus.bin
ls -sfo bus.bin | parse FileInfo 3
ls other.bin

fs0:
load provider.efi
unload 1F
echo %lasterror%
dh 1F
unload -v 1F
echo %lasterror%
dh 1F
unload -n 15
echo %lasterror%
unload -n 14
echo %lasterror%
unload -n zz
unload
unload 1 2
unload -x 15
echo %lasterror%

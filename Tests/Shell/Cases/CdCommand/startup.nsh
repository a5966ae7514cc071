cd
cd efi
fs0:
cd
cd efi
cd tools
cd ..
cd..
cd efi\tools
cd \
cd \efi\tools
cd\
cd fs0:efi
cd fs0:
cd FS0:\efi\tools
cd ..\..\..
cd "my dir"
cd \..
cd nosuch
probe -env lasterror
cd readme.txt
cd a b
cd fs1:\a
cd fs1:
probe -env lasterror
cd -x
cd

fs0:
cd tree
ls -sfo | parse FileInfo 2
ls -sfo | parse FileInfo 3
ls -sfo | parse FileInfo 5
ls -sfo | parse -i 2 FileInfo 2
ls -sfo | parse VolumeInfo 2
ls -sfo | parse Volume 4
ls -sfo | parse ShellCommand 2
ls -r -sfo | parse FileInfo 2
ls -r -sfo | parse VolumeInfo 1
ls -sfo *.efi | parse FileInfo 2
ls -r -sfo *.efi | parse FileInfo 2
ls -sfo a.txt | parse FileInfo 3
ls -sfo fs0:\tree\sub | parse FileInfo 2
dir -sfo sub\deeper | parse FileInfo 2
ls -sfo > fs0:\list.sfo
parse fs0:\list.sfo FileInfo 2 -i 3
ls *.zip
echo %lasterror%
ls -r *.zip
ls nothere
ls -ax
echo %lasterror%
ls a.txt b.efi
ls -q

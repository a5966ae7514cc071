map -r > nul
fs1:
vol
type "Docs\Meeting notes.txt"
mkdir "New Folder"
cp "Docs\Meeting notes.txt" "New Folder\Copy of notes.txt"
mv OLD.TXT "New Folder\Renamed Later.txt"
attrib +r +h "New Folder\Copy of notes.txt"
attrib "New Folder\*"
rm -q Docs
vol -n ZELVOL
ls "New Folder"
ls

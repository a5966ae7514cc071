# After the run: every text saved back is byte for byte what it was, the
# encoding switches equal iconv's, nothing else is left on the volume and
# fsck.fat finds it clean.
. "$ZEL_SOURCE_DIR/Tests/Shell/CaseVolume.sh"
list_root
mkdir "$scratch/made" "$scratch/saved"
python3 MakeTexts.py "$scratch/made"
for name in CRLF.TXT LF.TXT CR.TXT MIXED.TXT NOEND.TXT EMPTY.TXT BYTES.BIN UCS2.TXT BIG.TXT; do
  mcopy -n -i "$at" "::/$name" "$scratch/saved/$name"
  cmp "$scratch/made/$name" "$scratch/saved/$name" && echo "$name unchanged"
done
mcopy -n -i "$at" ::/UCS2A.TXT ::/LFU.TXT "$scratch/saved/"
iconv -f UTF-16 -t ISO-8859-1 "$scratch/made/UCS2.TXT" > "$scratch/ucs2-as-latin1"
cmp "$scratch/ucs2-as-latin1" "$scratch/saved/UCS2A.TXT" && echo "UCS2A.TXT is iconv's 8-bit UCS2.TXT"
{ printf '\377\376'; iconv -f ISO-8859-1 -t UTF-16LE "$scratch/made/LF.TXT"; } > "$scratch/lf-as-ucs2"
cmp "$scratch/lf-as-ucs2" "$scratch/saved/LFU.TXT" && echo "LFU.TXT is iconv's UCS-2 LF.TXT"
check_volume

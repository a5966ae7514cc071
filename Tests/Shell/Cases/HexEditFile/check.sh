# After the run: DATA.BIN differs from what it was in exactly the typed
# bytes (cmp -l: offset from 1, old and new byte in octal), keeps its size,
# no side file is left on the volume and fsck.fat finds it clean.
. "$ZEL_SOURCE_DIR/Tests/Shell/CaseVolume.sh"
list_root
mcopy -n -i "$at" ::/DATA.BIN "$scratch/saved"
sh "$(dirname "$0")/data.sh" > "$scratch/original"
cmp -l "$scratch/original" "$scratch/saved" || true
wc -c < "$scratch/saved"
check_volume

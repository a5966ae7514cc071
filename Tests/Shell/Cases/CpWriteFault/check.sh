# After the run: OLD.TXT holds all of NEW.TXT, nothing else is left behind
# (no temporary file), and fsck.fat finds the volume clean.
. "$ZEL_SOURCE_DIR/Tests/Shell/CaseVolume.sh"
list_root
mtype -i "$at" ::/OLD.TXT > "$scratch/old"
mtype -i "$at" ::/NEW.TXT > "$scratch/new"
cmp "$scratch/old" "$scratch/new" && echo "OLD.TXT is NEW.TXT byte for byte"
check_volume

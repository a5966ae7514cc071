# After the run: OLD.TXT still holds its old contents, no side file is left
# behind, and fsck.fat finds the volume clean.
. "$ZEL_SOURCE_DIR/Tests/Shell/CaseVolume.sh"
list_root
mtype -i "$at" ::/OLD.TXT | od -c | head -2
check_volume

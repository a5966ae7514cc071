# After the run: OLD.TXT is unchanged and still read-only, COPY.TXT holds
# the edited text, and fsck.fat finds the volume clean.
. "$ZEL_SOURCE_DIR/Tests/Shell/CaseVolume.sh"
list_root
mattrib -i "$at" ::/OLD.TXT
mtype -i "$at" ::/OLD.TXT | od -c | head -2
mtype -i "$at" ::/COPY.TXT | od -c | head -2
check_volume

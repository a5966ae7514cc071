# After the run: OLD.TXT holds all of NEW.TXT, nothing else is left behind
# (no temporary file), and fsck.fat finds the volume clean.
set -e
export MTOOLS_SKIP_CHECK=1
at="$1@@1048576"
mdir -a -b -i "$at" ::/ | sort
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mtype -i "$at" ::/OLD.TXT > "$scratch/old"
mtype -i "$at" ::/NEW.TXT > "$scratch/new"
cmp "$scratch/old" "$scratch/new" && echo "OLD.TXT is NEW.TXT byte for byte"
dd if="$1" of="$scratch/volume" bs=1M skip=1 status=none
# fsck.fat's status counts: set -e stops here when it finds damage.
fsck.fat -n "$scratch/volume" > "$scratch/report"
sed -e 1d -e "s|$scratch/volume|VOLUME|" "$scratch/report"

# After the run: OLD.TXT still holds its old contents, no side file is left
# behind, and fsck.fat finds the volume clean.
set -e
export MTOOLS_SKIP_CHECK=1
at="$1@@1048576"
mdir -a -b -i "$at" ::/ | sort
mtype -i "$at" ::/OLD.TXT | od -c | head -2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dd if="$1" of="$scratch/volume" bs=1M skip=1 status=none
# fsck.fat's status counts: set -e stops here when it finds damage.
fsck.fat -n "$scratch/volume" > "$scratch/report"
sed -e 1d -e "s|$scratch/volume|VOLUME|" "$scratch/report"

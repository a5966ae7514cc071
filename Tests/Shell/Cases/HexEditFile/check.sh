# After the run: DATA.BIN differs from what it was in exactly the typed
# bytes (cmp -l: offset from 1, old and new byte in octal), keeps its size,
# no side file is left on the volume and fsck.fat finds it clean.
set -e
export MTOOLS_SKIP_CHECK=1
at="$1@@1048576"
mdir -a -b -i "$at" ::/ | sort
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mcopy -n -i "$at" ::/DATA.BIN "$scratch/saved"
sh "$(dirname "$0")/data.sh" > "$scratch/original"
cmp -l "$scratch/original" "$scratch/saved" || true
wc -c < "$scratch/saved"
dd if="$1" of="$scratch/volume" bs=1M skip=1 status=none
fsck.fat -n "$scratch/volume" > "$scratch/report"
sed -e 1d -e "s|$scratch/volume|VOLUME|" "$scratch/report"

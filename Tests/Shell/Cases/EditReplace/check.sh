# After the run: the saved text is exactly the replaced one, no side file
# is left on the volume and fsck.fat finds it clean.
set -e
export MTOOLS_SKIP_CHECK=1
at="$1@@1048576"
mdir -a -b -i "$at" ::/ | sort
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mcopy -n -i "$at" ::/PETS.TXT "$scratch/saved"
sh "$(dirname "$0")/pets.sh" after > "$scratch/wanted"
cmp "$scratch/wanted" "$scratch/saved" && echo "PETS.TXT is the replaced text"
dd if="$1" of="$scratch/volume" bs=1M skip=1 status=none
fsck.fat -n "$scratch/volume" > "$scratch/report"
sed -e 1d -e "s|$scratch/volume|VOLUME|" "$scratch/report"

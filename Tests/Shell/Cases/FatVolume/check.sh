# What mtools and fsck.fat find on the volume after the shell's run.
set -e
export MTOOLS_SKIP_CHECK=1
at="$1@@1048576"
mlabel -s -i "$at" ::
mdir -a -b -i "$at" ::/ | sort
mdir -a -b -i "$at" "::/New Folder" | sort
mattrib -i "$at" "::/New Folder/Copy of notes.txt" "::/New Folder/Renamed Later.txt"
mtype -i "$at" "::/New Folder/Copy of notes.txt" | tr -d '\r'
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dd if="$1" of="$scratch/volume" bs=1M skip=1 status=none
# fsck.fat's status counts: set -e stops here when it finds damage.
fsck.fat -n "$scratch/volume" > "$scratch/report"
sed -e 1d -e "s|$scratch/volume|VOLUME|" "$scratch/report"

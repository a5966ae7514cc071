# Sourced by a case's check.sh with the case's disk image as $1: the FAT
# volume after the image's first MiB as $at for mtools, a scratch folder
# removed on exit, and the listing and verdict the checks print.
set -e
export MTOOLS_SKIP_CHECK=1
image="$1"
at="$image@@1048576"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The root folder's entries, sorted.
list_root() {
  mdir -a -b -i "$at" ::/ | sort
}

# fsck.fat's report on the volume, without its version line and with the
# scratch path hidden. Its status counts: set -e stops the check when it
# finds damage.
check_volume() {
  dd if="$image" of="$scratch/volume" bs=1M skip=1 status=none
  fsck.fat -n "$scratch/volume" > "$scratch/report"
  sed -e 1d -e "s|$scratch/volume|VOLUME|" "$scratch/report"
}

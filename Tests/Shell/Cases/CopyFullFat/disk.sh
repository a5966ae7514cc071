# The disk of CpWriteFault (OLD.TXT and NEW.TXT) with the rest of the volume
# filled, so that no copy of NEW.TXT fits beside OLD.TXT.
set -e
sh ../CpWriteFault/disk.sh "$1"
export MTOOLS_SKIP_CHECK=1
at="$1@@1048576"
free=$(mdir -i "$at" ::/ | sed -n 's/^ *\([0-9 ]*\) bytes free$/\1/p' | tr -d ' ')
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
head -c $((free - 16384)) /dev/zero > "$scratch/FILL.BIN"
touch -d '2024-03-05 10:20:30' "$scratch/FILL.BIN"
mcopy -m -i "$at" "$scratch/FILL.BIN" ::/

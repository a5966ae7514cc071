# A FAT16 volume with a read-only OLD.TXT (mattrib +r).
set -e
sh ../CpWriteFault/disk.sh "$1"
export MTOOLS_SKIP_CHECK=1
mattrib -i "$1@@1048576" +r ::/OLD.TXT

# The disk of CpWriteFault: OLD.TXT, the file the editor saves over, on a
# FAT16 volume whose writes fail after a few.
set -e
sh ../CpWriteFault/disk.sh "$1"

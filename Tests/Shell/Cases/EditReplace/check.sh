# After the run: the saved text is exactly the replaced one, no side file
# is left on the volume and fsck.fat finds it clean.
. "$ZEL_SOURCE_DIR/Tests/Shell/CaseVolume.sh"
list_root
mcopy -n -i "$at" ::/PETS.TXT "$scratch/saved"
sh "$(dirname "$0")/pets.sh" after > "$scratch/wanted"
cmp "$scratch/wanted" "$scratch/saved" && echo "PETS.TXT is the replaced text"
check_volume

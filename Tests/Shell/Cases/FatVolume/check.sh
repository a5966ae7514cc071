# What mtools and fsck.fat find on the volume after the shell's run.
. "$ZEL_SOURCE_DIR/Tests/Shell/CaseVolume.sh"
mlabel -s -i "$at" ::
list_root
mdir -a -b -i "$at" "::/New Folder" | sort
mattrib -i "$at" "::/New Folder/Copy of notes.txt" "::/New Folder/Renamed Later.txt"
mtype -i "$at" "::/New Folder/Copy of notes.txt" | tr -d '\r'
check_volume

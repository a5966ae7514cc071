// Volume label record: the label alone, read and written through any file
// of the volume (UEFI specification, section 13.5).
#pragma once

#include <Uefi.h>

// clang-format off
#define EFI_FILE_SYSTEM_VOLUME_LABEL_ID {0xdb47d7d3, 0xfe81, 0x11d3, {0x9a, 0x35, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}}
// clang-format on
inline EFI_GUID gEfiFileSystemVolumeLabelInfoIdGuid = EFI_FILE_SYSTEM_VOLUME_LABEL_ID;

// The terminated label; the record is as long as the label.
struct EFI_FILE_SYSTEM_VOLUME_LABEL {
  CHAR16 VolumeLabel[1];
};
static_assert(OFFSET_OF(EFI_FILE_SYSTEM_VOLUME_LABEL, VolumeLabel) == 0, "EFI_FILE_SYSTEM_VOLUME_LABEL layout");

#define SIZE_OF_EFI_FILE_SYSTEM_VOLUME_LABEL OFFSET_OF(EFI_FILE_SYSTEM_VOLUME_LABEL, VolumeLabel)

// File system information record, read and written through any file of
// the volume (UEFI specification, section 13.5).
#pragma once

#include <Uefi.h>

// clang-format off
#define EFI_FILE_SYSTEM_INFO_ID {0x09576e93, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}}
// clang-format on
inline EFI_GUID gEfiFileSystemInfoGuid = EFI_FILE_SYSTEM_INFO_ID;

// Size counts the whole record including the terminated label.
struct EFI_FILE_SYSTEM_INFO {
  UINT64 Size;
  BOOLEAN ReadOnly;
  UINT64 VolumeSize;
  UINT64 FreeSpace;
  UINT32 BlockSize;
  CHAR16 VolumeLabel[1];
};
static_assert(OFFSET_OF(EFI_FILE_SYSTEM_INFO, ReadOnly) == 8, "EFI_FILE_SYSTEM_INFO layout");
static_assert(OFFSET_OF(EFI_FILE_SYSTEM_INFO, VolumeSize) == 16, "EFI_FILE_SYSTEM_INFO layout");
static_assert(OFFSET_OF(EFI_FILE_SYSTEM_INFO, FreeSpace) == 24, "EFI_FILE_SYSTEM_INFO layout");
static_assert(OFFSET_OF(EFI_FILE_SYSTEM_INFO, BlockSize) == 32, "EFI_FILE_SYSTEM_INFO layout");
static_assert(OFFSET_OF(EFI_FILE_SYSTEM_INFO, VolumeLabel) == 36, "EFI_FILE_SYSTEM_INFO layout");

// The fixed part before the label.
#define SIZE_OF_EFI_FILE_SYSTEM_INFO OFFSET_OF(EFI_FILE_SYSTEM_INFO, VolumeLabel)

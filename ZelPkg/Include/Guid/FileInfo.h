// File information record, read and written with the file protocol's
// GetInfo and SetInfo (UEFI specification, section 13.5).
#pragma once

#include <Uefi.h>

// clang-format off
#define EFI_FILE_INFO_ID {0x09576e92, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}}
// clang-format on
inline EFI_GUID gEfiFileInfoGuid = EFI_FILE_INFO_ID;

// Size counts the whole record: the fixed part, then FileName with its
// terminator. FileName is declared with one element; the name runs on.
struct EFI_FILE_INFO {
  UINT64 Size;
  UINT64 FileSize;
  UINT64 PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;
  CHAR16 FileName[1];
};
static_assert(OFFSET_OF(EFI_FILE_INFO, FileSize) == 8, "EFI_FILE_INFO layout");
static_assert(OFFSET_OF(EFI_FILE_INFO, CreateTime) == 24, "EFI_FILE_INFO layout");
static_assert(OFFSET_OF(EFI_FILE_INFO, LastAccessTime) == 40, "EFI_FILE_INFO layout");
static_assert(OFFSET_OF(EFI_FILE_INFO, ModificationTime) == 56, "EFI_FILE_INFO layout");
static_assert(OFFSET_OF(EFI_FILE_INFO, Attribute) == 72, "EFI_FILE_INFO layout");
static_assert(OFFSET_OF(EFI_FILE_INFO, FileName) == 80, "EFI_FILE_INFO layout");

// The fixed part before the name.
#define SIZE_OF_EFI_FILE_INFO OFFSET_OF(EFI_FILE_INFO, FileName)

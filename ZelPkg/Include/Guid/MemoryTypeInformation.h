// Memory-type information: how many pages of each memory type the last boot
// used, so the next boot can reserve them up front. A GUID HOB and a variable
// of this name carry an array of entries ended by one of type
// EfiMaxMemoryType.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiMemoryTypeInformationGuid = {
    0x4c19049f, 0x4137, 0x4dd3, {0x9c, 0x10, 0x8b, 0x97, 0xa8, 0x3f, 0xfd, 0xfa}};

struct EFI_MEMORY_TYPE_INFORMATION {
  UINT32 Type;
  UINT32 NumberOfPages;
};
static_assert(sizeof(EFI_MEMORY_TYPE_INFORMATION) == 8, "EFI_MEMORY_TYPE_INFORMATION layout");

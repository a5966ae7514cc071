// Status codes (PI specification, volume 3): a type whose low byte is the
// kind, a class/subclass/operation value, and optional extended data behind
// a small header.
#pragma once

#include <Uefi.h>

using EFI_STATUS_CODE_TYPE = UINT32;
using EFI_STATUS_CODE_VALUE = UINT32;

#define EFI_STATUS_CODE_TYPE_MASK 0x000000FF
#define EFI_PROGRESS_CODE 0x00000001
#define EFI_ERROR_CODE 0x00000002
#define EFI_DEBUG_CODE 0x00000003

#define EFI_ERROR_MINOR 0x40000000
#define EFI_ERROR_MAJOR 0x80000000
#define EFI_ERROR_UNRECOVERED 0x90000000

// Extended data: this header, then Size bytes of data of the kind Type names.
struct EFI_STATUS_CODE_DATA {
  UINT16 HeaderSize;
  UINT16 Size;
  EFI_GUID Type;
};
static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20, "EFI_STATUS_CODE_DATA layout");
static_assert(OFFSET_OF(EFI_STATUS_CODE_DATA, Type) == 4, "EFI_STATUS_CODE_DATA layout");

// Data of no standard kind.
inline EFI_GUID gEfiStatusCodeSpecificDataGuid = {
    0x335984bd, 0xe805, 0x409a, {0xb8, 0xf8, 0xd2, 0x7e, 0xce, 0x5f, 0xf7, 0xa6}};

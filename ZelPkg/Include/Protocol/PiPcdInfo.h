// The PI specification's PCD information protocol: the type, size and name
// of a token addressed by token-space GUID and number, and the current SKU.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiGetPcdInfoProtocolGuid = {
    0xfd0f4478, 0x0efd, 0x461d, {0xba, 0x2d, 0xe5, 0x8c, 0x45, 0xfd, 0x5f, 0x5e}};

enum EFI_PCD_TYPE : UINT32 {
  EFI_PCD_TYPE_8 = 0,
  EFI_PCD_TYPE_16 = 1,
  EFI_PCD_TYPE_32 = 2,
  EFI_PCD_TYPE_64 = 3,
  EFI_PCD_TYPE_BOOL = 4,
  EFI_PCD_TYPE_PTR = 5,
};
static_assert(sizeof(EFI_PCD_TYPE) == 4, "EFI_PCD_TYPE is an enumeration of 32 bits");

// PcdName is pool memory handed to the caller, or NULL when the database
// carries no names.
struct EFI_PCD_INFO {
  EFI_PCD_TYPE PcdType;
  UINTN PcdSize;
  CHAR8 *PcdName;
};

typedef EFI_STATUS(EFIAPI *EFI_GET_PCD_INFO_PROTOCOL_GET_INFO)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber,
                                                               OUT EFI_PCD_INFO *PcdInfo);
typedef UINTN(EFIAPI *EFI_GET_PCD_INFO_PROTOCOL_GET_SKU)(VOID);

struct EFI_GET_PCD_INFO_PROTOCOL {
  EFI_GET_PCD_INFO_PROTOCOL_GET_INFO GetInfo;
  EFI_GET_PCD_INFO_PROTOCOL_GET_SKU GetSku;
};

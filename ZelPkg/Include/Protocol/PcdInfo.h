// The PCD information protocol of the driver that serves dynamic
// configuration values: information by plain token number, by token-space
// GUID, and the current SKU.
#pragma once

#include <Uefi.h>
#include <Protocol/PiPcdInfo.h>

inline EFI_GUID gGetPcdInfoProtocolGuid = {
    0x5be40f57, 0xfa68, 0x4610, {0xbb, 0xbf, 0xe9, 0xc5, 0xfc, 0xda, 0xd3, 0x65}};

typedef EFI_STATUS(EFIAPI *GET_PCD_INFO_PROTOCOL_GET_INFO)(IN UINTN TokenNumber, OUT EFI_PCD_INFO *PcdInfo);
typedef EFI_STATUS(EFIAPI *GET_PCD_INFO_PROTOCOL_GET_INFO_EX)(IN CONST EFI_GUID *Guid, IN UINTN TokenNumber,
                                                              OUT EFI_PCD_INFO *PcdInfo);
typedef UINTN(EFIAPI *GET_PCD_INFO_PROTOCOL_GET_SKU)(VOID);

struct GET_PCD_INFO_PROTOCOL {
  GET_PCD_INFO_PROTOCOL_GET_INFO GetInfo;
  GET_PCD_INFO_PROTOCOL_GET_INFO_EX GetInfoEx;
  GET_PCD_INFO_PROTOCOL_GET_SKU GetSku;
};

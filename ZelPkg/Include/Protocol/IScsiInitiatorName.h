// iSCSI initiator name protocol (UEFI specification, section 16.2): the one
// iSCSI name of the system, as 8-bit text.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiIScsiInitiatorNameProtocolGuid = {
    0x59324945, 0xec44, 0x4c0d, {0xb1, 0xcd, 0x9d, 0xb1, 0x39, 0xdf, 0x07, 0x0c}};

struct EFI_ISCSI_INITIATOR_NAME_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_ISCSI_INITIATOR_NAME_GET)(IN EFI_ISCSI_INITIATOR_NAME_PROTOCOL *This,
                                                         IN OUT UINTN *BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_ISCSI_INITIATOR_NAME_SET)(IN EFI_ISCSI_INITIATOR_NAME_PROTOCOL *This,
                                                         IN OUT UINTN *BufferSize, IN VOID *Buffer);

struct EFI_ISCSI_INITIATOR_NAME_PROTOCOL {
  EFI_ISCSI_INITIATOR_NAME_GET Get;
  EFI_ISCSI_INITIATOR_NAME_SET Set;
};

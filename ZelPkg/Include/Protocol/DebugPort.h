// Debug port protocol (UEFI). Its GUID is also the vendor GUID of the
// messaging vendor node that names a debug port in a device path.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiDebugPortProtocolGuid = {
    0xeba4e8d2, 0x3858, 0x41ec, {0xa2, 0x81, 0x26, 0x47, 0xba, 0x96, 0x60, 0xd0}};

struct EFI_DEBUGPORT_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_DEBUGPORT_RESET)(IN EFI_DEBUGPORT_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_DEBUGPORT_WRITE)(IN EFI_DEBUGPORT_PROTOCOL *This, IN UINT32 Timeout,
                                                IN OUT UINTN *BufferSize, IN VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_DEBUGPORT_READ)(IN EFI_DEBUGPORT_PROTOCOL *This, IN UINT32 Timeout,
                                               IN OUT UINTN *BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_DEBUGPORT_POLL)(IN EFI_DEBUGPORT_PROTOCOL *This);

struct EFI_DEBUGPORT_PROTOCOL {
  EFI_DEBUGPORT_RESET Reset;
  EFI_DEBUGPORT_WRITE Write;
  EFI_DEBUGPORT_READ Read;
  EFI_DEBUGPORT_POLL Poll;
};

// Bus specific driver override protocol (UEFI, section 11.4):
// drivers a bus names for one of its controllers, such as an option ROM's.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiBusSpecificDriverOverrideProtocolGuid = {
    0x3bc1b285, 0x8a15, 0x4a82, {0xaa, 0xbf, 0x4d, 0x7d, 0x13, 0xfb, 0x32, 0x65}};

struct EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL;

// DriverImageHandle holds the previous answer (NULL for the first) and
// receives the next; EFI_NOT_FOUND ends the list.
typedef EFI_STATUS(EFIAPI *EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_GET_DRIVER)(
    IN EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL *This, IN OUT EFI_HANDLE *DriverImageHandle);

struct EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL {
  EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_GET_DRIVER GetDriver;
};
static_assert(sizeof(EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL) == sizeof(VOID *),
              "EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL layout");

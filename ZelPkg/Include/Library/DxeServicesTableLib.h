// The DXE services table, found once by the constructor in the system
// configuration table.
#pragma once

#include <Uefi.h>
#include <Pi/PiDxeServices.h>

extern EFI_DXE_SERVICES *gDS;

EFI_STATUS EFIAPI DxeServicesTableLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

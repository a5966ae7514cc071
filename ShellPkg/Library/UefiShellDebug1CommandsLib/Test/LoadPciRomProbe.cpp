// A driver carried in the option ROMs of the loadpcirom tests: each start
// leaves one handle with the probe protocol, which the tests count.
#include <Uefi.h>
#include <Library/UefiBootServicesTableLib.h>

#include "LoadPciRomProbe.h"

namespace {
UINT8 mInterface;
}  // namespace

EFI_STATUS EFIAPI LoadPciRomProbeEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_HANDLE Handle = NULL;
  return gBS->InstallProtocolInterface(&Handle, &gLoadPciRomProbeGuid, EFI_NATIVE_INTERFACE, &mInterface);
}

// A DXE services table for a firmware without a DXE core. There is no
// global memory or I/O space map to manage and no firmware volume whose
// drivers wait for dispatch, so Dispatch answers that nothing was run and
// the other services are not offered.
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Pi/PiDxeServices.h>

#include "Completions.h"

namespace {

template <typename... Arguments>
EFI_STATUS EFIAPI Unsupported(Arguments...) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Dispatch() {
  return EFI_NOT_FOUND;
}

constinit EFI_DXE_SERVICES mDxeServices = {
    .Hdr = {DXE_SERVICES_SIGNATURE, DXE_SERVICES_REVISION, sizeof(EFI_DXE_SERVICES), 0, 0},
    .AddMemorySpace = Unsupported,
    .AllocateMemorySpace = Unsupported,
    .FreeMemorySpace = Unsupported,
    .RemoveMemorySpace = Unsupported,
    .GetMemorySpaceDescriptor = Unsupported,
    .SetMemorySpaceAttributes = Unsupported,
    .GetMemorySpaceMap = Unsupported,
    .AddIoSpace = Unsupported,
    .AllocateIoSpace = Unsupported,
    .FreeIoSpace = Unsupported,
    .RemoveIoSpace = Unsupported,
    .GetIoSpaceDescriptor = Unsupported,
    .GetIoSpaceMap = Unsupported,
    .Dispatch = Dispatch,
    .Schedule = Unsupported,
    .Trust = Unsupported,
    .ProcessFirmwareVolume = Unsupported,
    .SetMemorySpaceCapabilities = Unsupported,
};

}  // namespace

EFI_STATUS CompleteDxeServicesTable(IN EFI_HANDLE ImageHandle) {
  VOID *Existing = NULL;
  if (!EFI_ERROR(LookUpConfigurationTable(&gEfiDxeServicesTableGuid, &Existing))) {
    return EFI_ALREADY_STARTED;
  }
  mDxeServices.Hdr.CRC32 = 0;
  gBS->CalculateCrc32(&mDxeServices, sizeof(mDxeServices), &mDxeServices.Hdr.CRC32);
  return gBS->InstallConfigurationTable(&gEfiDxeServicesTableGuid, &mDxeServices);
}

// Firmware volumes for a firmware that has none: every file-system volume
// that carries the firmware-volume folder serves it as one.
#include <Library/ResourceOwners.h>
#include <Protocol/FirmwareVolume2.h>

#include "Completions.h"
#include "FolderVolume.h"

EFI_STATUS CompleteFirmwareVolumes(IN EFI_HANDLE ImageHandle) {
  VOID *Existing = NULL;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiFirmwareVolume2ProtocolGuid, NULL, &Existing))) {
    return EFI_ALREADY_STARTED;
  }
  Zel::HandleBuffer Volumes;
  if (EFI_ERROR(Volumes.Locate(ByProtocol, &gEfiSimpleFileSystemProtocolGuid))) {
    return EFI_NOT_FOUND;
  }
  BOOLEAN Installed = FALSE;
  for (EFI_HANDLE Handle : Volumes) {
    Installed |= FolderVolumeInstall(Handle) == EFI_SUCCESS;
  }
  return Installed ? EFI_SUCCESS : EFI_NOT_FOUND;
}

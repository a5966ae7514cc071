// Puts the database where every image looks for it: in place of the
// firmware's own protocols when there are any, else on a handle.
#include <Library/HiiDatabaseLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Ours replaces the firmware's Protocol on every handle that carries it,
// or is installed on *Handle when no handle does.
EFI_STATUS Place(EFI_GUID *Protocol, VOID *Ours, EFI_HANDLE *Handle) {
  Zel::HandleBuffer Carriers;
  if (EFI_ERROR(Carriers.Locate(ByProtocol, Protocol))) {
    return gBS->InstallProtocolInterface(Handle, Protocol, EFI_NATIVE_INTERFACE, Ours);
  }
  for (EFI_HANDLE Carrier : Carriers) {
    VOID *Theirs = NULL;
    EFI_STATUS Status = gBS->HandleProtocol(Carrier, Protocol, &Theirs);
    if (!EFI_ERROR(Status) && Theirs != Ours) {
      Status = gBS->ReinstallProtocolInterface(Carrier, Protocol, Theirs, Ours);
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI HiiDatabaseInstall(IN OUT EFI_HANDLE *Handle) {
  EFI_STATUS Status = Place(&gEfiHiiDatabaseProtocolGuid, &gZelHiiDatabase, Handle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Place(&gEfiHiiStringProtocolGuid, &gZelHiiString, Handle);
}

// The controller behind a child of a network service.
#include <Library/NetLib.h>

#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

EFI_HANDLE EFIAPI NetLibGetNicHandle(IN EFI_HANDLE Controller, IN EFI_GUID *ProtocolGuid) {
  Zel::PoolPtr<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Entries;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->OpenProtocolInformation(Controller, ProtocolGuid, Entries.Out(), &Count))) {
    return NULL;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if ((Entries[Index].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
      return Entries[Index].ControllerHandle;
    }
  }
  return NULL;
}

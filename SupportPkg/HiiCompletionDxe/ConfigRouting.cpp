// HII configuration routing over the firmware's HII database.
#include <Library/HiiConfigRoutingLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "Completions.h"

// Installs the routing protocol from a NULL handle only when no handle carries it yet, and passes
// the installer's status straight back.
EFI_STATUS CompleteConfigRouting(IN EFI_HANDLE ImageHandle) {
  VOID *Existing = NULL;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, NULL, &Existing))) {
    return EFI_ALREADY_STARTED;
  }
  EFI_HANDLE Handle = NULL;
  return HiiConfigRoutingInstall(&Handle);
}

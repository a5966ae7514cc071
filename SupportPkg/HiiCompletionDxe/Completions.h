// The services the completion driver adds to a firmware that lacks them.
// Each completion looks for the firmware's own first and installs its own
// only where there is none: EFI_SUCCESS means it installed something, any
// other status that it left the firmware as it was (EFI_ALREADY_STARTED:
// the firmware has its own).
#pragma once

#include <Uefi.h>

EFI_STATUS CompleteHiiDatabase(IN EFI_HANDLE ImageHandle);
EFI_STATUS CompleteConfigRouting(IN EFI_HANDLE ImageHandle);
EFI_STATUS CompleteDxeServicesTable(IN EFI_HANDLE ImageHandle);
EFI_STATUS CompleteHobList(IN EFI_HANDLE ImageHandle);
EFI_STATUS CompleteFirmwareVolumes(IN EFI_HANDLE ImageHandle);

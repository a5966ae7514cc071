// Completes a firmware that lacks some of the platform the images rely on
// (U-Boot's, for one) with services of its own: an HII database that holds
// forms, configuration routing, the DXE services table, a HOB list,
// firmware volumes and the DPC service. A firmware that has a service keeps it; on a full firmware the driver
// installs nothing and does not stay resident.
#include <Library/DebugLib.h>
#include <Library/DpcServiceLib.h>

#include "Completions.h"

namespace {

struct Completion {
  CONST CHAR8 *Name;
  EFI_STATUS (*Complete)(IN EFI_HANDLE ImageHandle);
};

constexpr Completion kCompletions[] = {
    // The routing reads the database found when it is installed.
    {"HII database", CompleteHiiDatabase},
    {"HII configuration routing", CompleteConfigRouting},
    {"DXE services table", CompleteDxeServicesTable},
    {"HOB list", CompleteHobList},
    {"firmware volumes", CompleteFirmwareVolumes},
    {"DPC service", [](IN EFI_HANDLE) { return DpcServiceInstall(); }},
};

}  // namespace

EFI_STATUS EFIAPI HiiCompletionDxeEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  BOOLEAN Installed = FALSE;
  for (CONST Completion &Entry : kCompletions) {
    EFI_STATUS Status = Entry.Complete(ImageHandle);
    if (Status == EFI_SUCCESS) {
      Installed = TRUE;
      DEBUG((DEBUG_INFO, "HiiCompletionDxe: installed the %a\n", Entry.Name));
    } else if (Status != EFI_ALREADY_STARTED) {
      DEBUG((DEBUG_WARN, "HiiCompletionDxe: no %a: %r\n", Entry.Name, Status));
    }
  }
  // What was installed lives in this image, which must then stay resident;
  // with nothing to complete, not staying is the driver's way to say so.
  return Installed ? EFI_SUCCESS : EFI_ALREADY_STARTED;
}

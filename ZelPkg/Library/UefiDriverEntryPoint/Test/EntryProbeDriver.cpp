// A driver whose entry and unload routine do what its load options say:
// "fail" makes the entry fail, "refuse" makes every unload fail.
#include "EntryProbe.h"

#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>

// Leaves a mark for each entry and unload call through EntryProbeMark, then lets OptionsSay match
// the image's load options against one word to pick the status returned.
VOID EntryProbeMark(IN EFI_SYSTEM_TABLE *SystemTable, IN CHAR8 Mark);

namespace {

BOOLEAN OptionsSay(IN EFI_HANDLE ImageHandle, IN CONST CHAR16 *Word) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage)) ||
      LoadedImage->LoadOptions == nullptr) {
    return FALSE;
  }
  CONST CHAR16 *Options = (CONST CHAR16 *)LoadedImage->LoadOptions;
  UINTN Length = LoadedImage->LoadOptionsSize / sizeof(CHAR16);
  UINTN Index = 0;
  for (; Word[Index] != 0; Index++) {
    // The length test comes first, as the options may end without a null.
    if (Index >= Length || Options[Index] != Word[Index]) {
      return FALSE;
    }
  }
  // The whole text must match: "fail" in 8 bytes stops at Index 4, equal to Length, while "failed"
  // still has an 'e' there and gives FALSE.
  return Index == Length || Options[Index] == 0;
}

}  // namespace

EFI_STATUS EFIAPI EntryProbeDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EntryProbeMark(SystemTable, 'E');
  return OptionsSay(ImageHandle, u"fail") ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

EFI_STATUS EFIAPI EntryProbeDriverUnload(IN EFI_HANDLE ImageHandle) {
  EntryProbeMark(gST, 'U');
  return OptionsSay(ImageHandle, u"refuse") ? EFI_ACCESS_DENIED : EFI_SUCCESS;
}

// The best language for a driver, and a driver's name in it.
#include <Guid/GlobalVariable.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>

#include "UefiHandleParsingLibInternal.h"

// Chooses the language that suits a driver best and asks the driver for its name in that language.
// HandleParsingGetDriverName goes through NameThrough with the newer component name protocol
// first, and with the older one only when the first gives NULL. NameThrough gets its language from
// HandleParsingGetBestLanguage and frees that string, while the name it returns is the driver's
// own pointer.
CHAR8 *EFIAPI HandleParsingGetBestLanguage(IN CONST CHAR8 *SupportedLanguages, IN CONST CHAR8 *InputLanguage OPTIONAL,
                                           IN BOOLEAN Iso639Language) {
  // A NULL argument ends GetBestLanguage's list, so a missing variable or input language goes in
  // as "" and the choices after it still count.
  CHAR8 *Platform = NULL;
  GetGlobalVariableAllocated(Iso639Language ? u"Lang" : u"PlatformLang", (VOID **)&Platform, NULL);
  // The supported list itself comes last, so its first language is the
  // fallback.
  CHAR8 *Best = GetBestLanguage(SupportedLanguages, (UINTN)Iso639Language, InputLanguage != NULL ? InputLanguage : "",
                                Platform != NULL ? Platform : "", SupportedLanguages, (CHAR8 *)NULL);
  if (Platform != NULL) {
    FreePool(Platform);
  }
  return Best;
}

namespace {

template <typename Protocol>
CHAR16 *NameThrough(EFI_HANDLE TheHandle, EFI_GUID *Guid, CONST CHAR8 *Language) {
  Protocol *Name = nullptr;
  if (EFI_ERROR(
          gBS->OpenProtocol(TheHandle, Guid, (VOID **)&Name, gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  CHAR8 *Best = HandleParsingGetBestLanguage(Name->SupportedLanguages, Language, FALSE);
  CHAR16 *DriverName = NULL;
  EFI_STATUS Status = Name->GetDriverName(Name, Best, &DriverName);
  if (Best != NULL) {
    FreePool(Best);
  }
  // Any failure becomes NULL, which is what sends the caller on to the older protocol.
  return EFI_ERROR(Status) ? NULL : DriverName;
}

}  // namespace

CHAR16 *EFIAPI HandleParsingGetDriverName(IN CONST EFI_HANDLE TheHandle, IN CONST CHAR8 *Language) {
  CHAR16 *Name = NameThrough<EFI_COMPONENT_NAME2_PROTOCOL>(TheHandle, &gEfiComponentName2ProtocolGuid, Language);
  if (Name == NULL) {
    Name = NameThrough<EFI_COMPONENT_NAME_PROTOCOL>(TheHandle, &gEfiComponentNameProtocolGuid, Language);
  }
  return Name;
}

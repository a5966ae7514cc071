// An HII database for a firmware whose own cannot hold forms: U-Boot's
// refuses every package list with a forms package, so no page could show.
// A database that takes a list with an empty forms package is kept.
#include <Library/HiiDatabaseLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "Completions.h"

namespace {

struct FORMS_PROBE {
  EFI_HII_PACKAGE_LIST_HEADER Header;
  UINT8 Forms[4];
  UINT8 End[4];
};

// {8e6b8f0a-5b8c-4d1e-9a57-1f2c3d4e5a6b}: the probe's own list.
constexpr FORMS_PROBE kFormsProbe = {
    {{0x8e6b8f0a, 0x5b8c, 0x4d1e, {0x9a, 0x57, 0x1f, 0x2c, 0x3d, 0x4e, 0x5a, 0x6b}}, sizeof(FORMS_PROBE)},
    {4, 0, 0, EFI_HII_PACKAGE_FORMS},
    {4, 0, 0, EFI_HII_PACKAGE_END},
};

BOOLEAN HoldsForms(EFI_HII_DATABASE_PROTOCOL *Database) {
  EFI_HII_HANDLE Probe = NULL;
  if (EFI_ERROR(Database->NewPackageList(Database, &kFormsProbe.Header, NULL, &Probe))) {
    return FALSE;
  }
  Database->RemovePackageList(Database, Probe);
  return TRUE;
}

}  // namespace

EFI_STATUS CompleteHiiDatabase(IN EFI_HANDLE ImageHandle) {
  EFI_HII_DATABASE_PROTOCOL *Existing = NULL;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, NULL, (VOID **)&Existing)) && HoldsForms(Existing)) {
    return EFI_ALREADY_STARTED;
  }
  EFI_HANDLE Handle = NULL;
  return HiiDatabaseInstall(&Handle);
}

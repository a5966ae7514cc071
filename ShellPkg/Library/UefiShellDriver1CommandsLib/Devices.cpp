// devices: one row per controller with its type, its drivers'
// configuration and diagnostics support and its relationship counts.
#include <Protocol/DriverConfiguration.h>
#include <Protocol/DriverDiagnostics.h>
#include <Protocol/DriverDiagnostics2.h>
#include <Protocol/Shell.h>

#include "UefiShellDriver1CommandsLib.h"

namespace {

constexpr SHELL_OPTION_ROW kDevicesOptions[] = {{u"-sfo", OptionFlag}, {u"-l", OptionValue}, {NULL, OptionKindEnd}};

SHELL_STATUS RunDevices(IN CONST LIST_ENTRY *Package) {
  if (Driver1ArgumentCount(Package) > 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gDriver1HiiHandle, u"devices");
    return SHELL_INVALID_PARAMETER;
  }
  Zel::PoolPtr<CHAR8> Language;
  SHELL_STATUS Status = Driver1GetLanguage(u"devices", Package, Language);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  CONST BOOLEAN Sfo = ShellParamHasFlag(Package, u"-sfo");
  if (Sfo) {
    ShellPrintHiiString(-1, -1, Language.Get(), STR_GEN_SFO_HEADER, gDriver1HiiHandle, u"devices");
  } else {
    ShellPrintHiiString(-1, -1, Language.Get(), STR_DEVICES_HEADER_LINES, gDriver1HiiHandle);
  }
  // The list ends with a NULL entry; if it could not be made, the loop is skipped and the headings
  // stand alone.
  Zel::PoolPtr<EFI_HANDLE> Handles(HandleParsingLocateHandles(NULL));
  for (UINTN Index = 0; Handles && Handles[Index] != NULL; Index++) {
    CHAR16 Type = u' ';
    BOOLEAN Cfg = FALSE;
    BOOLEAN Diag = FALSE;
    UINTN Parents = 0;
    UINTN Devices = 0;
    UINTN Children = 0;
    CHAR16 *NameText = NULL;
    // The returned status is not needed here: the outputs are given defaults first, so what could
    // not be found stays at zero, FALSE or NULL.
    DevicesCollectHandleInfo(Handles[Index], &Type, &Cfg, &Diag, &Parents, &Devices, &Children, &NameText,
                             Language.Get());
    // Takes over the name buffer so that it is freed on each pass, also for handles that get no
    // row.
    Zel::PoolPtr<CHAR16> Name(NameText);
    // A handle without a name, or with all three counts at zero, is left out. This is also why
    // type R for a handle without relations does not show up.
    if (Name && (Parents != 0 || Devices != 0 || Children != 0)) {
      // The two support flags are printed as Y and N in the -sfo table and as X and - in the plain
      // one.
      ShellPrintHiiString(-1, -1, Language.Get(), Sfo ? STR_DEVICES_ITEM_LINE_SFO : STR_DEVICES_ITEM_LINE,
                          gDriver1HiiHandle, HandleParsingHandleToIndex(Handles[Index]), Type,
                          Sfo ? (Cfg ? u'Y' : u'N') : (Cfg ? u'X' : u'-'),
                          Sfo ? (Diag ? u'Y' : u'N') : (Diag ? u'X' : u'-'), Parents, Devices, Children, Name.Get());
    }
    if (ShellCheckExecutionBreak()) {
      return SHELL_ABORTED;
    }
  }
  return SHELL_SUCCESS;
}

}  // namespace

// Gathers the values of one row. The returned status is that of the driver lookup alone, and a
// failed name lookup just leaves Name NULL. On success the caller owns the string in Name and must
// free it.
EFI_STATUS DevicesCollectHandleInfo(IN EFI_HANDLE Handle, OUT CHAR16 *Type, OUT BOOLEAN *Cfg, OUT BOOLEAN *Diag,
                                    OUT UINTN *Parents, OUT UINTN *Devices, OUT UINTN *Children, OUT CHAR16 **Name,
                                    IN CONST CHAR8 *Language) {
  if (Type == NULL || Cfg == NULL || Diag == NULL || Parents == NULL || Devices == NULL || Children == NULL ||
      Name == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Type = u' ';
  *Cfg = FALSE;
  *Diag = FALSE;
  *Parents = 0;
  *Devices = 0;
  *Children = 0;
  *Name = NULL;
  gShellProtocol->GetDeviceName(Handle, EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH,
                                (CHAR8 *)Language, Name);
  HandleParsingGetChildControllers(Handle, Children, NULL);
  // The type follows from the two counts: no parent gives R even when there are children, a parent
  // with children gives B, and a parent without children gives D.
  HandleParsingGetManagedHandles(NULL, Handle, HANDLE_REL_PARENT, Parents, NULL);
  *Type = *Parents == 0 ? u'R' : (*Children != 0 ? u'B' : u'D');
  EFI_HANDLE *DriverBuffer = NULL;
  // Devices receives the number of drivers that manage this handle, and the buffer lists those
  // drivers for the checks below.
  EFI_STATUS Status = HandleParsingGetManagedHandles(NULL, Handle, HANDLE_REL_DRIVER_BINDING | HANDLE_REL_DEVICE_DRIVER,
                                                     Devices, &DriverBuffer);
  Zel::PoolPtr<EFI_HANDLE> Drivers(DriverBuffer);
  if (EFI_ERROR(Status) || *Devices == 0) {
    return Status;
  }
  // The flags describe the drivers and not the handle itself, and one supporting driver is enough:
  // of three drivers with diagnostics on just the last, Diag becomes TRUE.
  for (UINTN Index = 0; Index < *Devices; Index++) {
    if (Driver1HasProtocol(Drivers[Index], &gEfiDriverConfigurationProtocolGuid)) {
      *Cfg = TRUE;
    }
    if (Driver1HasProtocol(Drivers[Index], &gEfiDriverDiagnosticsProtocolGuid) ||
        Driver1HasProtocol(Drivers[Index], &gEfiDriverDiagnostics2ProtocolGuid)) {
      *Diag = TRUE;
    }
  }
  return Status;
}

SHELL_STATUS EFIAPI ShellCommandRunDevices(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Driver1::ParamPackage Package;
  SHELL_STATUS Status = Driver1ParseArguments(u"devices", kDevicesOptions, Package);
  return Status == SHELL_SUCCESS ? RunDevices(Package.Get()) : Status;
}

// drvdiag: lists the driver, controller and child combinations that can be
// diagnosed, or runs the drivers' diagnostics on them.
#include <Protocol/DriverDiagnostics.h>
#include <Protocol/DriverDiagnostics2.h>

#include "UefiShellDriver1CommandsLib.h"

namespace {

// Walks drivers, their controllers and their children, and either prints each combination or runs
// the driver's diagnostics on it. The command entry parses the arguments and RunDrvDiag turns them
// into a type, a language and three handles for DrvDiagRun. From there RunDriver, RunController
// and RunOne each expand one level, and a NULL driver or controller handle stands for all that can
// be found. Errors do not stop the walk: each level returns the last error it met, or success.
constexpr SHELL_OPTION_ROW kDrvDiagOptions[] = {{u"-c", OptionFlag}, {u"-s", OptionFlag},  {u"-e", OptionFlag},
                                                {u"-m", OptionFlag}, {u"-l", OptionValue}, {NULL, OptionKindEnd}};
// Stands in the place of a diagnostic type to ask for listing. RunOne returns before such a value
// could reach RunDiagnostics, and DrvDiagRun uses it as the upper limit of DiagType.
constexpr UINT32 kListOnly = 3;

// Both diagnostics protocols share their layout.
static_assert(OFFSET_OF(EFI_DRIVER_DIAGNOSTICS_PROTOCOL, SupportedLanguages) ==
                  OFFSET_OF(EFI_DRIVER_DIAGNOSTICS2_PROTOCOL, SupportedLanguages),
              "diagnostics protocols share their layout");

// A one-entry NULL-terminated list, or the given list when Handle is NULL.
struct HandleSet {
  // The second entry stays NULL and ends the list when only the first is filled.
  EFI_HANDLE One[2] = {NULL, NULL};
  Zel::PoolPtr<EFI_HANDLE> Found;
  // Used for the controller and child lists. The driver list leaves it at 0 and is walked up to
  // its NULL entry instead.
  UINTN Count = 0;

  // Located handles take precedence over One. The index is not checked, so callers must stop at
  // Count or at the NULL entry.
  EFI_HANDLE operator[](UINTN Index) const { return Found ? Found[Index] : One[Index]; }
};

// An RFC 4646 code has '-' as its third character ("en-US").
BOOLEAN IsRfc4646(IN CONST CHAR8 *Language) {
  // The length test comes first so that the third character exists before it is read. "en-US"
  // passes, while "eng" and "en" do not.
  return AsciiStrLen(Language) >= 3 && Language[2] == '-';
}

// The diagnostics of Driver in the language's form; the RFC 4646 protocol
// is preferred when no language is given.
EFI_STATUS OpenDiagnostics(IN EFI_HANDLE Driver, IN CONST CHAR8 *Language,
                           OUT EFI_DRIVER_DIAGNOSTICS2_PROTOCOL **Protocol) {
  // Starting with an error lets the second test work when the first block is skipped. For "eng"
  // only the older protocol is tried, for "en-US" only the newer one, and for NULL the older one
  // follows if the newer one fails.
  EFI_STATUS Status = EFI_UNSUPPORTED;
  if (Language == NULL || IsRfc4646(Language)) {
    Status = gBS->OpenProtocol(Driver, &gEfiDriverDiagnostics2ProtocolGuid, (VOID **)Protocol, gImageHandle, NULL,
                               EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  }
  if (EFI_ERROR(Status) && (Language == NULL || !IsRfc4646(Language))) {
    Status = gBS->OpenProtocol(Driver, &gEfiDriverDiagnosticsProtocolGuid, (VOID **)Protocol, gImageHandle, NULL,
                               EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  }
  return Status;
}

// The last level of the walk, for one combination of driver, controller and child. Controller and
// Child may be NULL when the caller has nothing narrower to name.
EFI_STATUS RunOne(IN UINT32 DiagType, IN CONST CHAR8 *Language, IN EFI_HANDLE Driver, IN EFI_HANDLE Controller,
                  IN EFI_HANDLE Child) {
  CONST UINTN DriverNumber = HandleParsingHandleToIndex(Driver);
  CONST UINTN ControllerNumber = HandleParsingHandleToIndex(Controller);
  CONST UINTN ChildNumber = HandleParsingHandleToIndex(Child);
  // Listing returns before any protocol is opened, so it runs no driver code through the
  // diagnostics protocol.
  if (DiagType == kListOnly) {
    ShellPrintHiiString(-1, -1, NULL, STR_DRVDIAG_DRIVER_HANDLES, gDriver1HiiHandle, DriverNumber, ControllerNumber,
                        ChildNumber);
    return EFI_SUCCESS;
  }
  EFI_DRIVER_DIAGNOSTICS2_PROTOCOL *Diagnostics = NULL;
  EFI_STATUS Status = OpenDiagnostics(Driver, Language, &Diagnostics);
  if (!EFI_ERROR(Status)) {
    Zel::PoolPtr<CHAR8> Best(HandleParsingGetBestLanguage(Diagnostics->SupportedLanguages, Language, FALSE));
    EFI_GUID *ErrorType = NULL;
    UINTN BufferSize = 0;
    // The driver allocates this buffer and leaves it to the caller to free, so it is received into
    // a PoolPtr. Its contents are not printed.
    Zel::PoolPtr<CHAR16> Buffer;
    Status = Diagnostics->RunDiagnostics(Diagnostics, Controller, Child, (EFI_DRIVER_DIAGNOSTIC_TYPE)DiagType,
                                         Best.Get(), &ErrorType, &BufferSize, Buffer.Out());
  }
  // Reached on success and on failure alike. When the protocol could not be opened, Status holds
  // that error and is shown in the same result line.
  ShellPrintHiiString(-1, -1, NULL, STR_3P_RESULT, gDriver1HiiHandle, u"DrvDiag", DriverNumber, ControllerNumber,
                      ChildNumber, Status);
  return Status;
}

EFI_STATUS RunController(IN UINT32 DiagType, IN CONST CHAR8 *Language, IN BOOLEAN AllChildren, IN EFI_HANDLE Driver,
                         IN EFI_HANDLE Controller, IN EFI_HANDLE Child) {
  HandleSet Children;
  Children.One[0] = Child;
  if (AllChildren) {
    // The returned status is not looked at. Count starts at 0, and a count still at 0 leads to the
    // single run below.
    HandleParsingGetManagedHandles(Driver, Controller, HANDLE_REL_DEVICE | HANDLE_REL_CHILD, &Children.Count,
                                   Children.Found.Out());
  }
  EFI_STATUS Result = EFI_SUCCESS;
  // With AllChildren set but no children found, the controller itself is diagnosed. Child is NULL
  // in that case, because DrvDiagRun rejects a child handle together with AllChildren.
  if (!AllChildren || Children.Count == 0) {
    return RunOne(DiagType, Language, Driver, Controller, Child);
  }
  for (UINTN Index = 0; Index < Children.Count; Index++) {
    CONST EFI_STATUS Status = RunOne(DiagType, Language, Driver, Controller, Children[Index]);
    if (EFI_ERROR(Status)) {
      // A later success does not clear this, so one failing child is enough to make the
      // controller's result an error.
      Result = Status;
    }
  }
  return Result;
}

EFI_STATUS RunDriver(IN UINT32 DiagType, IN CONST CHAR8 *Language, IN BOOLEAN AllChildren, IN EFI_HANDLE Driver,
                     IN EFI_HANDLE Controller, IN EFI_HANDLE Child) {
  if (DiagType == kListOnly) {
    ShellPrintHiiString(-1, -1, NULL, STR_DRVDIAG_DRIVER_HEADER, gDriver1HiiHandle, HandleParsingHandleToIndex(Driver));
  }
  HandleSet Controllers;
  Controllers.One[0] = Controller;
  // With no controller named, those the driver manages are looked up. A named controller is taken
  // as it is, without checking here that the driver manages it.
  if (Controller == NULL) {
    HandleParsingGetManagedHandles(Driver, NULL, HANDLE_REL_DEVICE | HANDLE_REL_CONTROLLER, &Controllers.Count,
                                   Controllers.Found.Out());
  } else {
    Controllers.Count = 1;
  }
  // A driver that manages no controllers counts as success, so idle drivers do not turn a run over
  // all drivers into a failure.
  if (Controllers.Count == 0) {
    if (DiagType == kListOnly) {
      ShellPrintHiiString(-1, -1, NULL, STR_DRVDIAG_DRIVER_NO_HANDLES, gDriver1HiiHandle);
    }
    return EFI_SUCCESS;
  }
  if (DiagType == kListOnly) {
    ShellPrintFormat(-1, -1, u"\r\n");
  }
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Controllers.Count; Index++) {
    CONST EFI_STATUS Status = RunController(DiagType, Language, AllChildren, Driver, Controllers[Index], Child);
    if (EFI_ERROR(Status)) {
      Result = Status;
    }
  }
  return Result;
}

// The handle texts as given; a text that names no live handle stops the
// command: running every driver in its place would diagnose what the
// operator did not ask for.
BOOLEAN ConvertHandles(IN CONST LIST_ENTRY *Package, OUT EFI_HANDLE Handles[3]) {
  for (UINTN Index = 0; Index < 3; Index++) {
    // Position 0 is the command name, so the arguments start at 1: driver, then controller, then
    // child.
    CONST CHAR16 *Text = ShellParamGetPositional(Package, Index + 1);
    // NULL marks a handle that was not given. For the driver and the controller, the later steps
    // read it as "all of them".
    Handles[Index] = NULL;
    if (Text == NULL) {
      continue;
    }
    Handles[Index] = Driver1HandleFromText(Text);
    if (Handles[Index] == NULL) {
      Driver1PrintHandleNotFound(u"drvdiag", Text);
      return FALSE;
    }
  }
  return TRUE;
}

SHELL_STATUS RunDrvDiag(IN CONST LIST_ENTRY *Package) {
  CONST BOOLEAN Standard = ShellParamHasFlag(Package, u"-s");
  CONST BOOLEAN Extended = ShellParamHasFlag(Package, u"-e");
  CONST BOOLEAN Manufacturing = ShellParamHasFlag(Package, u"-m");
  // At most three handles and one of the three type flags are accepted. Two flags together, such
  // as -s with -e, get the same "too many" message as a fourth handle.
  if (Driver1ArgumentCount(Package) > 3 || (Standard && Extended) || (Standard && Manufacturing) ||
      (Extended && Manufacturing)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gDriver1HiiHandle, u"drvdiag");
    return SHELL_INVALID_PARAMETER;
  }
  // The checks above leave at most one flag set, so the order of these tests does not matter. No
  // flag at all means listing.
  CONST UINT32 DiagType = Standard ? EfiDriverDiagnosticTypeStandard
                                   : (Extended ? EfiDriverDiagnosticTypeExtended
                                               : (Manufacturing ? EfiDriverDiagnosticTypeManufacturing : kListOnly));
  // Owns the language text for the whole run, since DrvDiagRun receives only a plain pointer to
  // it.
  Zel::PoolPtr<CHAR8> Language;
  SHELL_STATUS Status = Driver1GetLanguage(u"drvdiag", Package, Language);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  EFI_HANDLE Handles[3];
  if (!ConvertHandles(Package, Handles)) {
    return SHELL_INVALID_PARAMETER;
  }
  return Driver1StatusOf(
      DrvDiagRun(DiagType, Language.Get(), ShellParamHasFlag(Package, u"-c"), Handles[0], Handles[1], Handles[2]));
}

}  // namespace

// Can be called without the command line, so it checks its own arguments. A NULL DriverHandle
// selects each driver that offers either diagnostics protocol.
EFI_STATUS DrvDiagRun(IN UINT32 DiagType, IN CONST CHAR8 *Language, IN BOOLEAN AllChildren, IN EFI_HANDLE DriverHandle,
                      IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE ChildHandle) {
  // One named child and all children contradict each other, and a type above kListOnly has no
  // meaning here.
  if ((ChildHandle != NULL && AllChildren) || DiagType > kListOnly) {
    return EFI_INVALID_PARAMETER;
  }
  HandleSet Drivers;
  Drivers.One[0] = DriverHandle;
  if (DriverHandle == NULL) {
    CONST EFI_GUID *Protocols[] = {&gEfiDriverDiagnosticsProtocolGuid, &gEfiDriverDiagnostics2ProtocolGuid, NULL};
    Drivers.Found.Reset(HandleParsingLocateHandlesForProtocols(Protocols));
    // An empty result is either no list or a list whose first entry is already NULL. Both
    // protocols are then reported as not found.
    if (!Drivers.Found || Drivers.Found[0] == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PROTOCOL_NF, gDriver1HiiHandle, u"drvdiag",
                          u"gEfiDriverDiagnosticsProtocolGuid", &gEfiDriverDiagnosticsProtocolGuid);
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PROTOCOL_NF, gDriver1HiiHandle, u"drvdiag",
                          u"gEfiDriverDiagnostics2ProtocolGuid", &gEfiDriverDiagnostics2ProtocolGuid);
      return EFI_NOT_FOUND;
    }
  }
  if (DiagType == kListOnly) {
    ShellPrintHiiString(-1, -1, NULL, STR_DRVDIAG_HEADER, gDriver1HiiHandle);
  }
  EFI_STATUS Result = EFI_SUCCESS;
  // Both forms of the list end in NULL, which is why Count is not needed. If three drivers return
  // success, an error and success, Result is that error.
  for (UINTN Index = 0; Drivers[Index] != NULL; Index++) {
    CONST EFI_STATUS Status = RunDriver(DiagType, Language, AllChildren, Drivers[Index], ControllerHandle, ChildHandle);
    if (EFI_ERROR(Status)) {
      Result = Status;
    }
  }
  return Result;
}

SHELL_STATUS EFIAPI ShellCommandRunDrvDiag(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // Package must stay alive until RunDrvDiag returns, because that function reads flags and texts
  // from its list.
  Driver1::ParamPackage Package;
  SHELL_STATUS Status = Driver1ParseArguments(u"drvdiag", kDrvDiagOptions, Package);
  return Status == SHELL_SUCCESS ? RunDrvDiag(Package.Get()) : Status;
}

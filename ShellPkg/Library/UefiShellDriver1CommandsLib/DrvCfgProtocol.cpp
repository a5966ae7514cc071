// drvcfg: the driver configuration protocols (driver configuration 2 and
// its ISO 639-2 predecessor): listing, forcing defaults, validating and
// setting options on every driver, controller and child asked for.
#include <Library/UefiLib.h>
#include <Protocol/DriverConfiguration.h>
#include <Protocol/DriverConfiguration2.h>

#include "UefiShellDriver1CommandsLib.h"

namespace {

// Both configuration protocols share their layout.
static_assert(OFFSET_OF(EFI_DRIVER_CONFIGURATION_PROTOCOL, SupportedLanguages) ==
                  OFFSET_OF(EFI_DRIVER_CONFIGURATION2_PROTOCOL, SupportedLanguages),
              "configuration protocols share their layout");

// Applies one configuration operation to a set of drivers and to the controllers and children
// beneath them. DrvCfgRunProtocol picks the operation and the driver list, opens each driver's
// protocol and language, and hands the driver to RunDriver, which selects targets and calls
// Operate on them. A single DrvCfgRun travels by reference through these calls and carries both
// the current driver and the result so far. Ordinary failures are recorded there and the run goes
// on, while SHELL_ABORTED in Result ends every target loop.
enum class DrvCfgOperation { List, ForceDefaults, Validate, SetOptions };

// Operation and DefaultType stay fixed for the run, while Driver, Protocol and Language are
// replaced for each driver. Result is not reset between drivers, so a later success does not hide
// an earlier failure.
struct DrvCfgRun {
  DrvCfgOperation Operation;
  UINT32 DefaultType;
  EFI_HANDLE Driver;
  // May really point to the older protocol. Calling it through this type relies on the layout
  // asserted above.
  EFI_DRIVER_CONFIGURATION2_PROTOCOL *Protocol;
  CONST CHAR8 *Language;  // the protocol's best language
  SHELL_STATUS Result;
};

// The line's form follows from which handles are NULL. Controller is tested first, so a NULL
// Controller gives the driver-wide line whatever Child holds.
VOID PrintDriverLine(IN CONST DrvCfgRun &Run, IN EFI_HANDLE Controller, IN EFI_HANDLE Child) {
  if (Controller == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_ALL_LANG, gDriver1HiiHandle, HandleParsingHandleToIndex(Run.Driver),
                        Run.Protocol->SupportedLanguages);
  } else if (Child == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_CTRL_LANG, gDriver1HiiHandle, HandleParsingHandleToIndex(Run.Driver),
                        HandleParsingHandleToIndex(Controller), Run.Protocol->SupportedLanguages);
  } else {
    ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_CHILD_LANG, gDriver1HiiHandle, HandleParsingHandleToIndex(Run.Driver),
                        HandleParsingHandleToIndex(Controller), HandleParsingHandleToIndex(Child),
                        Run.Protocol->SupportedLanguages);
  }
}

// The action after a successful set or force; a break at its prompt stops
// the whole run.
VOID CarryOut(IN OUT DrvCfgRun &Run, IN EFI_HANDLE Controller, IN EFI_HANDLE Child, IN UINT32 Action) {
  // Other outcomes of the action leave Result as it was, so the run carries on.
  if (DrvCfgHandleActionRequired(Run.Driver, Controller, Child, Action) == EFI_ABORTED) {
    Run.Result = SHELL_ABORTED;
  }
}

// Handles one target. A failure prints its status, sets SHELL_DEVICE_ERROR and returns, which lets
// the caller's loop move on to the next target.
VOID Operate(IN OUT DrvCfgRun &Run, IN EFI_HANDLE Controller, IN EFI_HANDLE Child) {
  // Starts as "none" so that CarryOut gets a defined value even if the driver does not write an
  // action.
  EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED Action = EfiDriverConfigurationActionNone;
  EFI_STATUS Status = EFI_SUCCESS;
  switch (Run.Operation) {
    case DrvCfgOperation::ForceDefaults:
      Status = Run.Protocol->ForceDefaults(Run.Protocol, Controller, Child, Run.DefaultType, &Action);
      if (EFI_ERROR(Status)) {
        ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_FORCE_FAILED, gDriver1HiiHandle, Status);
        Run.Result = SHELL_DEVICE_ERROR;
        return;
      }
      ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_DEF_FORCED, gDriver1HiiHandle);
      CarryOut(Run, Controller, Child, Action);
      return;
    case DrvCfgOperation::Validate:
      Status = Run.Protocol->OptionsValid(Run.Protocol, Controller, Child);
      if (EFI_ERROR(Status)) {
        ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_OPTIONS_INVALID, gDriver1HiiHandle, Status);
        Run.Result = SHELL_DEVICE_ERROR;
        return;
      }
      ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_OPTIONS_VALID, gDriver1HiiHandle);
      return;
    case DrvCfgOperation::SetOptions:
      // SetOptions hands the console to the driver's own dialogue. The screen is cleared before
      // and after it, which also wipes the line the caller printed, so PrintDriverLine runs again
      // before the outcome is shown.
      gST->ConOut->ClearScreen(gST->ConOut);
      Status = Run.Protocol->SetOptions(Run.Protocol, Controller, Child, (CHAR8 *)Run.Language, &Action);
      gST->ConOut->ClearScreen(gST->ConOut);
      PrintDriverLine(Run, Controller, Child);
      if (EFI_ERROR(Status)) {
        ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_NOT_SET, gDriver1HiiHandle, Status);
        Run.Result = SHELL_DEVICE_ERROR;
        return;
      }
      ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_SET, gDriver1HiiHandle);
      CarryOut(Run, Controller, Child, Action);
      return;
    case DrvCfgOperation::List:
      // The caller has already printed the handles and languages, so listing only has to end the
      // line.
      ShellPrintFormat(-1, -1, u"\n");
      return;
  }
}

// Handles and Types run in parallel: Types[i] holds the HANDLE_REL_ bits of Handles[i], and both
// have Count entries.
struct Relationship {
  UINTN Count = 0;
  Zel::PoolPtr<EFI_HANDLE> Handles;
  Zel::PoolPtr<UINTN> Types;

  EFI_STATUS Build(IN EFI_HANDLE Driver, IN EFI_HANDLE Controller) {
    return HandleParsingBuildRelationship(Driver, Controller, &Count, Handles.Out(), Types.Out());
  }
};

// Opens the configuration protocol of Driver and picks its language:
// the requested one when it is offered, else the protocol's first.
SHELL_STATUS OpenConfiguration(IN OUT DrvCfgRun &Run, IN CONST CHAR8 *Requested, OUT Zel::PoolPtr<CHAR8> &Best) {
  // Tells GetBestLanguage how to read the list: TRUE for three-letter ISO 639-2 codes run
  // together, FALSE for RFC 4646 codes separated by semicolons.
  UINTN Iso639 = FALSE;
  // The newer protocol is tried first, and the older one is opened only when that fails.
  if (EFI_ERROR(gBS->OpenProtocol(Run.Driver, &gEfiDriverConfiguration2ProtocolGuid, (VOID **)&Run.Protocol, NULL, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    if (EFI_ERROR(gBS->OpenProtocol(Run.Driver, &gEfiDriverConfigurationProtocolGuid, (VOID **)&Run.Protocol, NULL,
                                    NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      return SHELL_UNSUPPORTED;
    }
    Iso639 = TRUE;
  }
  // Candidates are tried in order and NULL ends the argument list. Passing the supported list as
  // the last candidate provides the fallback: with "en;fr" supported, a request for "fr" gives
  // "fr" and a request for "de" gives "en".
  Best.Reset(GetBestLanguage(Run.Protocol->SupportedLanguages, Iso639, Requested != NULL ? Requested : "",
                             Run.Protocol->SupportedLanguages, NULL));
  if (!Best) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gDriver1HiiHandle, u"drvcfg", u"-l");
    return SHELL_INVALID_PARAMETER;
  }
  // Run only borrows this pointer. Best belongs to the caller and must outlive each use of
  // Run.Language.
  Run.Language = Best.Get();
  return SHELL_SUCCESS;
}

VOID RunDriver(IN OUT DrvCfgRun &Run, IN BOOLEAN AllChildren, IN EFI_HANDLE DeviceHandle, IN EFI_HANDLE ChildHandle) {
  Relationship Driver;
  if (EFI_ERROR(Driver.Build(Run.Driver, NULL))) {
    return;
  }
  // Without a device, options are set once for the driver as a whole, with NULL controller and
  // child. The one action returned is then carried out on each controller: three controllers mean
  // one SetOptions call and up to three CarryOut calls.
  if (Run.Operation == DrvCfgOperation::SetOptions && DeviceHandle == NULL) {
    EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED Action = EfiDriverConfigurationActionNone;
    gST->ConOut->ClearScreen(gST->ConOut);
    EFI_STATUS Status = Run.Protocol->SetOptions(Run.Protocol, NULL, NULL, (CHAR8 *)Run.Language, &Action);
    gST->ConOut->ClearScreen(gST->ConOut);
    PrintDriverLine(Run, NULL, NULL);
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_NOT_SET, gDriver1HiiHandle, Status);
      Run.Result = SHELL_DEVICE_ERROR;
      return;
    }
    ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_SET, gDriver1HiiHandle);
    for (UINTN Index = 0; Index < Driver.Count && Run.Result != SHELL_ABORTED; Index++) {
      if ((Driver.Types[Index] & HANDLE_REL_CONTROLLER) != 0) {
        CarryOut(Run, Driver.Handles[Index], NULL, Action);
      }
    }
    return;
  }
  for (UINTN Index = 0; Index < Driver.Count && Run.Result != SHELL_ABORTED; Index++) {
    EFI_HANDLE Controller = Driver.Handles[Index];
    // The relationship list can hold handles of other kinds, so the controller bit is tested
    // first. A given DeviceHandle then narrows the loop to that controller.
    if ((Driver.Types[Index] & HANDLE_REL_CONTROLLER) == 0 || (DeviceHandle != NULL && Controller != DeviceHandle)) {
      continue;
    }
    // No child was asked for, so the operation runs once on the controller itself with a NULL
    // child.
    if (ChildHandle == NULL && !AllChildren) {
      PrintDriverLine(Run, Controller, NULL);
      Operate(Run, Controller, NULL);
      continue;
    }
    Relationship Children;
    if (EFI_ERROR(Children.Build(Run.Driver, Controller))) {
      continue;
    }
    // An abort stops this loop and, through the same Result field, the controller loop around it
    // and the driver loop in DrvCfgRunProtocol.
    for (UINTN Child = 0; Child < Children.Count && Run.Result != SHELL_ABORTED; Child++) {
      // A given ChildHandle has to appear among this controller's children. If it does not,
      // nothing is run for this controller.
      if ((Children.Types[Child] & HANDLE_REL_CHILD) == 0 ||
          (ChildHandle != NULL && Children.Handles[Child] != ChildHandle)) {
        continue;
      }
      PrintDriverLine(Run, Controller, Children.Handles[Child]);
      Operate(Run, Controller, Children.Handles[Child]);
    }
  }
}

}  // namespace

// When several operations are requested, ForceDefaults wins over Validate, and Validate over
// SetOptions; with none of them the run lists. The return value is the last failure recorded, or
// SHELL_SUCCESS.
SHELL_STATUS DrvCfgRunProtocol(IN CONST CHAR8 *Language, IN BOOLEAN ForceDefaults, IN UINT32 DefaultType,
                               IN BOOLEAN AllChildren, IN BOOLEAN Validate, IN BOOLEAN SetOptions,
                               IN EFI_HANDLE DriverHandle, IN EFI_HANDLE DeviceHandle, IN EFI_HANDLE ChildHandle) {
  // Options are set on one child at a time only.
  if (AllChildren && ChildHandle == NULL) {
    // Unless defaults are forced or options validated, the run then falls back to listing.
    SetOptions = FALSE;
  }
  DrvCfgRun Run = {DrvCfgOperation::List, DefaultType, NULL, NULL, NULL, SHELL_SUCCESS};
  if (ForceDefaults) {
    Run.Operation = DrvCfgOperation::ForceDefaults;
    ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_FORCE_D, gDriver1HiiHandle, DefaultType);
  } else if (Validate) {
    Run.Operation = DrvCfgOperation::Validate;
    ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_VALIDATE, gDriver1HiiHandle);
  } else if (SetOptions) {
    Run.Operation = DrvCfgOperation::SetOptions;
    ShellPrintHiiString(-1, -1, NULL, STR_DRVCFG_SET_OPTIONS, gDriver1HiiHandle);
  }
  // One given driver becomes a NULL-terminated list, so the loop below serves it and the located
  // handles alike.
  EFI_HANDLE One[2] = {DriverHandle, NULL};
  Zel::PoolPtr<EFI_HANDLE> Found;
  if (DriverHandle == NULL) {
    CONST EFI_GUID *Protocols[] = {&gEfiDriverConfigurationProtocolGuid, &gEfiDriverConfiguration2ProtocolGuid, NULL};
    Found.Reset(HandleParsingLocateHandlesForProtocols(Protocols));
    if (!Found || Found[0] == NULL) {
      return SHELL_NOT_FOUND;
    }
  }
  EFI_HANDLE *Drivers = Found ? Found.Get() : One;
  for (UINTN Index = 0; Drivers[Index] != NULL && Run.Result != SHELL_ABORTED; Index++) {
    Run.Driver = Drivers[Index];
    // Declared inside the loop so that the language lives exactly as long as the work on this
    // driver.
    Zel::PoolPtr<CHAR8> Best;
    CONST SHELL_STATUS Status = OpenConfiguration(Run, Language, Best);
    if (Status != SHELL_SUCCESS) {
      // A driver that cannot be opened is recorded and skipped, and the remaining drivers still
      // get their turn.
      Run.Result = Status;
      continue;
    }
    RunDriver(Run, AllChildren, DeviceHandle, ChildHandle);
  }
  return Run.Result;
}

// reset: resets or shuts down the platform, optionally asking the firmware
// to stop in its setup pages at the next boot.
#include <Guid/GlobalVariable.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "UefiShellLevel2CommandsLib.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

namespace {

constexpr SHELL_OPTION_ROW kResetOptions[] = {
    {u"-w", OptionValue}, {u"-s", OptionValue}, {u"-c", OptionValue}, {u"-fwui", OptionFlag}, {NULL, OptionKindEnd},
};

constexpr UINT64 kBootToFirmwareUi = 0x1;

// Asks for the firmware's user interface at the next boot; EFI_UNSUPPORTED
// only when the request cannot be read or written, success (with nothing
// written) when the platform does not offer it.
EFI_STATUS RequestFirmwareUi(VOID) {
  UINT64 Supported = 0;
  UINTN Size = sizeof(Supported);
  EFI_STATUS Status =
      gRT->GetVariable((CHAR16 *)u"OsIndicationsSupported", &gEfiGlobalVariableGuid, NULL, &Size, &Supported);
  if (EFI_ERROR(Status)) {
    return EFI_UNSUPPORTED;
  }
  if ((Supported & kBootToFirmwareUi) == 0) {
    return EFI_SUCCESS;
  }
  UINT64 Indications = 0;
  Size = sizeof(Indications);
  Status = gRT->GetVariable((CHAR16 *)u"OsIndications", &gEfiGlobalVariableGuid, NULL, &Size, &Indications);
  if (EFI_ERROR(Status)) {
    Indications = 0;
  }
  Indications |= kBootToFirmwareUi;
  Status = gRT->SetVariable((CHAR16 *)u"OsIndications", &gEfiGlobalVariableGuid,
                            EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                            sizeof(Indications), &Indications);
  return EFI_ERROR(Status) ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

UINTN ReasonSize(CONST CHAR16 *Reason) {
  return Reason == NULL ? 0 : StrSize(Reason);
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunReset(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Level2ParseArguments(u"reset", kResetOptions, FALSE, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }

  CONST BOOLEAN Warm = ShellParamHasFlag(Package, u"-w");
  CONST BOOLEAN Shutdown = ShellParamHasFlag(Package, u"-s");
  CONST BOOLEAN Cold = ShellParamHasFlag(Package, u"-c");
  if (ShellParamCountPositional(Package) > 1 || (Warm && (Shutdown || Cold)) || (Shutdown && Cold)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel2HiiHandle, u"reset");
    ShellStatus = SHELL_INVALID_PARAMETER;
  } else if (ShellParamHasFlag(Package, u"-fwui") && EFI_ERROR(RequestFirmwareUi())) {
    // The types are checked first, so the request is only written for a
    // reset that actually follows.
    ShellStatus = SHELL_UNSUPPORTED;
  } else if (Warm) {
    CONST CHAR16 *Reason = ShellParamGetValue(Package, u"-w");
    gRT->ResetSystem(EfiResetWarm, EFI_SUCCESS, ReasonSize(Reason), (VOID *)Reason);
  } else if (!Shutdown) {
    CONST CHAR16 *Reason = ShellParamGetValue(Package, u"-c");
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, ReasonSize(Reason), (VOID *)Reason);
  } else {
    CONST CHAR16 *Reason = ShellParamGetValue(Package, u"-s");
    if (DebugCodeEnabled()) {
      ShellPrintFormat(-1, -1, u"Reset with %s (%d bytes)", Reason == NULL ? u"" : Reason, (UINT32)ReasonSize(Reason));
    }
    gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, ReasonSize(Reason), (VOID *)Reason);
  }

  ShellParamFreePackage(Package);
  return ShellStatus;
}

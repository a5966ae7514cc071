// The driver's entry: install the device tree, then offer the two commands.
// A device tree that cannot be installed never fails the driver.
#include "FdtPlatform.h"

#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "SarrowStrDefs.h"

EFI_HII_HANDLE mFdtCommandsHiiHandle = NULL;

namespace {

// Both commands are part of this build.
constexpr bool kSetFdtCommand = true;
constexpr bool kDumpFdtCommand = true;

EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL mShellDynCmdProtocolSetFdt = {u"setfdt", SetFdtHandler, SetFdtGetHelp};
EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL mShellDynCmdProtocolDumpFdt = {u"dumpfdt", DumpFdtHandler, DumpFdtGetHelp};

EFI_STATUS InstallCommand(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Command) {
  if (mFdtCommandsHiiHandle == NULL) {
    return EFI_LOAD_ERROR;
  }
  EFI_HANDLE Handle = NULL;
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiShellDynamicCommandProtocolGuid, Command, NULL);
  if (EFI_ERROR(Status)) {
    HiiRemovePackages(mFdtCommandsHiiHandle);
  }
  return Status;
}

}  // namespace

CHAR16 *EFIAPI SetFdtGetHelp(IN EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This, IN CONST CHAR8 *Language) {
  return HiiGetString(mFdtCommandsHiiHandle, STR_GET_HELP_SETFDT, Language);
}

CHAR16 *EFIAPI DumpFdtGetHelp(IN EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This, IN CONST CHAR8 *Language) {
  return HiiGetString(mFdtCommandsHiiHandle, STR_GET_HELP_DUMPFDT, Language);
}

EFI_STATUS EFIAPI FdtDriverEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // Failures are reported on the debug output by the installation itself.
  EFI_STATUS Status = RunFdtInstallation(NULL);
  if constexpr (kSetFdtCommand || kDumpFdtCommand) {
    mFdtCommandsHiiHandle = HiiAddPackages(&gFdtShellCommandsHiiGuid, ImageHandle, SarrowStrings, NULL);
  }
  if constexpr (kSetFdtCommand) {
    Status = InstallCommand(&mShellDynCmdProtocolSetFdt);
    if (EFI_ERROR(Status)) {
      DEBUG((DEBUG_WARN, "Unable to install \"setfdt\" EFI Shell command - %r \n", Status));
    }
  }
  if constexpr (kDumpFdtCommand) {
    Status = InstallCommand(&mShellDynCmdProtocolDumpFdt);
    if (EFI_ERROR(Status)) {
      DEBUG((DEBUG_WARN, "Unable to install \"dumpfdt\" EFI Shell command - %r \n", Status));
    }
  }
  return Status;
}

// What both commands share: the shell's protocols on this image while a
// command runs, and the mapping of results to shell statuses.
#include "FdtPlatform.h"

#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

// Runs a command's body while the shell's protocols sit on this driver's image handle, and
// translates EFI results into shell statuses. RunFdtCommand installs the protocols, initializes
// the shell library, calls Command and removes the protocols again, whatever the command returned.
SHELL_STATUS RunFdtCommand(IN EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters, IN EFI_SHELL_PROTOCOL *Shell,
                           IN SHELL_STATUS (*Command)(IN EFI_SHELL_PROTOCOL *Shell)) {
  EFI_HANDLE Image = gImageHandle;
  if (EFI_ERROR(gBS->InstallMultipleProtocolInterfaces(&Image, &gEfiShellProtocolGuid, Shell,
                                                       &gEfiShellParametersProtocolGuid, ShellParameters, NULL))) {
    return SHELL_ABORTED;
  }
  // Has to follow the installation, because the library looks for the shell protocols on the image
  // handle.
  EFI_STATUS Status = ShellLibInitialize();
  ASSERT_EFI_ERROR(Status);
  // A failure here does not return early, so the protocols are still removed below.
  SHELL_STATUS Result = EFI_ERROR(Status) ? SHELL_ABORTED : Command(Shell);
  gBS->UninstallMultipleProtocolInterfaces(Image, &gEfiShellProtocolGuid, Shell, &gEfiShellParametersProtocolGuid,
                                           ShellParameters, NULL);
  return Result;
}

SHELL_STATUS StatusToShellStatus(IN EFI_STATUS Status) {
  switch (Status) {
    case EFI_SUCCESS:
      return SHELL_SUCCESS;
    case EFI_INVALID_PARAMETER:
      return SHELL_INVALID_PARAMETER;
    case EFI_UNSUPPORTED:
      return SHELL_UNSUPPORTED;
    case EFI_DEVICE_ERROR:
      return SHELL_DEVICE_ERROR;
    case EFI_WRITE_PROTECTED:
    case EFI_SECURITY_VIOLATION:
      return SHELL_ACCESS_DENIED;
    case EFI_OUT_OF_RESOURCES:
      return SHELL_OUT_OF_RESOURCES;
    case EFI_NOT_FOUND:
      return SHELL_NOT_FOUND;
    // Statuses without a case of their own, such as EFI_LOAD_ERROR, end here.
    default:
      return SHELL_ABORTED;
  }
}

// A driver that publishes two shell commands, "setboard" and "dumpboard",
// through the dynamic-command protocol, each on a handle of its own. A
// command runs only while the caller's shell and shell-parameters
// protocols are installed on this image's handle, as command code that
// reaches the shell through its image expects.
#include "DynamicCommandProvider.h"

#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/ShellDynamicCommand.h>

namespace {

// Publishes two command records that share one handler and one help routine, which tell the
// commands apart by the record they are called with. The entry point installs each record on a new
// handle and the unload routine withdraws them. During a call the handler lends the caller's two
// shell protocols to the image handle, lets RunCommand check them and record the command's name,
// and takes them away again.
constexpr CHAR16 kSetBoardHelp[] =
    u".TH setboard 0 \"Chooses the board description.\"\r\n"
    u".SH NAME\r\nsetboard - chooses the board description.\r\n"
    u".SH SYNOPSIS\r\nsetboard [path]\r\n";
constexpr CHAR16 kDumpBoardHelp[] =
    u".TH dumpboard 0 \"Shows the board description.\"\r\n"
    u".SH NAME\r\ndumpboard - shows the board description.\r\n"
    u".SH SYNOPSIS\r\ndumpboard [-h]\r\n";

SHELL_STATUS RunCommand(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This, EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters,
                        EFI_SHELL_PROTOCOL *Shell) {
  // The command finds the shell on its own image, where the handler put it.
  VOID *Found = NULL;
  // Finding some shell is not enough: the interface must be the very pointer this call was given.
  if (EFI_ERROR(gBS->HandleProtocol(gImageHandle, &gProviderShellProtocolGuid, &Found)) || Found != Shell) {
    return SHELL_DEVICE_ERROR;
  }
  if (EFI_ERROR(gBS->HandleProtocol(gImageHandle, &gProviderShellParametersProtocolGuid, &Found)) ||
      Found != ShellParameters) {
    return SHELL_DEVICE_ERROR;
  }
  // StrSize counts bytes with the terminator, so "setboard" is stored as 18 bytes and reads back
  // as a complete string. A later command overwrites the name.
  EFI_STATUS Status = gRT->SetVariable(const_cast<CHAR16 *>(PROVIDER_RAN_VARIABLE), &gProviderRanVariableGuid,
                                       EFI_VARIABLE_BOOTSERVICE_ACCESS, StrSize(This->CommandName),
                                       const_cast<CHAR16 *>(This->CommandName));
  return EFI_ERROR(Status) ? SHELL_DEVICE_ERROR : SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI ProviderHandler(IN EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This, IN EFI_SYSTEM_TABLE *SystemTable,
                                    IN EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters, IN EFI_SHELL_PROTOCOL *Shell) {
  // The install call takes the handle by address, so it gets a copy and the global stays
  // untouched.
  EFI_HANDLE Image = gImageHandle;
  // Both protocols go on or neither does. A handle holds a protocol GUID only once, so a call made
  // while another is still running ends here with SHELL_ABORTED.
  if (EFI_ERROR(gBS->InstallMultipleProtocolInterfaces(&Image, &gProviderShellProtocolGuid, Shell,
                                                       &gProviderShellParametersProtocolGuid, ShellParameters, NULL))) {
    return SHELL_ABORTED;
  }
  SHELL_STATUS Result = RunCommand(This, ShellParameters, Shell);
  // Runs whatever the command returned, because leftovers would make the next call abort.
  gBS->UninstallMultipleProtocolInterfaces(Image, &gProviderShellProtocolGuid, Shell,
                                           &gProviderShellParametersProtocolGuid, ShellParameters, NULL);
  return Result;
}

// Declared ahead because the records below point to it, while its body needs the address of
// mSetBoard.
CHAR16 *EFIAPI ProviderGetHelp(IN EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This, IN CONST CHAR8 *Language);

EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL mSetBoard = {u"setboard", ProviderHandler, ProviderGetHelp};
EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL mDumpBoard = {u"dumpboard", ProviderHandler, ProviderGetHelp};
// Starting from NULL makes each install create a new handle; one handle could not carry the same
// protocol twice.
EFI_HANDLE mSetBoardHandle = NULL;
EFI_HANDLE mDumpBoardHandle = NULL;

// Only an English page exists, so it is the best one for any language.
CHAR16 *EFIAPI ProviderGetHelp(IN EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This, IN CONST CHAR8 *Language) {
  CONST CHAR16 *Help = This == &mSetBoard ? kSetBoardHelp : kDumpBoardHelp;
  // The caller owns the copy and frees it; the result is NULL if the allocation fails.
  return (CHAR16 *)AllocateCopyPool(StrSize(Help), Help);
}

}  // namespace

EFI_STATUS EFIAPI DynamicCommandProviderUnload(IN EFI_HANDLE ImageHandle) {
  // An error from here keeps the image loaded, which matters because the records and their handler
  // live inside it.
  EFI_STATUS Status =
      gBS->UninstallProtocolInterface(mSetBoardHandle, &gEfiShellDynamicCommandProtocolGuid, &mSetBoard);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->UninstallProtocolInterface(mDumpBoardHandle, &gEfiShellDynamicCommandProtocolGuid, &mDumpBoard);
}

EFI_STATUS EFIAPI DynamicCommandProviderEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = gBS->InstallProtocolInterface(&mSetBoardHandle, &gEfiShellDynamicCommandProtocolGuid,
                                                    EFI_NATIVE_INTERFACE, &mSetBoard);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->InstallProtocolInterface(&mDumpBoardHandle, &gEfiShellDynamicCommandProtocolGuid, EFI_NATIVE_INTERFACE,
                                         &mDumpBoard);
  if (EFI_ERROR(Status)) {
    // A failed entry point gets the image unloaded, so the first record must not stay behind
    // pointing into it.
    gBS->UninstallProtocolInterface(mSetBoardHandle, &gEfiShellDynamicCommandProtocolGuid, &mSetBoard);
  }
  return Status;
}

// Running images and command lines for the shell and for the programs it
// runs: starting an application with its own shell-parameters protocol,
// and the protocol's Execute, in a nested shell or in this one.
#include "ShellProtocol.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>
#include <Library/SortLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/LoadedImage.h>

#include "ShellEnvVar.h"
#include "ShellExecute.h"
#include "ShellParametersProtocol.h"
#include "ShellProtocolEnvSwap.h"
#include "ShellProtocolPaths.h"

namespace {

// "^#" is how a line keeps a literal "#" past comment stripping; the
// started image gets the "#" alone.
VOID DropCaretsBeforeHash(CHAR16 *Line) {
  // Write never passes Read, so the text can shrink in place without a second buffer. "echo ^#1"
  // becomes "echo #1", while a caret before anything else is copied through. Looking at Read[1] is
  // in bounds because Read[0] is not the terminator.
  CHAR16 *Write = Line;
  for (CHAR16 *Read = Line; *Read != 0; Read++) {
    if (Read[0] == u'^' && Read[1] == u'#') {
      Read++;
    }
    *Write++ = *Read;
  }
  *Write = 0;
}

// Params owns both the vector and each string in it, so anything put into Argv must be a separate
// pool allocation. Params itself and its stream handles stay with the caller.
VOID FreeArguments(EFI_SHELL_PARAMETERS_PROTOCOL *Params) {
  if (Params->Argv != NULL) {
    for (UINTN Index = 0; Index < Params->Argc; Index++) {
      if (Params->Argv[Index] != NULL) {
        FreePool(Params->Argv[Index]);
      }
    }
    FreePool(Params->Argv);
  }
  Params->Argv = NULL;
  Params->Argc = 0;
}

// Argv[0] becomes the image's own shell path when it has one.
EFI_STATUS PutImagePathFirst(EFI_SHELL_PARAMETERS_PROTOCOL *Params, CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  CHAR16 *ImagePath = EfiShellGetFilePathFromDevicePath(DevicePath);
  // An image without a shell path is no failure: Argv then stays exactly as the command line was
  // split.
  if (ImagePath == NULL) {
    return EFI_SUCCESS;
  }
  // ImagePath changes owner here: it takes the slot of the freed first argument, and FreeArguments
  // releases it later.
  if (Params->Argc > 0) {
    FreePool(Params->Argv[0]);
    Params->Argv[0] = ImagePath;
    return EFI_SUCCESS;
  }
  // With no arguments there is no slot to replace, so a one-entry vector is made. It is allocated
  // before the old one is freed, so a failure leaves Params in a state FreeArguments can still
  // handle.
  CHAR16 **Argv = (CHAR16 **)AllocateZeroPool(sizeof(CHAR16 *));
  if (Argv == NULL) {
    FreePool(ImagePath);
    return EFI_OUT_OF_RESOURCES;
  }
  if (Params->Argv != NULL) {
    FreePool(Params->Argv);
  }
  Argv[0] = ImagePath;
  Params->Argv = Argv;
  Params->Argc = 1;
  return EFI_SUCCESS;
}

// Runs a loaded application with its command line and the shell's current
// standard streams; the image's own status goes to *ImageExitStatus.
EFI_STATUS RunApplication(EFI_HANDLE Image, EFI_LOADED_IMAGE_PROTOCOL *Loaded,
                          CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, CHAR16 *CommandLine,
                          EFI_STATUS *ImageExitStatus) {
  EFI_SHELL_PARAMETERS_PROTOCOL *Params =
      (EFI_SHELL_PARAMETERS_PROTOCOL *)AllocateZeroPool(sizeof(EFI_SHELL_PARAMETERS_PROTOCOL));
  if (Params == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The image gets the caller's buffer, not a copy, so CommandLine must stay allocated until the
  // image has finished. The size is in bytes and counts the terminator: "ls" gives 6.
  Loaded->LoadOptions = CommandLine;
  Loaded->LoadOptionsSize = (UINT32)StrSize(CommandLine);
  // The streams are borrowed from the shell, which is why nothing here closes them. Without a
  // protocol of its own they stay NULL from the zeroed allocation.
  EFI_SHELL_PARAMETERS_PROTOCOL *Own = ShellInfoObject.NewShellParametersProtocol;
  if (Own != NULL) {
    Params->StdIn = Own->StdIn;
    Params->StdOut = Own->StdOut;
    Params->StdErr = Own->StdErr;
  }
  EFI_STATUS Status = ReplaceArguments(Params, CommandLine, CommandKindApplication, NULL, NULL);
  if (!EFI_ERROR(Status)) {
    Status = PutImagePathFirst(Params, DevicePath);
  }
  // The protocol has to be on the handle before StartImage, since the application looks there for
  // its arguments and streams. InstallProtocolInterface takes the handle by address, so it works
  // on a copy of Image.
  if (!EFI_ERROR(Status)) {
    EFI_HANDLE Handle = Image;
    Status = gBS->InstallProtocolInterface(&Handle, &gEfiShellParametersProtocolGuid, EFI_NATIVE_INTERFACE, Params);
  }
  if (!EFI_ERROR(Status)) {
    // ExitStatus is kept apart from Status: an application that ran and returned an error still
    // makes this function return success.
    EFI_STATUS ExitStatus = gBS->StartImage(Image, NULL, NULL);
    if (ImageExitStatus != NULL) {
      *ImageExitStatus = ExitStatus;
    }
    // The handle is gone once an application has returned; its protocols
    // went with it.
    EFI_STATUS Removed = gBS->UninstallProtocolInterface(Image, &gEfiShellParametersProtocolGuid, Params);
    (VOID) Removed;
  } else {
    // An image that never started is not unloaded by returning, so each failure before StartImage
    // ends here.
    gBS->UnloadImage(Image);
  }
  FreeArguments(Params);
  FreePool(Params);
  return Status;
}

}  // namespace

// Nesting is refused only when the NoNest setting is on and the variable "nonesting" reads as
// "True". A missing variable, a failed read or a failed allocation all answer TRUE.
BOOLEAN MayNestShell(VOID) {
  if (!ShellInfoObject.ShellInitSettings.BitUnion.Bits.NoNest) {
    return TRUE;
  }
  UINTN Size = 0;
  // Asking with a size of 0 makes an existing value report EFI_BUFFER_TOO_SMALL and fill in Size;
  // any other status means there is no text to compare.
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)u"nonesting", &SHELL_VARIABLE_GUID, NULL, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return TRUE;
  }
  // The extra zeroed character ends a value stored without a terminator: "True" held as 8 bytes
  // gets a 10-byte buffer.
  CHAR16 *Value = (CHAR16 *)AllocateZeroPool(Size + sizeof(CHAR16));
  if (Value == NULL) {
    return TRUE;
  }
  BOOLEAN Nest = TRUE;
  if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)u"nonesting", &SHELL_VARIABLE_GUID, NULL, &Size, Value))) {
    CONST CHAR16 *True = u"True";
    // The compare function takes pointers to string pointers, hence the two address operators.
    // "TRUE" and "true" both compare as 0 and turn nesting off.
    Nest = StringNoCaseCompare(&Value, &True) != 0;
  }
  FreePool(Value);
  return Nest;
}

EFI_STATUS ExecuteInThisShell(IN CONST CHAR16 *CommandLine, IN CONST CHAR16 **Environment OPTIONAL,
                              OUT EFI_STATUS *CommandStatus OPTIONAL) {
  if (CommandLine == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_ENVIRONMENT_SWAP Swap = {};
  if (Environment != NULL) {
    EFI_STATUS Status = SwapInEnvironment(Environment, &Swap);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  EFI_STATUS Status = ExecuteCommandLine(CommandLine, CommandStatus);
  // The environment is put back whatever the command line returned. Without an Environment
  // argument, Swap is still all zero here.
  SwapOutEnvironment(&Swap);
  return Status;
}

EFI_STATUS StartImageWithArguments(IN EFI_HANDLE *ParentImageHandle, IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                   IN CONST CHAR16 *CommandLine, IN CONST CHAR16 **Environment OPTIONAL,
                                   OUT EFI_STATUS *ImageExitStatus OPTIONAL) {
  if (ParentImageHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (CommandLine == NULL) {
    CommandLine = u"";
  }
  // A writable copy is needed because the carets are removed in place and the image's load options
  // point at this buffer.
  CHAR16 *Line = (CHAR16 *)AllocateCopyPool(StrSize(CommandLine), CommandLine);
  if (Line == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  DropCaretsBeforeHash(Line);

  EFI_HANDLE Image = NULL;
  EFI_STATUS Status =
      gBS->LoadImage(FALSE, *ParentImageHandle, (EFI_DEVICE_PATH_PROTOCOL *)DevicePath, NULL, 0, &Image);
  if (EFI_ERROR(Status)) {
    // LoadImage can fail and still hand back a handle, as it does for a security violation; that
    // image has to be unloaded too.
    if (Image != NULL) {
      gBS->UnloadImage(Image);
    }
    FreePool(Line);
    return Status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  Status = gBS->OpenProtocol(Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded, gImageHandle, NULL,
                             EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    gBS->UnloadImage(Image);
    FreePool(Line);
    return Status;
  }
  // Applications are loaded as EfiLoaderCode, so drivers stop here with a message.
  // *ImageExitStatus is not written on this way out.
  if (Loaded->ImageCodeType != EfiLoaderCode) {
    ShellPrintHiiString(-1, -1, NULL, STR_SHELL_IMAGE_NOT_APP, ShellInfoObject.HiiHandle);
    gBS->UnloadImage(Image);
    FreePool(Line);
    return EFI_SUCCESS;
  }
  ASSERT(Loaded->LoadOptionsSize == 0);

  SHELL_ENVIRONMENT_SWAP Swap = {};
  if (Environment != NULL) {
    Status = SwapInEnvironment(Environment, &Swap);
  }
  // Without an Environment, Status still holds the success of OpenProtocol. RunApplication unloads
  // the image on its own failures, so only a failed swap does it here.
  if (EFI_ERROR(Status)) {
    gBS->UnloadImage(Image);
  } else {
    Status = RunApplication(Image, Loaded, DevicePath, Line, ImageExitStatus);
  }
  SwapOutEnvironment(&Swap);
  // The image no longer owns its load options once it has returned.
  FreePool(Line);
  return Status;
}

EFI_STATUS EFIAPI EfiShellExecute(IN EFI_HANDLE *ParentImageHandle, IN CHAR16 *CommandLine OPTIONAL,
                                  IN CHAR16 **Environment OPTIONAL, OUT EFI_STATUS *StatusCode OPTIONAL) {
  if (!MayNestShell()) {
    return ExecuteInThisShell(CommandLine, (CONST CHAR16 **)Environment, StatusCode);
  }
  // The device's path joined with the file's path gives the full path of this shell's own image,
  // which is then loaded again as the nested shell.
  EFI_DEVICE_PATH_PROTOCOL *ShellPath = AppendDevicePath(ShellInfoObject.ImageDevPath, ShellInfoObject.FileDevPath);
  if (ShellPath == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Line = NULL;
  UINTN Size = 0;
  // The trailing space separates the option from the command: "ls" gives "Shell.efi -_exit ls".
  // Line needs no freeing on failure, because AppendPathText has already released it.
  if (!AppendPathText(&Line, &Size, u"Shell.efi -_exit ", 0) ||
      (CommandLine != NULL && !AppendPathText(&Line, &Size, CommandLine, 0))) {
    FreePool(ShellPath);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status =
      StartImageWithArguments(ParentImageHandle, ShellPath, Line, (CONST CHAR16 **)Environment, StatusCode);
  FreePool(Line);
  FreePool(ShellPath);
  return Status;
}

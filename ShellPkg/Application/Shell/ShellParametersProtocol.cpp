// The shell's own shell-parameters protocol: its creation from the load
// options and "ShellOpt", its installation over a parent shell's instance,
// and the swapping of each command's arguments into it.
#include "ShellParametersProtocol.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/LoadedImage.h>

#include "FileHandleWrappers.h"
#include "ShellEnvVar.h"

namespace {

// Keeps the shell's arguments in one protocol record, filled from the load options and "ShellOpt",
// installed on the image handle, and lent to each command by swapping vectors. A parent's record
// already on the handle is remembered in ShellInfoObject.OldShellParameters, supplies the standard
// streams and is put back on removal. Vectors and their strings are pool memory held either by the
// record or by the saved pair of a swap; this function frees both levels and accepts a NULL
// vector. A swap that saved the old vector is ended by PutBackArguments.
VOID FreeArgumentVector(CHAR16 **Argv, UINTN Argc) {
  if (Argv == nullptr) {
    return;
  }
  for (UINTN Index = 0; Index < Argc; Index++) {
    if (Argv[Index] != nullptr) {
      FreePool(Argv[Index]);
    }
  }
  FreePool(Argv);
}

// The characters of the load options up to their first NUL; the options are
// bytes from whoever started the image and need not be terminated.
UINTN LoadOptionsLength(CONST EFI_LOADED_IMAGE_PROTOCOL *LoadedImage) {
  if (LoadedImage->LoadOptions == nullptr) {
    return 0;
  }
  CONST CHAR16 *Text = static_cast<CONST CHAR16 *>(LoadedImage->LoadOptions);
  // The size is in bytes, and an odd last byte is dropped. Ten bytes give a limit of 5; if they
  // start with "ls" and a NUL, the length is 2.
  UINTN Limit = LoadedImage->LoadOptionsSize / sizeof(CHAR16);
  UINTN Length = 0;
  while (Length < Limit && Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// Reads "ShellOpt" into a new terminated pool string; *Text stays NULL when
// the variable does not exist or is empty.
EFI_STATUS ReadShellOptText(OUT CHAR16 **Text) {
  *Text = nullptr;
  UINTN Size = 0;
  // With a size of 0 this call only asks for the length: EFI_BUFFER_TOO_SMALL means that there is
  // a value, and Size then holds its byte count.
  EFI_STATUS Status =
      gRT->GetVariable(const_cast<CHAR16 *>(u"ShellOpt"), &SHELL_VARIABLE_GUID, nullptr, &Size, nullptr);
  if (Status == EFI_NOT_FOUND) {
    return EFI_SUCCESS;
  }
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_SUCCESS;
  }
  // The stored value has no terminator of its own.
  CHAR16 *Buffer = static_cast<CHAR16 *>(AllocateZeroPool(Size + 2 * sizeof(CHAR16)));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable(const_cast<CHAR16 *>(u"ShellOpt"), &SHELL_VARIABLE_GUID, nullptr, &Size, Buffer);
  if (EFI_ERROR(Status)) {
    FreePool(Buffer);
    return Status;
  }
  // Size is now the byte count actually read. Six bytes put the terminator at index 3; with seven
  // it overwrites the half character at the end, and the spare characters keep the index in
  // bounds.
  Buffer[Size / sizeof(CHAR16)] = 0;
  *Text = Buffer;
  return EFI_SUCCESS;
}

// The shell's own command line: the load options, then a blank and the
// "ShellOpt" text, so that neither hides the other. NULL in *Line when there
// is neither.
EFI_STATUS BuildShellCommandLine(CONST EFI_LOADED_IMAGE_PROTOCOL *LoadedImage, OUT CHAR16 **Line) {
  *Line = nullptr;
  CHAR16 *Options = nullptr;
  EFI_STATUS Status = ReadShellOptText(&Options);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN OptionsLength = Options == nullptr ? 0 : StrLen(Options);
  UINTN LoadLength = LoadOptionsLength(LoadedImage);
  // Lengths are tested instead of pointers, since a variable that holds only a NUL gives an empty
  // text that still has to be freed.
  if (OptionsLength == 0 && LoadLength == 0) {
    if (Options != nullptr) {
      FreePool(Options);
    }
    // Load options that hold only a terminator still make an (empty) split.
    if (LoadedImage->LoadOptionsSize != 0 && LoadedImage->LoadOptions != nullptr) {
      *Line = static_cast<CHAR16 *>(AllocateZeroPool(sizeof(CHAR16)));
      return *Line == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
    }
    return EFI_SUCCESS;
  }
  // The blank is counted even when one part is missing, which leaves a character spare. Load
  // options of 6 characters and a "ShellOpt" of 10 give 17: At moves from 6 to 7 with the blank
  // and ends at 17, the last of the 18 places allocated.
  UINTN Length = LoadLength + 1 + OptionsLength;
  CHAR16 *Buffer = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
  if (Buffer == nullptr) {
    if (Options != nullptr) {
      FreePool(Options);
    }
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN At = 0;
  if (LoadLength != 0) {
    CopyMem(Buffer, LoadedImage->LoadOptions, LoadLength * sizeof(CHAR16));
    At = LoadLength;
  }
  if (OptionsLength != 0) {
    if (At != 0) {
      Buffer[At++] = u' ';
    }
    CopyMem(Buffer + At, Options, OptionsLength * sizeof(CHAR16));
    At += OptionsLength;
  }
  Buffer[At] = 0;
  if (Options != nullptr) {
    FreePool(Options);
  }
  *Line = Buffer;
  return EFI_SUCCESS;
}

}  // namespace

// *RootShellInstance is written only when no parent instance is found; otherwise it keeps the
// value the caller gave it. *NewShellParameters is set only on success.
EFI_STATUS InstallParametersInterface(OUT EFI_SHELL_PARAMETERS_PROTOCOL **NewShellParameters,
                                      OUT BOOLEAN *RootShellInstance) {
  ASSERT(NewShellParameters != nullptr);
  ASSERT(RootShellInstance != nullptr);

  ShellInfoObject.OldShellParameters = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol(gImageHandle, &gEfiShellParametersProtocolGuid,
                                        reinterpret_cast<VOID **>(&ShellInfoObject.OldShellParameters), gImageHandle,
                                        nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status) || ShellInfoObject.OldShellParameters == nullptr) {
    ShellInfoObject.OldShellParameters = nullptr;
    *RootShellInstance = TRUE;
  }

  // Zeroing matters: when there is no command line, Argv stays NULL and Argc 0, which
  // FreeArgumentVector accepts.
  auto *Params = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(AllocateZeroPool(sizeof(EFI_SHELL_PARAMETERS_PROTOCOL)));
  if (Params == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  Status = gBS->OpenProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage),
                             gImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status) || LoadedImage == nullptr) {
    FreePool(Params);
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }

  CHAR16 *Line = nullptr;
  Status = BuildShellCommandLine(LoadedImage, &Line);
  if (EFI_ERROR(Status)) {
    FreePool(Params);
    return Status;
  }
  if (Line != nullptr) {
    Status = SplitIntoArguments(Line, TRUE, &Params->Argv, &Params->Argc);
    ASSERT_EFI_ERROR(Status);
    // The vector has pool strings of its own, so the line is no longer needed.
    FreePool(Line);
  }

  // A root shell starts with its own standard files. A nested one takes over the streams its
  // parent's record holds, so streams redirected there carry over.
  if (ShellInfoObject.OldShellParameters == nullptr) {
    Params->StdIn = &gStdInFile;
    Params->StdOut = &gStdOutFile;
    Params->StdErr = &gStdErrFile;
    // The install call takes the handle by address, so it gets a local copy and gImageHandle stays
    // out of its reach.
    EFI_HANDLE Handle = gImageHandle;
    Status = gBS->InstallProtocolInterface(&Handle, &gEfiShellParametersProtocolGuid, EFI_NATIVE_INTERFACE, Params);
  } else {
    Params->StdIn = ShellInfoObject.OldShellParameters->StdIn;
    Params->StdOut = ShellInfoObject.OldShellParameters->StdOut;
    Params->StdErr = ShellInfoObject.OldShellParameters->StdErr;
    // Exchanges the records on the same handle. The parent's record is not freed, because
    // RemoveParametersInterface installs it again.
    Status = gBS->ReinstallProtocolInterface(gImageHandle, &gEfiShellParametersProtocolGuid,
                                             ShellInfoObject.OldShellParameters, Params);
  }
  if (EFI_ERROR(Status)) {
    // Nothing installed: nobody else holds the record.
    FreeArgumentVector(Params->Argv, Params->Argc);
    FreePool(Params);
    return Status;
  }
  *NewShellParameters = Params;
  return Status;
}

// The handle gets its former state back before Params is freed; in the other order a program
// looking up the protocol could be handed freed memory.
EFI_STATUS RemoveParametersInterface(IN OUT EFI_SHELL_PARAMETERS_PROTOCOL *Params) {
  if (Params == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status;
  if (ShellInfoObject.OldShellParameters != nullptr) {
    Status = gBS->ReinstallProtocolInterface(gImageHandle, &gEfiShellParametersProtocolGuid, Params,
                                             ShellInfoObject.OldShellParameters);
    ShellInfoObject.OldShellParameters = nullptr;
  } else {
    Status = gBS->UninstallProtocolInterface(gImageHandle, &gEfiShellParametersProtocolGuid, Params);
  }
  FreeArgumentVector(Params->Argv, Params->Argc);
  FreePool(Params);
  return Status;
}

EFI_STATUS ReplaceArguments(IN OUT EFI_SHELL_PARAMETERS_PROTOCOL *Params, IN CONST CHAR16 *CommandLine,
                            IN COMMAND_KIND Kind, OUT CHAR16 ***OldArgv OPTIONAL, OUT UINTN *OldArgc OPTIONAL) {
  ASSERT(Params != nullptr);
  ASSERT((OldArgv == nullptr) == (OldArgc == nullptr));
  if (OldArgc != nullptr && OldArgv != nullptr) {
    *OldArgc = Params->Argc;
    *OldArgv = Params->Argv;
  }
  // Cleared before the split, so that a failed split cannot leave the record pointing at the saved
  // vector. PutBackArguments would then free the very strings it is about to restore.
  Params->Argv = nullptr;
  Params->Argc = 0;
  return SplitIntoArguments(CommandLine, Kind != CommandKindScript, &Params->Argv, &Params->Argc);
}

// Nested swaps have to be undone in reverse order, since each saved pair is the vector that was in
// force before its own swap. The current vector is freed first, while the record still points at
// it.
VOID PutBackArguments(IN OUT EFI_SHELL_PARAMETERS_PROTOCOL *Params, IN OUT CHAR16 ***OldArgv, IN OUT UINTN *OldArgc) {
  ASSERT(Params != nullptr);
  ASSERT(OldArgv != nullptr);
  ASSERT(OldArgc != nullptr);
  FreeArgumentVector(Params->Argv, Params->Argc);
  Params->Argv = *OldArgv;
  Params->Argc = *OldArgc;
  *OldArgv = nullptr;
  *OldArgc = 0;
}

// setfdt: lists, sets or deletes the preferred device-tree path (the "Fdt"
// variable) and can run the installation again.
#include "FdtPlatform.h"

#include <Guid/Fdt.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "SarrowStrDefs.h"

namespace {

// Turns one command line into at most two actions, storing or deleting the preferred path and then
// running the installation. SetFdtHandler passes RunSetFdt to RunFdtCommand, which keeps the
// caller's shell protocols in place while it runs. The store comes first and has to succeed, so a
// path given together with -i is already in the variable when the installation starts. Messages
// are looked up by string id in mFdtCommandsHiiHandle, and each outcome goes back to the shell
// through StatusToShellStatus.
constexpr SHELL_OPTION_ROW FdtShellParamList[] = {{u"-i", OptionFlag}, {NULL, OptionKindEnd}};

VOID PrintString(EFI_STRING_ID Id) {
  ShellPrintHiiString(-1, -1, NULL, Id, mFdtCommandsHiiHandle);
}

template <typename... Args>
VOID PrintString(EFI_STRING_ID Id, Args... Arguments) {
  ShellPrintHiiString(-1, -1, NULL, Id, mFdtCommandsHiiHandle, Arguments...);
}

VOID FreeDevicePath(EFI_DEVICE_PATH_PROTOCOL *Path) {
  FreePool(Path);
}

// An empty FilePath deletes the variable. A path the shell can resolve is stored as the full
// device path text, which no longer depends on the shell's mapping names; other text has to parse
// as a device path.
SHELL_STATUS StoreFdtPathVariable(EFI_SHELL_PROTOCOL *Shell, CONST CHAR16 *FilePath) {
  ASSERT_NOT_NULL(FilePath);
  CONST CHAR16 *Value = NULL;
  // Value may point into this buffer, so it is declared outside the branch and lives until the
  // last message is printed.
  Zel::PoolPtr<CHAR16> Text;
  EFI_STATUS Status = EFI_SUCCESS;
  if (FilePath[0] != 0) {
    Zel::Owner<EFI_DEVICE_PATH_PROTOCOL *, FreeDevicePath> DevicePath(Shell->GetDevicePathFromFilePath(FilePath));
    if (DevicePath) {
      Text.Reset(ConvertDevicePathToText(DevicePath.Get(), FALSE, FALSE));
      Status = Text ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
      Value = Text.Get();
    } else {
      // Not a shell path: it must be a text device path, kept as written.
      Zel::Owner<EFI_DEVICE_PATH_PROTOCOL *, FreeDevicePath> Parsed(ConvertTextToDevicePath(FilePath));
      Status = Parsed ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
      Value = FilePath;
    }
  }
  if (!EFI_ERROR(Status)) {
    // A size of 0 makes SetVariable delete the variable. Otherwise StrSize counts the terminator
    // too, 6 bytes for a two-character text, because ReadFdtVariable accepts terminated text only.
    Status = gRT->SetVariable(const_cast<CHAR16 *>(FDT_VARIABLE_NAME), &gFdtVariableGuid, FDT_VARIABLE_ATTRIBUTES,
                              Value != NULL ? StrSize(Value) : 0, const_cast<CHAR16 *>(Value));
  }
  if (!EFI_ERROR(Status)) {
    if (Value != NULL) {
      PrintString(STR_SETFDT_UPDATE_SUCCEEDED, Value);
    } else {
      PrintString(STR_SETFDT_UPDATE_DELETED);
    }
  } else if (Status == EFI_INVALID_PARAMETER) {
    PrintString(STR_SETFDT_INVALID_PATH, FilePath);
  } else {
    PrintString(STR_SETFDT_ERROR, Status);
  }
  return StatusToShellStatus(Status);
}

VOID ListFdtDevicePaths() {
  PrintString(STR_SETFDT_DEVICE_PATH_LIST);
  Zel::PoolPtr<CHAR16> Preferred;
  EFI_STATUS Status = ReadFdtVariable(Preferred.Out());
  if (Status == EFI_OUT_OF_RESOURCES) {
    return;
  }
  // An absent or unreadable variable just leaves out its line; the platform's list is still shown.
  if (!EFI_ERROR(Status)) {
    PrintString(STR_SETFDT_DEVICE_PATH, Preferred.Get());
  }
  Zel::PoolPtr<CHAR16> List;
  if (ReadFdtDevicePathList(List.Out()) != EFI_SUCCESS) {
    return;
  }
  CONST CHAR16 *Position = List.Get();
  CONST CHAR16 *Start;
  UINTN Length;
  while (FdtNextDevicePath(&Position, &Start, &Length)) {
    // The list is a private copy: each path is terminated in place.
    CHAR16 *Path = const_cast<CHAR16 *>(Start);
    // At the latest this index is the list's own terminator, so the write stays inside the copy.
    Path[Length] = 0;
    PrintString(STR_SETFDT_DEVICE_PATH, Path);
  }
}

SHELL_STATUS RunSetFdt(EFI_SHELL_PROTOCOL *Shell) {
  Zel::Owner<LIST_ENTRY *, ShellParamFreePackage> Package;
  EFI_STATUS Status = ShellParamParse(FdtShellParamList, Package.Out(), NULL, TRUE, FALSE);
  BOOLEAN Install = FALSE;
  CONST CHAR16 *Path = NULL;
  if (!EFI_ERROR(Status)) {
    Install = ShellParamHasFlag(Package.Get(), u"-i");
    // The command name counts as the first positional parameter and the flag does not count:
    // "setfdt -i" gives 1, "setfdt -i PATH" gives 2.
    switch (ShellParamCountPositional(Package.Get())) {
      case 1:
        if (!Install) {
          ListFdtDevicePaths();
        }
        break;
      case 2:
        Path = ShellParamGetPositional(Package.Get(), 1);
        break;
      default:
        Status = EFI_INVALID_PARAMETER;
    }
  }
  if (EFI_ERROR(Status)) {
    PrintString(STR_SETFDT_ERROR, Status);
    return StatusToShellStatus(Status);
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (Path != NULL) {
    PrintString(STR_SETFDT_UPDATING);
    Result = StoreFdtPathVariable(Shell, Path);
    if (Result != SHELL_SUCCESS) {
      return Result;
    }
  }
  if (Install) {
    PrintString(STR_SETFDT_INSTALLING);
    Zel::PoolPtr<CHAR16> Installed;
    Status = RunFdtInstallation(Installed.Out());
    Result = StatusToShellStatus(Status);
    if (!EFI_ERROR(Status)) {
      PrintString(STR_SETFDT_INSTALL_SUCCEEDED, Installed.Get());
    } else {
      if (Status == EFI_INVALID_PARAMETER) {
        PrintString(STR_SETFDT_INVALID_DEVICE_PATH);
      } else {
        PrintString(STR_SETFDT_ERROR, Status);
      }
      // After a failed installation the user sees the configured paths, which a plain -i run had
      // not listed.
      ListFdtDevicePaths();
    }
  }
  return Result;
}

}  // namespace

SHELL_STATUS EFIAPI SetFdtHandler(IN EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This, IN EFI_SYSTEM_TABLE *SystemTable,
                                  IN EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters, IN EFI_SHELL_PROTOCOL *Shell) {
  return RunFdtCommand(ShellParameters, Shell, RunSetFdt);
}

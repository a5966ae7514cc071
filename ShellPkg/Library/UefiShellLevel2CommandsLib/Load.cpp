// load: loads driver images from files, starts them and connects them.
#include "UefiShellLevel2CommandsLib.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

#include <Protocol/LoadedImage.h>

namespace {

constexpr SHELL_OPTION_ROW kLoadOptions[] = {
    {u"-nc", OptionFlag},
    {NULL, OptionKindEnd},
};

}  // namespace

EFI_STATUS ConnectAllHandles(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS Status = gBS->LocateHandleBuffer(AllHandles, NULL, NULL, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A controller no driver takes is not a failure of the load.
  for (UINTN Index = 0; Index < Count; Index++) {
    gBS->ConnectController(Handles[Index], NULL, NULL, TRUE);
  }
  FreePool(Handles);
  return EFI_SUCCESS;
}

EFI_STATUS LoadOneDriver(IN CONST CHAR16 *FileName, IN CONST BOOLEAN Connect) {
  EFI_STATUS Status = ShellCommandInitialize();
  ASSERT_EFI_ERROR(Status);
  EFI_DEVICE_PATH_PROTOCOL *FilePath = gShellProtocol->GetDevicePathFromFilePath(FileName);
  if (FilePath == NULL) {
    ASSERT(FilePath != NULL);
    return EFI_INVALID_PARAMETER;
  }
  EFI_HANDLE Image = NULL;
  Status = gBS->LoadImage(FALSE, gImageHandle, FilePath, NULL, 0, &Image);
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_LOAD_NOT_IMAGE, gLevel2HiiHandle, FileName);
  } else {
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
    Status = gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded));
    if (EFI_ERROR(Status) ||
        (Loaded->ImageCodeType != EfiBootServicesCode && Loaded->ImageCodeType != EfiRuntimeServicesCode)) {
      ShellPrintHiiString(-1, -1, NULL, STR_LOAD_NOT_DRIVER, gLevel2HiiHandle, FileName);
      // Exit on an image that never started unloads it.
      gBS->Exit(Image, EFI_INVALID_PARAMETER, 0, NULL);
      Status = EFI_INVALID_PARAMETER;
    } else {
      Status = gBS->StartImage(Image, NULL, NULL);
      if (EFI_ERROR(Status)) {
        ShellPrintHiiString(-1, -1, NULL, STR_LOAD_ERROR, gLevel2HiiHandle, FileName, Status);
      } else {
        ShellPrintHiiString(-1, -1, NULL, STR_LOAD_LOADED, gLevel2HiiHandle, FileName, Loaded->ImageBase, Status);
        if (Connect) {
          Status = ConnectAllHandles();
        }
      }
    }
  }
  FreePool(FilePath);
  return Status;
}

SHELL_STATUS EFIAPI ShellCommandRunLoad(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Level2ParseArguments(u"load", kLoadOptions, FALSE, &Package, SHELL_OUT_OF_RESOURCES);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }

  // The command name is position 0.
  CONST UINTN Count = ShellParamCountPositional(Package);
  if (Count < 2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gLevel2HiiHandle, u"load");
    ShellStatus = SHELL_INVALID_PARAMETER;
  }
  CONST BOOLEAN Connect = !ShellParamHasFlag(Package, u"-nc");
  BOOLEAN Aborted = FALSE;
  for (UINTN Position = 1; Position < Count && !Aborted; Position++) {
    CONST CHAR16 *Argument = ShellParamGetPositional(Package, Position);
    EFI_SHELL_FILE_INFO *List = NULL;
    EFI_STATUS Status = ShellOpenFileList(const_cast<CHAR16 *>(Argument), EFI_FILE_MODE_READ, &List);
    if (EFI_ERROR(Status) || List == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_NF, gLevel2HiiHandle, u"load", Argument);
      if (ShellStatus == SHELL_SUCCESS) {
        ShellStatus = SHELL_NOT_FOUND;
      }
      continue;
    }
    // Later matches are still loaded after a failure; the first one counts.
    for (LIST_ENTRY *Node = GetFirstNode(&List->Link); Node != &List->Link; Node = GetNextNode(&List->Link, Node)) {
      if (ShellCheckExecutionBreak()) {
        Aborted = TRUE;
        break;
      }
      CONST EFI_SHELL_FILE_INFO *Match = BASE_CR(Node, EFI_SHELL_FILE_INFO, Link);
      CONST EFI_STATUS Result = LoadOneDriver(Match->FullName, Connect);
      if (!EFI_ERROR(Status)) {
        Status = Result;
      }
    }
    CONST EFI_STATUS Freed = ShellFreeFileList(&List);
    if (!EFI_ERROR(Status)) {
      Status = Freed;
    }
    // Every failing argument counts, not only the last one.
    if (EFI_ERROR(Status) && ShellStatus == SHELL_SUCCESS) {
      ShellStatus = SHELL_DEVICE_ERROR;
    }
  }
  ShellParamFreePackage(Package);
  return Aborted ? SHELL_ABORTED : ShellStatus;
}

// touch: stamps files, and with -r whole trees, with the current time.
#include <Library/FileHandleLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "UefiShellLevel3CommandsLib.h"

namespace {

constexpr SHELL_OPTION_ROW kTouchOptions[] = {{u"-r", OptionFlag}, {NULL, OptionKindEnd}};

// No create flag is included, so touch stamps existing files and does not make new ones.
constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;

// Following "." or ".." would make the recursive walk visit a directory again without end, or
// leave the tree.
BOOLEAN IsDotEntry(CONST CHAR16 *Name) {
  return StrCmp(Name, u".") == 0 || StrCmp(Name, u"..") == 0;
}

}  // namespace

// Sets modification and last access time to now by reading the file's information, changing it and
// writing it back. The information buffer is freed on every path that obtained it.
EFI_STATUS TouchSetFileTime(IN SHELL_FILE_HANDLE Handle) {
  EFI_FILE_INFO *Info = gShellProtocol->GetFileInfo(Handle);
  if (Info == NULL) {
    // Nothing can be stamped without the information to write back.
    return EFI_DEVICE_ERROR;
  }
  // Read-only files are turned away with a status of their own, which the callers tell apart from
  // real failures.
  if ((Info->Attribute & EFI_FILE_READ_ONLY) != 0) {
    FreePool(Info);
    return EFI_ACCESS_DENIED;
  }
  EFI_STATUS Status = gRT->GetTime(&Info->ModificationTime, NULL);
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_ERR_UK, gShellLevel3HiiHandle, u"gRT->GetTime", Status);
    FreePool(Info);
    return EFI_DEVICE_ERROR;
  }
  // Both times come from one clock reading, so they are identical; the creation time is left
  // alone.
  CopyMem(&Info->LastAccessTime, &Info->ModificationTime, sizeof(EFI_TIME));
  Status = gShellProtocol->SetFileInfo(Handle, Info);
  FreePool(Info);
  return Status;
}

// Stamps Name, then with Recursive each entry below it, parents before children. EFI_ACCESS_DENIED
// means something kept its time and was already reported; other errors stop the walk. Handle stays
// open for the caller.
EFI_STATUS TouchFileOrTree(IN CONST CHAR16 *Name, IN SHELL_FILE_HANDLE Handle, IN BOOLEAN Recursive) {
  EFI_STATUS Status = TouchSetFileTime(Handle);
  // A directory that cannot be stamped is not entered.
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gShellLevel3HiiHandle, u"touch", Name);
    return Status;
  }
  if (!Recursive || FileHandleIsDirectory(Handle) != EFI_SUCCESS) {
    return EFI_SUCCESS;
  }
  EFI_SHELL_FILE_INFO *List = NULL;
  if (EFI_ERROR(gShellProtocol->FindFilesInDir(Handle, &List))) {
    return EFI_INVALID_PARAMETER;
  }
  if (List == NULL) {
    return EFI_SUCCESS;
  }
  // A read-only entry, or one that cannot be opened for writing, keeps its
  // time without stopping its siblings; it is still reported.
  BOOLEAN Denied = FALSE;
  for (LIST_ENTRY *Node = GetFirstNode(&List->Link); Node != &List->Link && !EFI_ERROR(Status);
       Node = GetNextNode(&List->Link, Node)) {
    // The cast works because Link is the first member of the structure.
    EFI_SHELL_FILE_INFO *Entry = (EFI_SHELL_FILE_INFO *)Node;
    if (IsDotEntry(Entry->FileName)) {
      continue;
    }
    SHELL_FILE_HANDLE Child = NULL;
    // Entries are opened by full path, since a bare file name would be looked up from the current
    // directory.
    if (EFI_ERROR(gShellProtocol->OpenFileByName(Entry->FullName, &Child, kReadWrite))) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gShellLevel3HiiHandle, u"touch", Entry->FullName);
      Denied = TRUE;
      continue;
    }
    // Only a recursive call gets this far, so TRUE is passed on. The child is closed right after,
    // so one handle per level is open at a time.
    Status = TouchFileOrTree(Entry->FullName, Child, TRUE);
    gShellProtocol->CloseFile(Child);
    // Turning the status back to success lets the loop go on to the next entry, while Denied
    // remembers the event. In a folder with a, b and c where b is read-only, a and c are stamped
    // and the folder returns EFI_ACCESS_DENIED.
    if (Status == EFI_ACCESS_DENIED) {
      Denied = TRUE;
      Status = EFI_SUCCESS;
    }
  }
  if (!EFI_ERROR(Status) && Denied) {
    Status = EFI_ACCESS_DENIED;
  }
  if (EFI_ERROR(gShellProtocol->FreeFileList(&List))) {
    Status = EFI_INVALID_PARAMETER;
  }
  return Status;
}

namespace {

// Expands each argument to a list of opened files and stamps them. A break is returned through
// Broken, which the caller must set to FALSE first because the outer loop tests it.
SHELL_STATUS RunTouch(LIST_ENTRY *Package, BOOLEAN *Broken) {
  CONST UINTN Count = Level3ArgumentCount(Package);
  if (Count == 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gShellLevel3HiiHandle, u"touch");
    return SHELL_INVALID_PARAMETER;
  }
  CONST BOOLEAN Recursive = ShellParamHasFlag(Package, u"-r");
  SHELL_STATUS ShellStatus = SHELL_SUCCESS;
  for (UINTN Index = 1; Index <= Count && !*Broken; Index++) {
    CONST CHAR16 *Argument = ShellParamGetPositional(Package, Index);
    EFI_SHELL_FILE_INFO *List = NULL;
    EFI_STATUS Status = ShellOpenFileList(const_cast<CHAR16 *>(Argument), kReadWrite, &List);
    // Not finding anything is no error here; it falls through to the message below and leaves the
    // status at success.
    if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gShellLevel3HiiHandle, u"touch", Argument);
      if (List != NULL) {
        ShellFreeFileList(&List);
      }
      ShellStatus = SHELL_NOT_FOUND;
      break;
    }
    // Once an argument has failed, later ones are still expanded and freed but no longer stamped.
    if (ShellStatus == SHELL_SUCCESS) {
      if (List == NULL || IsListEmpty(&List->Link)) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_NF, gShellLevel3HiiHandle, u"touch", Argument);
      } else {
        for (LIST_ENTRY *Node = GetFirstNode(&List->Link); Node != &List->Link; Node = GetNextNode(&List->Link, Node)) {
          // Tested before each listed file, so a break already waiting leaves the first file
          // untouched. The break below leaves only the inner loop, and the list is still freed.
          if (ShellCheckExecutionBreak()) {
            *Broken = TRUE;
            break;
          }
          EFI_SHELL_FILE_INFO *File = (EFI_SHELL_FILE_INFO *)Node;
          if (EFI_ERROR(File->Status)) {
            ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gShellLevel3HiiHandle, u"touch", File->FileName);
            // A read-only file cannot be opened for writing; like one
            // found read-only below, it keeps its time and fails nothing.
            if (File->Status != EFI_ACCESS_DENIED) {
              ShellStatus = SHELL_NOT_FOUND;
            }
            continue;
          }
          Status = TouchFileOrTree(File->FullName, File->Handle, Recursive);
          // A denial was already reported by TouchFileOrTree and does not change the command's
          // status.
          if (EFI_ERROR(Status) && Status != EFI_ACCESS_DENIED) {
            ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gShellLevel3HiiHandle, u"touch", File->FileName);
            ShellStatus = SHELL_NOT_FOUND;
          }
        }
      }
    }
    if (List != NULL) {
      Status = ShellFreeFileList(&List);
      ASSERT_EFI_ERROR(Status);
    }
  }
  return ShellStatus;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunTouch(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level3InitializeLibraries();
  LIST_ENTRY *Package = NULL;
  if (!Level3ParseArguments(u"touch", kTouchOptions, FALSE, &Package)) {
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN Broken = FALSE;
  SHELL_STATUS ShellStatus = RunTouch(Package, &Broken);
  // The arguments point into the package, so it is freed only after RunTouch has finished with
  // them.
  ShellParamFreePackage(Package);
  // A break noticed during the walk counts even though its check cleared it.
  if (Broken || ShellCheckExecutionBreak()) {
    return SHELL_ABORTED;
  }
  return ShellStatus;
}

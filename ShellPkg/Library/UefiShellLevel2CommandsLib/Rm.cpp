// rm: deletes files and directory trees, asking before a non-empty tree.
#include <Library/FileHandleLib.h>

#include "Level2FileCommands.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

namespace {

// Deletes what the arguments of rm match, directories with everything in them. The command opens
// every argument into one list before it deletes anything, then checks each node and hands it to
// RmDeleteTree. That function and DeleteChildren call each other to go down a tree, so contents go
// before the directory that holds them. Node handles pass along with the nodes: a deletion uses a
// handle up and sets it to NULL, and freeing the list deals with those that are left. A break
// noted at a prompt deep in a tree reaches the command through the FileCommandBreak functions, not
// through the returned status alone.
constexpr SHELL_OPTION_ROW kRmOptions[] = {
    {u"-q", OptionFlag},
    {NULL, OptionKindEnd},
};

// Empty means nothing but "." and "..": a hidden-looking name is still
// data the user would lose.
BOOLEAN RmDirectoryHasNoEntries(SHELL_FILE_HANDLE DirHandle) {
  // NoFile and Status end the walk in different ways: NoFile means the listing is exhausted, an
  // error means it stopped early. The loop also stops at the first real name, and the buffer is
  // then still owned here.
  EFI_FILE_INFO *Entry = NULL;
  BOOLEAN NoFile = FALSE;
  BOOLEAN Empty = TRUE;
  EFI_STATUS Status = FileHandleFindFirstFile(DirHandle, &Entry);
  for (; !EFI_ERROR(Status) && !NoFile; Status = FileHandleFindNextFile(DirHandle, Entry, &NoFile)) {
    if (!FileCommandIsDotName(Entry->FileName)) {
      Empty = FALSE;
      break;
    }
  }
  // A walk that reached its end freed the buffer itself.
  if (Entry != NULL && !(NoFile && !EFI_ERROR(Status))) {
    FreePool(Entry);
  }
  // Start again at the top for whoever reads the directory next.
  DirHandle->SetPosition(DirHandle, 0);
  return Empty;
}

// The volume's root, the current directory and every directory above it
// are refused; the comparison is of the names as files, never as patterns.
BOOLEAN RmTargetAllowed(CONST EFI_SHELL_FILE_INFO *Node) {
  if (Node == NULL || Node->FullName == NULL) {
    return FALSE;
  }
  CONST CHAR16 *Colon = StrStr(Node->FullName, u":");
  // Counts from the colon, so the mapping's length does not matter: "fs0:" leaves 1 character and
  // "fs0:\" leaves 2, both the root, while "fs0:\a" leaves 3 and goes on. A name without a mapping
  // is refused, as its volume cannot be told.
  if (Colon == NULL || StrLen(Colon) <= 2) {
    return FALSE;
  }
  CONST CHAR16 *Cwd = ShellGetCwd(NULL);
  // Without a current directory there is none to protect, and the root was already ruled out
  // above.
  if (Cwd == NULL) {
    return TRUE;
  }
  return FileCommandPathRelation(Node->FullName, Cwd) == FILE_PATH_RELATION::Unrelated;
}

// Deletes the entries of Node but not Node itself, and stops at the first failure, since the
// directory could not be removed with an entry left in it. Entries deleted before that stay
// deleted. The list is freed here on every path.
SHELL_STATUS DeleteChildren(EFI_SHELL_FILE_INFO *Node, BOOLEAN Quiet) {
  EFI_SHELL_FILE_INFO *List = NULL;
  if (EFI_ERROR(gShellProtocol->FindFilesInDir(Node->Handle, &List))) {
    if (List != NULL) {
      gShellProtocol->FreeFileList(&List);
    }
    return SHELL_DEVICE_ERROR;
  }
  if (List == NULL) {
    return SHELL_SUCCESS;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  for (LIST_ENTRY *Link = GetFirstNode(&List->Link); Link != &List->Link; Link = GetNextNode(&List->Link, Link)) {
    EFI_SHELL_FILE_INFO *Entry = reinterpret_cast<EFI_SHELL_FILE_INFO *>(Link);
    // Following "." or ".." would lead the recursion back into this directory or up into its
    // parent.
    if (FileCommandIsDotName(Entry->FileName)) {
      continue;
    }
    // A name listed from the volume's root gets the parent's mapping first:
    // opened bare it would resolve against the current mapping, which may
    // be another volume holding a file of the same name.
    if (StrStr(Entry->FullName, u":") == NULL) {
      CONST CHAR16 *Colon = StrStr(Node->FullName, u":");
      CHAR16 *Name = NULL;
      UINTN Size = 0;
      if (Colon != NULL) {
        // Copies the parent's name up to and including the colon: for "fs0:\dir" the colon is at
        // offset 3, so 4 characters are taken, and "\dir\a" becomes "fs0:\dir\a". Name stays NULL
        // when the parent has no mapping either, which ends the walk like a failed allocation.
        ShellStrAppendGrow(&Name, &Size, Node->FullName, (UINTN)(Colon - Node->FullName) + 1);
        ShellStrAppendGrow(&Name, &Size, Entry->FullName, 0);
      }
      if (Name == NULL) {
        Result = SHELL_OUT_OF_RESOURCES;
        break;
      }
      // The list owns its names, so the old one is freed and the new one is left for FreeFileList.
      FreePool(const_cast<CHAR16 *>(Entry->FullName));
      Entry->FullName = Name;
    }
    Entry->Status =
        gShellProtocol->OpenFileByName(Entry->FullName, &Entry->Handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
    if (!EFI_ERROR(Entry->Status)) {
      Result = RmDeleteTree(Entry, Quiet);
    } else {
      // Keeps the list's cleanup from closing a handle that was never opened.
      Entry->Handle = NULL;
      // Drops the error bit to get the shell's number: EFI_ACCESS_DENIED, 15 below its top bit,
      // becomes SHELL_ACCESS_DENIED.
      Result = static_cast<SHELL_STATUS>(Entry->Status & 0x7FFFFFFF);
    }
    if (Result != SHELL_SUCCESS) {
      break;
    }
  }
  gShellProtocol->FreeFileList(&List);
  return Result;
}

}  // namespace

// Takes an opened node and uses up its handle once the deletion is attempted. Unless Quiet, each
// non-empty directory asks for itself, nested ones included, so a "no" further down ends the walk
// with SHELL_ABORTED and keeps all directories above it.
SHELL_STATUS RmDeleteTree(IN EFI_SHELL_FILE_INFO *Node, IN BOOLEAN Quiet) {
  // A node without file information counts as a plain, writable file.
  CONST UINT64 Attribute = Node->Info != NULL ? Node->Info->Attribute : 0;
  if ((Attribute & EFI_FILE_READ_ONLY) != 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_RM_LOG_DETELE_RO, gLevel2HiiHandle, u"rm", Node->FullName);
    return SHELL_ACCESS_DENIED;
  }
  if ((Attribute & EFI_FILE_DIRECTORY) != 0 && !RmDirectoryHasNoEntries(Node->Handle)) {
    if (!Quiet) {
      ShellPrintHiiString(-1, -1, NULL, STR_RM_LOG_DELETE_CONF, gLevel2HiiHandle, Node->FullName);
      VOID *Response = NULL;
      EFI_STATUS Status = ShellAskUser(PromptYesNo, NULL, &Response);
      // Anything but a clear yes counts as no, a failed prompt included.
      CONST BOOLEAN Yes = !EFI_ERROR(Status) && Response != NULL && *static_cast<UINT32 *>(Response) == AnswerYes;
      if (Response != NULL) {
        FreePool(Response);
      }
      // Noting the break lets the command's loop stop before the next target; a plain "no" moves
      // on to it.
      if (Status == EFI_ABORTED) {
        FileCommandBreakNote();
      }
      if (!Yes) {
        return SHELL_ABORTED;
      }
    }
    SHELL_STATUS Result = DeleteChildren(Node, Quiet);
    if (Result != SHELL_SUCCESS) {
      return Result;
    }
  }
  if (!FileCommandIsDotName(Node->FileName)) {
    if (!Quiet) {
      ShellPrintHiiString(-1, -1, NULL, STR_RM_LOG_DELETE, gLevel2HiiHandle, Node->FullName);
    }
    EFI_STATUS Status = gShellProtocol->DeleteFile(Node->Handle);
    // The shell's DeleteFile closes the handle even when it fails, so it must not be closed again
    // with the list.
    Node->Handle = NULL;
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_RM_LOG_DELETE_ERR, gLevel2HiiHandle, Status);
      return SHELL_ACCESS_DENIED;
    }
  }
  if (!Quiet) {
    ShellPrintHiiString(-1, -1, NULL, STR_RM_LOG_DELETE_COMP, gLevel2HiiHandle);
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI ShellCommandRunRm(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ParseStatus = Level2ParseArguments(u"rm", kRmOptions, FALSE, &Package);
  if (ParseStatus != SHELL_SUCCESS) {
    return ParseStatus;
  }
  // Forgets a break noted earlier, which would otherwise make this run return SHELL_ABORTED at its
  // end.
  FileCommandBreakReset();

  CONST BOOLEAN Quiet = ShellParamHasFlag(Package, u"-q");
  CONST UINTN Count = ShellParamCountPositional(Package);
  SHELL_STATUS ShellStatus = SHELL_SUCCESS;
  EFI_SHELL_FILE_INFO *List = NULL;
  // Position 0 is the command's own name, so one target makes a count of 2.
  if (Count < 2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gLevel2HiiHandle, u"rm");
    ShellStatus = SHELL_INVALID_PARAMETER;
  }
  // Nothing is deleted until every argument has matched: "rm a missing" stops here and leaves a in
  // place.
  for (UINTN Index = 1; ShellStatus == SHELL_SUCCESS && Index < Count; Index++) {
    CONST CHAR16 *Arg = ShellParamGetPositional(Package, Index);
    CONST UINTN Before = FileCommandListCount(List);
    // Each argument must match something of its own.
    if (EFI_ERROR(ShellOpenFileList(const_cast<CHAR16 *>(Arg), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &List)) ||
        FileCommandListCount(List) == Before) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_NF, gLevel2HiiHandle, u"rm", Arg);
      ShellStatus = SHELL_NOT_FOUND;
    }
  }
  if (ShellStatus == SHELL_SUCCESS && List != NULL) {
    for (LIST_ENTRY *Link = GetFirstNode(&List->Link); Link != &List->Link; Link = GetNextNode(&List->Link, Link)) {
      if (FileCommandBreakPoll()) {
        break;
      }
      EFI_SHELL_FILE_INFO *Node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(Link);
      if (FileCommandIsDotName(Node->FileName)) {
        continue;
      }
      if (EFI_ERROR(Node->Status)) {
        ShellPrintHiiString(-1, -1, NULL, STR_RM_LOG_DELETE_ERR2, gLevel2HiiHandle, Node->Status);
        if (ShellStatus == SHELL_SUCCESS) {
          ShellStatus = SHELL_ACCESS_DENIED;
        }
        break;
      }
      if (!RmTargetAllowed(Node)) {
        ShellPrintHiiString(-1, -1, NULL, STR_RM_LOG_DELETE_ERR3, gLevel2HiiHandle, Node->FullName);
        if (ShellStatus == SHELL_SUCCESS) {
          ShellStatus = SHELL_INVALID_PARAMETER;
        }
        break;
      }
      // Every target is tried; the first failure is the command's.
      SHELL_STATUS Result = RmDeleteTree(Node, Quiet);
      if (ShellStatus == SHELL_SUCCESS) {
        ShellStatus = Result;
      }
    }
  }
  // Also reached when a later argument matched nothing, with the files of the earlier ones still
  // open.
  if (List != NULL) {
    ShellFreeFileList(&List);
  }
  ShellParamFreePackage(Package);
  // A break outranks any status collected from the targets.
  if (FileCommandBreakSeen()) {
    return SHELL_ABORTED;
  }
  return ShellStatus;
}

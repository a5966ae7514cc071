// The shell protocol's wildcard searches and file lists: listing one
// directory, matching a pattern level by level from a volume's root, opening
// what matched, and freeing or de-duplicating the lists.
#include "ShellProtocol.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/FileHandleLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/SortLib.h>

#include "ShellProtocolPaths.h"

namespace {

EFI_SHELL_FILE_INFO *FirstRecord(EFI_SHELL_FILE_INFO *List) {
  return (EFI_SHELL_FILE_INFO *)GetFirstNode(&List->Link);
}

EFI_SHELL_FILE_INFO *NextRecord(EFI_SHELL_FILE_INFO *List, EFI_SHELL_FILE_INFO *Record) {
  return (EFI_SHELL_FILE_INFO *)GetNextNode(&List->Link, &Record->Link);
}

BOOLEAN IsEndOf(EFI_SHELL_FILE_INFO *List, EFI_SHELL_FILE_INFO *Record) {
  return IsListHead(&List->Link, &Record->Link);
}

// Orders pointers to records by full name, without regard to case.
INTN EFIAPI CompareByName(IN CONST VOID *First, IN CONST VOID *Second) {
  CONST EFI_SHELL_FILE_INFO *A = *(EFI_SHELL_FILE_INFO * CONST *)First;
  CONST EFI_SHELL_FILE_INFO *B = *(EFI_SHELL_FILE_INFO * CONST *)Second;
  return gShellCollation->StriColl(gShellCollation, (CHAR16 *)A->FullName, (CHAR16 *)B->FullName);
}

// Frees one record that is no longer linked, closing its handle.
VOID FreeRecord(EFI_SHELL_FILE_INFO *Record) {
  if (Record->Handle != NULL) {
    EfiShellCloseFile(Record->Handle);
  }
  if (Record->Info != NULL) {
    FreePool(Record->Info);
  }
  if (Record->FileName != NULL) {
    FreePool((VOID *)Record->FileName);
  }
  if (Record->FullName != NULL) {
    FreePool((VOID *)Record->FullName);
  }
  FreePool(Record);
}

// A new unlinked record owning copies of the texts and of Info; its Handle
// is NULL. NULL when memory runs out.
EFI_SHELL_FILE_INFO *NewRecord(CONST CHAR16 *FullName, CONST CHAR16 *FileName, CONST EFI_FILE_INFO *Info,
                               EFI_STATUS Status) {
  EFI_SHELL_FILE_INFO *Record = (EFI_SHELL_FILE_INFO *)AllocateZeroPool(sizeof(EFI_SHELL_FILE_INFO));
  if (Record == NULL) {
    return NULL;
  }
  Record->Status = Status;
  Record->FullName = (CONST CHAR16 *)AllocateCopyPool(StrSize(FullName), FullName);
  Record->FileName = (CONST CHAR16 *)AllocateCopyPool(StrSize(FileName), FileName);
  if (Info != NULL) {
    Record->Info = (EFI_FILE_INFO *)AllocateCopyPool((UINTN)Info->Size, Info);
  }
  if (Record->FullName == NULL || Record->FileName == NULL || (Info != NULL && Record->Info == NULL)) {
    FreeRecord(Record);
    return NULL;
  }
  return Record;
}

// Appends Record to *List, allocating the head first when there is none.
EFI_STATUS AppendRecord(EFI_SHELL_FILE_INFO **List, EFI_SHELL_FILE_INFO *Record) {
  if (*List == NULL) {
    *List = (EFI_SHELL_FILE_INFO *)AllocateZeroPool(sizeof(EFI_SHELL_FILE_INFO));
    if (*List == NULL) {
      FreeRecord(Record);
      return EFI_OUT_OF_RESOURCES;
    }
    InitializeListHead(&(*List)->Link);
  }
  InsertNodeAtTail(&(*List)->Link, &Record->Link);
  return EFI_SUCCESS;
}

EFI_STATUS AppendCopy(EFI_SHELL_FILE_INFO **List, CONST EFI_SHELL_FILE_INFO *Source, UINTN *Added) {
  EFI_SHELL_FILE_INFO *Copy = NewRecord(Source->FullName, Source->FileName, Source->Info, Source->Status);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = AppendRecord(List, Copy);
  if (!EFI_ERROR(Status)) {
    (*Added)++;
  }
  return Status;
}

BOOLEAN IsDotEntry(CONST CHAR16 *Name) {
  return StrCmp(Name, u".") == 0 || StrCmp(Name, u"..") == 0;
}

// Matches one level of Pattern in Directory and goes down for the levels
// after it. Only running out of memory fails the search: a branch that
// cannot be listed or opened simply adds nothing.
EFI_STATUS SearchLevel(CONST CHAR16 *Pattern, SHELL_FILE_HANDLE Directory, CONST EFI_SHELL_FILE_INFO *Parent,
                       CONST CHAR16 *MapName, EFI_SHELL_FILE_INFO **Result, UINTN *Added) {
  if (*Pattern == u'\\') {
    Pattern++;
  }
  CONST CHAR16 *LevelEnd = Pattern;
  while (*LevelEnd != 0 && *LevelEnd != u'\\') {
    LevelEnd++;
  }
  if (LevelEnd == Pattern && *LevelEnd == 0) {
    if (Parent != NULL) {
      return AppendCopy(Result, Parent, Added);
    }
    CHAR16 *FullName = NULL;
    UINTN Size = 0;
    if (!AppendPathText(&FullName, &Size, MapName, 0) || !AppendPathText(&FullName, &Size, u"\\", 0)) {
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_FILE_INFO *Info = FileHandleGetInfo(Directory);
    EFI_SHELL_FILE_INFO *Root = NewRecord(FullName, u"\\", Info, EFI_SUCCESS);
    FreePool(FullName);
    if (Info != NULL) {
      FreePool(Info);
    }
    if (Root == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS Status = AppendRecord(Result, Root);
    if (!EFI_ERROR(Status)) {
      (*Added)++;
    }
    return Status;
  }

  CHAR16 *Level = (CHAR16 *)AllocateZeroPool(((UINTN)(LevelEnd - Pattern) + 1) * sizeof(CHAR16));
  if (Level == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Level, Pattern, (UINTN)(LevelEnd - Pattern) * sizeof(CHAR16));
  BOOLEAN Deeper = *LevelEnd != 0;

  EFI_SHELL_FILE_INFO *Listing = NULL;
  EFI_STATUS Status = EfiShellFindFilesInDir(Directory, &Listing);
  if (Status != EFI_OUT_OF_RESOURCES) {
    Status = EFI_SUCCESS;
  }
  for (EFI_SHELL_FILE_INFO *Entry = Listing == NULL ? NULL : FirstRecord(Listing);
       !EFI_ERROR(Status) && Entry != NULL && !IsEndOf(Listing, Entry); Entry = NextRecord(Listing, Entry)) {
    if (!gShellCollation->MetaiMatch(gShellCollation, (CHAR16 *)Entry->FileName, Level)) {
      continue;
    }
    if (StrStr(Entry->FullName, u":") == NULL) {
      CHAR16 *FullName = NULL;
      UINTN Size = 0;
      if (!AppendPathText(&FullName, &Size, MapName, 0) || !AppendPathText(&FullName, &Size, Entry->FullName, 0)) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      FreePool((VOID *)Entry->FullName);
      Entry->FullName = FullName;
    }
    if (!Deeper) {
      Status = AppendCopy(Result, Entry, Added);
      continue;
    }
    if (IsDotEntry(Entry->FileName)) {
      continue;
    }
    SHELL_FILE_HANDLE Branch = NULL;
    Entry->Status = EfiShellOpenFileByName(Entry->FullName, &Branch, EFI_FILE_MODE_READ);
    if (EFI_ERROR(Entry->Status)) {
      if (Entry->Status == EFI_OUT_OF_RESOURCES) {
        Status = EFI_OUT_OF_RESOURCES;
      }
      continue;
    }
    Status = SearchLevel(LevelEnd, Branch, Entry, MapName, Result, Added);
    EfiShellCloseFile(Branch);
  }
  if (Listing != NULL) {
    EfiShellFreeFileList(&Listing);
  }
  FreePool(Level);
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI EfiShellFindFilesInDir(IN SHELL_FILE_HANDLE FileDirHandle, OUT EFI_SHELL_FILE_INFO **FileList) {
  if (FileDirHandle == NULL || FileList == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *FileList = NULL;
  CHAR16 *Rebuilt = NULL;
  EFI_STATUS Status = FileHandleGetFileName(FileDirHandle, &Rebuilt);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 *Base = NULL;
  UINTN BaseSize = 0;
  CONST CHAR16 *Remembered = ShellCommandGetFileHandlePath(FileDirHandle);
  if (Remembered != NULL) {
    UINTN Length = 0;
    while (Remembered[Length] != 0 && Remembered[Length] != u';') {
      Length++;
    }
    if (Length > 0 && !AppendPathText(&Base, &BaseSize, Remembered, Length)) {
      FreePool(Rebuilt);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (!AppendPathText(&Base, &BaseSize, Rebuilt, 0)) {
    FreePool(Rebuilt);
    return EFI_OUT_OF_RESOURCES;
  }
  FreePool(Rebuilt);

  EFI_SHELL_FILE_INFO *List = NULL;
  EFI_FILE_INFO *Entry = NULL;
  Status = FileHandleFindFirstFile(FileDirHandle, &Entry);
  if (Status == EFI_NOT_FOUND) {
    // An empty directory lists nothing.
    FreePool(Base);
    return EFI_SUCCESS;
  }
  BOOLEAN NoFile = FALSE;
  for (; !EFI_ERROR(Status) && !NoFile; Status = FileHandleFindNextFile(FileDirHandle, Entry, &NoFile)) {
    CHAR16 *FullName = NULL;
    UINTN Size = 0;
    if (!AppendPathText(&FullName, &Size, Base, 0) || !AppendPathText(&FullName, &Size, Entry->FileName, 0)) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    PathNormalize(FullName);
    EFI_SHELL_FILE_INFO *Record = NewRecord(FullName, Entry->FileName, Entry, EFI_SUCCESS);
    FreePool(FullName);
    if (Record == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    Status = AppendRecord(&List, Record);
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  // A walk that reached its end freed the entry buffer itself.
  if (!NoFile && Entry != NULL) {
    FreePool(Entry);
  }
  FreePool(Base);
  if (EFI_ERROR(Status)) {
    if (List != NULL) {
      EfiShellFreeFileList(&List);
    }
    return Status;
  }
  *FileList = List;
  return EFI_SUCCESS;
}

namespace {

// A name that holds wildcard characters but names an existing file names
// that file alone: a file called "[x].txt" (typed, or handed on by a loop
// over file names) must never select "x.txt" instead. The pattern comes back
// with each wildcard character made a one-character set; NULL when the
// pattern has none or names nothing that exists.
CHAR16 *LiteralFormOfExistingName(IN CONST CHAR16 *Pattern) {
  UINTN Wildcards = 0;
  for (CONST CHAR16 *Walker = Pattern; *Walker != CHAR_NULL; Walker++) {
    if (*Walker == u'*' || *Walker == u'?' || *Walker == u'[') {
      Wildcards++;
    }
  }
  if (Wildcards == 0) {
    return NULL;
  }
  SHELL_FILE_HANDLE Existing = NULL;
  if (EFI_ERROR(EfiShellOpenFileByName(Pattern, &Existing, EFI_FILE_MODE_READ))) {
    return NULL;
  }
  EfiShellCloseFile(Existing);
  CHAR16 *Literal = (CHAR16 *)AllocatePool((StrLen(Pattern) + 2 * Wildcards + 1) * sizeof(CHAR16));
  if (Literal == NULL) {
    return NULL;
  }
  CHAR16 *Out = Literal;
  for (CONST CHAR16 *Walker = Pattern; *Walker != CHAR_NULL; Walker++) {
    if (*Walker == u'*' || *Walker == u'?' || *Walker == u'[') {
      *Out++ = u'[';
      *Out++ = *Walker;
      *Out++ = u']';
    } else {
      *Out++ = *Walker;
    }
  }
  *Out = CHAR_NULL;
  return Literal;
}

}  // namespace

EFI_STATUS EFIAPI EfiShellFindFiles(IN CONST CHAR16 *FilePattern, OUT EFI_SHELL_FILE_INFO **FileList) {
  if (FilePattern == NULL || FileList == NULL || StrStr(FilePattern, u":") == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Copy = (CHAR16 *)AllocateCopyPool(StrSize(FilePattern), FilePattern);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  PathNormalize(Copy);
  CHAR16 *Pattern = ResolveOnMapping(Copy);
  FreePool(Copy);
  if (Pattern == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Literal = LiteralFormOfExistingName(Pattern);
  if (Literal != NULL) {
    FreePool(Pattern);
    Pattern = Literal;
  }
  CHAR16 *Colon = StrStr(Pattern, u":");
  CHAR16 *MapName = (CHAR16 *)AllocateZeroPool(((UINTN)(Colon - Pattern) + 2) * sizeof(CHAR16));
  if (MapName == NULL) {
    FreePool(Pattern);
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(MapName, Pattern, ((UINTN)(Colon - Pattern) + 1) * sizeof(CHAR16));

  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = EfiShellGetDevicePathFromFilePath(Pattern);
  if (DevicePath != NULL) {
    SHELL_FILE_HANDLE Root = NULL;
    Status = EfiShellOpenRoot(DevicePath, &Root);
    if (!EFI_ERROR(Status)) {
      UINTN Added = 0;
      Status = SearchLevel(Colon + 1, Root, NULL, MapName, FileList, &Added);
      if (!EFI_ERROR(Status) && Added == 0) {
        Status = EFI_NOT_FOUND;
      }
      EfiShellCloseFile(Root);
    }
    FreePool(DevicePath);
  }
  FreePool(MapName);
  FreePool(Pattern);
  return Status;
}

EFI_STATUS EFIAPI EfiShellOpenFileList(IN CHAR16 *Path, IN UINT64 OpenMode, IN OUT EFI_SHELL_FILE_INFO **FileList) {
  if (Path == NULL || FileList == NULL || *FileList == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  PathNormalize(Path);
  CONST CHAR16 *Start = Path;
  if (Start[0] == u'.' && Start[1] == u'\\') {
    Start += 2;
  }
  CHAR16 *Joined = NULL;
  if (StrStr(Start, u":") != NULL) {
    Joined = (CHAR16 *)AllocateCopyPool(StrSize(Start), Start);
    if (Joined == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
  } else {
    Joined = JoinWithCurrentDirectory(Start);
    if (Joined == NULL) {
      return EFI_NOT_FOUND;
    }
  }
  PathNormalize(Joined);
  EFI_STATUS Status = EfiShellFindFiles(Joined, FileList);
  FreePool(Joined);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Opened = 0;
  for (EFI_SHELL_FILE_INFO *Record = FirstRecord(*FileList); !IsEndOf(*FileList, Record);
       Record = NextRecord(*FileList, Record)) {
    if (Record->Status != EFI_SUCCESS || Record->Handle != NULL) {
      continue;
    }
    Record->Status = EfiShellOpenFileByName(Record->FullName, &Record->Handle, OpenMode);
    if (!EFI_ERROR(Record->Status)) {
      Opened++;
    }
  }
  return Opened > 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI EfiShellFreeFileList(IN EFI_SHELL_FILE_INFO **FileList) {
  if (FileList == NULL || *FileList == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SHELL_FILE_INFO *List = *FileList;
  while (!IsListEmpty(&List->Link)) {
    EFI_SHELL_FILE_INFO *Record = FirstRecord(List);
    RemoveListNode(&Record->Link);
    FreeRecord(Record);
  }
  FreePool(List);
  *FileList = NULL;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EfiShellRemoveDupInFileList(IN EFI_SHELL_FILE_INFO **FileList) {
  if (FileList == NULL || *FileList == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SHELL_FILE_INFO *List = *FileList;
  UINTN Count = 0;
  for (EFI_SHELL_FILE_INFO *Record = FirstRecord(List); !IsEndOf(List, Record); Record = NextRecord(List, Record)) {
    Count++;
  }
  if (Count < 2) {
    return EFI_SUCCESS;
  }
  // A stable sort by name brings each name's repeats right after its first
  // occurrence: one pass then finds them all, where comparing every pair
  // would cost the square of the list's length. The lists are often in name
  // order already, which would cost a quick sort with the last element as
  // its pivot that square too.
  EFI_SHELL_FILE_INFO **Order = (EFI_SHELL_FILE_INFO **)AllocatePool(Count * sizeof(EFI_SHELL_FILE_INFO *));
  if (Order == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Index = 0;
  for (EFI_SHELL_FILE_INFO *Record = FirstRecord(List); !IsEndOf(List, Record); Record = NextRecord(List, Record)) {
    Order[Index++] = Record;
  }
  if (EFI_ERROR(PerformStableSort(Order, Count, sizeof(EFI_SHELL_FILE_INFO *), CompareByName))) {
    FreePool(Order);
    return EFI_OUT_OF_RESOURCES;
  }
  for (Index = 1; Index < Count; Index++) {
    if (CompareByName(&Order[Index - 1], &Order[Index]) == 0) {
      // Order[Index - 1] is an earlier record of the same name; this one goes.
      RemoveListNode(&Order[Index]->Link);
      FreeRecord(Order[Index]);
      Order[Index] = Order[Index - 1];
    }
  }
  FreePool(Order);
  return EFI_SUCCESS;
}

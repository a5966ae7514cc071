// Tab completion of the line editor: the files that match the word being
// typed, found through the shell protocol's wildcard search.
#include "FileHandleWrappers.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>
#include <Protocol/SimpleTextIn.h>

#include "ShellProtocol.h"

namespace {

// Appends Count characters of Source (fewer when it ends first); FALSE,
// with the pattern cut, when they do not fit with the terminator in
// Capacity characters.
BOOLEAN AppendBounded(CHAR16 *Pattern, UINTN Capacity, CONST CHAR16 *Source, UINTN Count) {
  UINTN Length = StrnLenS(Pattern, Capacity);
  while (Count > 0 && *Source != CHAR_NULL) {
    if (Length + 1 >= Capacity) {
      return FALSE;
    }
    Pattern[Length++] = *Source++;
    Count--;
  }
  Pattern[Length] = CHAR_NULL;
  return TRUE;
}

BOOLEAN IsDotName(CONST CHAR16 *Name) {
  return Name != NULL && (StrCmp(Name, u".") == 0 || StrCmp(Name, u"..") == 0);
}

// Moves every record the editor should not offer to Dropped.
VOID SiftCompletions(EFI_SHELL_FILE_INFO *List, EFI_SHELL_FILE_INFO *Dropped, BOOLEAN DirectoriesOnly) {
  LIST_ENTRY *Link = GetFirstNode(&List->Link);
  while (!IsListHead(&List->Link, Link)) {
    EFI_SHELL_FILE_INFO *Record = (EFI_SHELL_FILE_INFO *)Link;
    LIST_ENTRY *Next = GetNextNode(&List->Link, Link);
    BOOLEAN Drop = IsDotName(Record->FileName);
    if (!Drop && DirectoriesOnly) {
      Drop = Record->FullName == NULL || EFI_ERROR(ShellIsDirectory(Record->FullName));
    }
    if (Drop) {
      RemoveListNode(Link);
      InsertNodeAtTail(&Dropped->Link, Link);
    }
    Link = Next;
  }
}

}  // namespace

EFI_STATUS BuildCompletionList(IN CONST CHAR16 *Line, IN UINTN LineLength, IN UINTN BufferSize,
                               OUT EFI_SHELL_FILE_INFO **List, OUT UINTN *CompletionStart) {
  if (Line == NULL || List == NULL || CompletionStart == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *List = NULL;
  UINTN Capacity = BufferSize / sizeof(CHAR16);
  if (Capacity == 0) {
    return EFI_NOT_FOUND;
  }
  CHAR16 *Pattern = (CHAR16 *)AllocateZeroPool(Capacity * sizeof(CHAR16));
  if (Pattern == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  *CompletionStart = 0;

  // The word starts after the last blank outside quotes; the part that is
  // replaced starts after the last blank, ':' or '\'.
  UINTN WordStart = 0;
  BOOLEAN InQuotes = FALSE;
  for (UINTN Index = 0; Index < LineLength; Index++) {
    CHAR16 Char = Line[Index];
    if (Char == u'"') {
      InQuotes = !InQuotes;
    } else if (Char == u' ' && !InQuotes) {
      WordStart = Index + 1;
      *CompletionStart = Index + 1;
    } else if (Char == u':' || Char == u'\\') {
      *CompletionStart = Index + 1;
    }
  }
  CONST CHAR16 *Word = Line + WordStart;
  UINTN WordLength = LineLength - WordStart;

  BOOLEAN Fits = TRUE;
  BOOLEAN HasMapping = FALSE;
  for (UINTN Index = 0; Index < WordLength; Index++) {
    if (Word[Index] == u':') {
      HasMapping = TRUE;
      break;
    }
  }
  if (!HasMapping) {
    CONST CHAR16 *Cwd = EfiShellGetCurDir(NULL);
    if (Cwd != NULL) {
      if (WordLength > 0 && Word[0] == u'\\') {
        CONST CHAR16 *Colon = StrStr(Cwd, u":");
        if (Colon != NULL) {
          Fits = AppendBounded(Pattern, Capacity, Cwd, (UINTN)(Colon - Cwd) + 1);
        }
      } else {
        Fits = AppendBounded(Pattern, Capacity, Cwd, MAX_UINTN);
        // A root directory already ends in its separator.
        UINTN Length = StrnLenS(Pattern, Capacity);
        if (Fits && (Length == 0 || Pattern[Length - 1] != u'\\')) {
          Fits = AppendBounded(Pattern, Capacity, u"\\", 1);
        }
      }
    }
  }
  Fits = Fits && AppendBounded(Pattern, Capacity, Word, WordLength) && AppendBounded(Pattern, Capacity, u"*", 1);
  if (!Fits) {
    // A cut pattern would match something other than what was typed.
    FreePool(Pattern);
    return EFI_NOT_FOUND;
  }

  EFI_SHELL_FILE_INFO *Found = NULL;
  EFI_STATUS Status = EfiShellFindFiles(Pattern, &Found);
  FreePool(Pattern);
  if (!EFI_ERROR(Status) && Found != NULL) {
    CONST CHAR16 *Start = Line;
    while (*Start == u' ') {
      Start++;
    }
    BOOLEAN DirectoriesOnly = (Start[0] == u'c' || Start[0] == u'C') && (Start[1] == u'd' || Start[1] == u'D');
    EFI_SHELL_FILE_INFO *Dropped = (EFI_SHELL_FILE_INFO *)AllocateZeroPool(sizeof(EFI_SHELL_FILE_INFO));
    if (Dropped == NULL) {
      EfiShellFreeFileList(&Found);
      return EFI_OUT_OF_RESOURCES;
    }
    InitializeListHead(&Dropped->Link);
    SiftCompletions(Found, Dropped, DirectoriesOnly);
    EfiShellFreeFileList(&Dropped);
  }
  if (Found == NULL || IsListEmpty(&Found->Link)) {
    if (Found != NULL) {
      EfiShellFreeFileList(&Found);
    }
    return EFI_NOT_FOUND;
  }
  *List = Found;
  return EFI_SUCCESS;
}

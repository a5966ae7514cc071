// Searching for a file along the current directory and "path", and the
// file and directory tests.
#include "UefiShellLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/FileHandleLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// TRUE when Name opens and is not a directory; the handle is closed again.
BOOLEAN InternalIsPlainFile(IN CONST CHAR16 *Name) {
  SHELL_FILE_HANDLE Handle = NULL;
  if (EFI_ERROR(ShellOpenFileByName(Name, &Handle, EFI_FILE_MODE_READ, 0))) {
    return FALSE;
  }
  // FileHandleIsDirectory reports a directory with EFI_SUCCESS, so any other status counts as a
  // plain file here.
  BOOLEAN Plain = FileHandleIsDirectory(Handle) != EFI_SUCCESS;
  ShellCloseFile(&Handle);
  return Plain;
}

// A new pool text of the two parts, with Middle between them when given.
CHAR16 *InternalJoin(IN CONST CHAR16 *First, IN UINTN FirstLength, IN CONST CHAR16 *Middle, IN CONST CHAR16 *Last) {
  // FirstLength counts characters, so First may be a slice of a longer text, such as one entry of
  // "path". Middle must be a real string; callers wanting no separator pass an empty one. The
  // added 1 is for the terminator.
  UINTN Size = (FirstLength + StrLen(Middle) + StrLen(Last) + 1) * sizeof(CHAR16);
  // The memory has to start zeroed: the calls below append, so they need an empty string to begin
  // with.
  CHAR16 *Text = (CHAR16 *)AllocateZeroPool(Size);
  if (Text == NULL) {
    return NULL;
  }
  StrnCatS(Text, Size / sizeof(CHAR16), First, FirstLength);
  StrCatS(Text, Size / sizeof(CHAR16), Middle);
  StrCatS(Text, Size / sizeof(CHAR16), Last);
  return Text;
}

}  // namespace

// Tries the name as given, then below "cwd", then below each entry of "path", and returns the
// first plain file. The result is NULL when nothing matches or memory runs out.
CHAR16 *EFIAPI ShellFindFileOnPath(IN CONST CHAR16 *FileName) {
  if (InternalIsPlainFile(FileName)) {
    // A copy even when the name needed no search, so the caller can free the result in the same
    // way whichever step found it.
    return (CHAR16 *)AllocateCopyPool(StrSize(FileName), FileName);
  }

  CONST CHAR16 *Cwd = ShellGetEnvValue(u"cwd");
  if (Cwd != NULL) {
    CHAR16 *TestPath = InternalJoin(Cwd, StrLen(Cwd), u"\\", FileName);
    if (TestPath == NULL) {
      return NULL;
    }
    if (InternalIsPlainFile(TestPath)) {
      return TestPath;
    }
    FreePool(TestPath);
  }

  CONST CHAR16 *Path = ShellGetEnvValue(u"path");
  if (Path != NULL) {
    // One leading backslash is dropped, because the join below supplies the separator itself.
    CONST CHAR16 *Name = FileName[0] == u'\\' ? FileName + 1 : FileName;
    CONST CHAR16 *Entry = Path;
    for (;;) {
      CONST CHAR16 *End = Entry;
      while (*End != u'\0' && *End != u';') {
        ++End;
      }
      UINTN Length = (UINTN)(End - Entry);
      BOOLEAN HasSeparator = Length > 0 && Entry[Length - 1] == u'\\';
      CHAR16 *TestPath = InternalJoin(Entry, Length, HasSeparator ? u"" : u"\\", Name);
      if (TestPath == NULL) {
        return NULL;
      }
      if (InternalIsPlainFile(TestPath)) {
        return TestPath;
      }
      FreePool(TestPath);
      // Checked after the entry was tried, so the last one, which has no semicolon behind it, is
      // searched too.
      if (*End == u'\0') {
        break;
      }
      Entry = End + 1;
    }
  }
  return NULL;
}

// The bare name goes first, then each extension in turn through the whole search. With ls and
// .efi;.nsh, an ls.efi in the last directory of "path" is found before an ls.nsh in the current
// one. Extensions carry their own dot, as none is added.
CHAR16 *EFIAPI ShellFindFileOnPathWithExtensions(IN CONST CHAR16 *FileName, IN CONST CHAR16 *FileExtension) {
  CHAR16 *Found = ShellFindFileOnPath(FileName);
  if (Found != NULL || FileExtension == NULL) {
    return Found;
  }
  CONST CHAR16 *Extension = FileExtension;
  for (;;) {
    CONST CHAR16 *End = Extension;
    while (*End != u'\0' && *End != u';') {
      ++End;
    }
    UINTN Length = (UINTN)(End - Extension);
    UINTN Count = StrLen(FileName) + Length + 1;
    CHAR16 *WithExtension = (CHAR16 *)AllocateZeroPool(Count * sizeof(CHAR16));
    if (WithExtension == NULL) {
      return NULL;
    }
    StrCatS(WithExtension, Count, FileName);
    StrnCatS(WithExtension, Count, Extension, Length);
    Found = ShellFindFileOnPath(WithExtension);
    FreePool(WithExtension);
    if (Found != NULL || *End == u'\0') {
      return Found;
    }
    Extension = End + 1;
  }
}

EFI_STATUS EFIAPI ShellIsDirectory(IN CONST CHAR16 *DirName) {
  ASSERT_NOT_NULL(DirName);
  SHELL_FILE_HANDLE Handle = NULL;
  EFI_STATUS Status = ShellOpenFileByName(DirName, &Handle, EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR(Status)) {
    Status = FileHandleIsDirectory(Handle) == EFI_SUCCESS ? EFI_SUCCESS : EFI_NOT_FOUND;
    ShellCloseFile(&Handle);
    return Status;
  }

  // Without the shell protocol there is no map to ask, so a name whose first backslash is also its
  // last character, such as fs0:\, is accepted as a root directory.
  if (gShellProtocol == NULL) {
    CONST CHAR16 *Separator = StrStr(DirName, u"\\");
    if (Separator != NULL && Separator[1] == u'\0') {
      return EFI_SUCCESS;
    }
    return Status;
  }

  // A mapping ("fs0:" or "fs0:\") is a directory even when its volume does
  // not open by name.
  CHAR16 *Copy = (CHAR16 *)AllocateCopyPool(StrSize(DirName), DirName);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Colon = StrStr(Copy, u":");
  if (Colon != NULL && StrLen(Colon) == 2) {
    Colon[1] = u'\0';
  }
  // Status still holds the failure from opening, so a name that is no mapping either returns that
  // error.
  if (gShellProtocol->GetDevicePathFromMap(Copy) != NULL) {
    Status = EFI_SUCCESS;
  }
  FreePool(Copy);
  return Status;
}

// A directory gives EFI_NOT_FOUND, while a name that does not open returns the error from opening.
EFI_STATUS EFIAPI ShellIsFile(IN CONST CHAR16 *Name) {
  ASSERT_NOT_NULL(Name);
  SHELL_FILE_HANDLE Handle = NULL;
  EFI_STATUS Status = ShellOpenFileByName(Name, &Handle, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = FileHandleIsDirectory(Handle) == EFI_SUCCESS ? EFI_NOT_FOUND : EFI_SUCCESS;
  ShellCloseFile(&Handle);
  return Status;
}

EFI_STATUS EFIAPI ShellIsFileOnPath(IN CONST CHAR16 *Name) {
  if (!EFI_ERROR(ShellIsFile(Name))) {
    return EFI_SUCCESS;
  }
  CHAR16 *Path = ShellFindFileOnPath(Name);
  if (Path == NULL) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = ShellIsFile(Path);
  FreePool(Path);
  return Status;
}

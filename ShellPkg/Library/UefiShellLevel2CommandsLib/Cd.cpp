// cd: shows or changes the current directory of the current mapping.
#include "UefiShellLevel2CommandsLib.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

namespace {

constexpr SHELL_OPTION_ROW kCdOptions[] = {
    {NULL, OptionKindEnd},
};

// Characters before the first ':', or the whole length when there is none.
UINTN MappingLength(CONST CHAR16 *Path) {
  UINTN Length = 0;
  while (Path[Length] != u'\0' && Path[Length] != L':') {
    Length++;
  }
  return Length;
}

// MappingLength stops at a colon or at the terminator, so this index stays inside the string.
BOOLEAN HasColon(CONST CHAR16 *Path) {
  return Path[MappingLength(Path)] == L':';
}

// Joins up to three pieces into a new pool string that the caller frees. FirstCount limits what is
// taken from First; callers pass 0 for all of it and NULL for pieces they do not need.
CHAR16 *Concatenate(CONST CHAR16 *First, UINTN FirstCount, CONST CHAR16 *Second, CONST CHAR16 *Third) {
  CHAR16 *Result = NULL;
  UINTN Size = 0;
  // A failed growth leaves the old buffer, which goes with the failure.
  if (ShellStrAppendGrow(&Result, &Size, First, FirstCount) == NULL ||
      ShellStrAppendGrow(&Result, &Size, Second, 0) == NULL || ShellStrAppendGrow(&Result, &Size, Third, 0) == NULL) {
    if (Result != NULL) {
      FreePool(Result);
    }
    return NULL;
  }
  return Result;
}

}  // namespace

// A path without a colon names no mapping and so belongs to the current one. One that does name a
// mapping cannot match when there is no current directory to compare with.
BOOLEAN IsOnCurrentMapping(IN CONST CHAR16 *FullPath, IN CONST CHAR16 *Cwd) {
  ASSERT(FullPath != NULL);
  if (!HasColon(FullPath)) {
    return TRUE;
  }
  if (Cwd == NULL || !HasColon(Cwd)) {
    return FALSE;
  }
  CONST UINTN Length = MappingLength(FullPath);
  // The lengths are compared as well because the text check covers only Length characters: "fs1:"
  // and "fs10:" agree in their first three, but 3 differs from 4.
  return Length == MappingLength(Cwd) && StrNoCaseMismatch(FullPath, Cwd, Length) == NULL;
}

// Replaces the mapping name by Cwd without comparing the two, so the caller must first have
// checked that the path is on the current mapping. On failure *FullPath is left as it was and
// still belongs to the caller.
EFI_STATUS ExpandRelativeToCwd(IN OUT CHAR16 **FullPath, IN CONST CHAR16 *Cwd) {
  if (FullPath == NULL || *FullPath == NULL || !HasColon(*FullPath)) {
    return EFI_SUCCESS;
  }
  CONST CHAR16 *Rest = *FullPath + MappingLength(*FullPath) + 1;
  // A separator right after the colon means the path is already absolute.
  if (*Rest == L'\\' || *Rest == L'/') {
    return EFI_SUCCESS;
  }
  // A mapping name alone, or followed by a relative path, means that
  // mapping's current directory.
  CHAR16 *Expanded = Concatenate(Cwd, 0, u"\\", Rest);
  if (Expanded == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Rest points into the old string, so that string can go only after the new one is built. With
  // Cwd "fs0:\a", "fs0:sub" becomes "fs0:\a\sub".
  FreePool(*FullPath);
  *FullPath = Expanded;
  return EFI_SUCCESS;
}

// Splits after the colon, which stays with the drive: "fs0:\a" gives "fs0:" and "\a". Success does
// not mean both are set: without a colon Drive is NULL, and with nothing after the colon Path is
// NULL. The caller frees whichever is set.
EFI_STATUS SplitMapAndPath(IN CONST CHAR16 *FullPath, OUT CHAR16 **Drive, OUT CHAR16 **Path) {
  *Drive = NULL;
  *Path = NULL;
  if (!HasColon(FullPath)) {
    *Path = (CHAR16 *)AllocateCopyPool(StrSize(FullPath), FullPath);
    return *Path == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }
  CONST UINTN DriveLength = MappingLength(FullPath) + 1;
  *Drive = Concatenate(FullPath, DriveLength, NULL, NULL);
  if (*Drive == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (FullPath[DriveLength] != u'\0') {
    *Path = (CHAR16 *)AllocateCopyPool(StrSize(FullPath + DriveLength), FullPath + DriveLength);
    if (*Path == NULL) {
      // The drive is taken back so that a failure hands over neither half.
      FreePool(*Drive);
      *Drive = NULL;
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

namespace {

// The directory the argument names, built from the current one; NULL
// without memory. *OtherMapping is set when it names another mapping.
CHAR16 *BuildTarget(CONST CHAR16 *Argument, CONST CHAR16 *Cwd, BOOLEAN *OtherMapping) {
  *OtherMapping = FALSE;
  CHAR16 *Copy = NULL;
  if (EFI_ERROR(Level2StripQuotes(Argument, &Copy))) {
    return NULL;
  }
  // Must come before the expansion, which would put the current directory in place of the other
  // mapping's name and hide the difference.
  if (!IsOnCurrentMapping(Copy, Cwd)) {
    *OtherMapping = TRUE;
    FreePool(Copy);
    return NULL;
  }
  if (EFI_ERROR(ExpandRelativeToCwd(&Copy, Cwd))) {
    FreePool(Copy);
    return NULL;
  }
  // A relative path is normalised only once it hangs off the current
  // directory: on its own each ".." would cancel the ".." before it, so
  // two of them in a row would climb a single level.
  for (CHAR16 *Walker = Copy; *Walker != u'\0'; Walker++) {
    // The tests below look for a backslash only, so forward slashes are turned first.
    if (*Walker == L'/') {
      *Walker = L'\\';
    }
  }
  if (Copy[0] == L'\\' || HasColon(Copy)) {
    PathNormalize(Copy);
  }
  CHAR16 *Target = NULL;
  if (Copy[0] == L'\\') {
    // A path from the root keeps only the mapping of Cwd: with "fs0:\a" the first 4 characters,
    // "fs0:", are joined to "\x" as "fs0:\x".
    Target = Concatenate(Cwd, MappingLength(Cwd) + 1, Copy, NULL);
  } else if (!HasColon(Copy)) {
    // With Cwd "fs0:\a\b", "..\.." becomes "fs0:\a\b\..\.." before it is normalised, so each ".."
    // has a directory to cancel.
    Target = Concatenate(Cwd, 0, u"\\", Copy);
    if (Target != NULL) {
      PathNormalize(Target);
    }
  } else {
    // The copy is already the full path. Ownership passes to Target, and clearing Copy keeps the
    // release below from freeing it.
    Target = Copy;
    Copy = NULL;
  }
  if (Copy != NULL) {
    FreePool(Copy);
  }
  return Target;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunCd(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Level2ParseArguments(u"cd", kCdOptions, FALSE, &Package);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }

  CONST CHAR16 *Argument = ShellParamGetPositional(Package, 1);
  // Filled in by the second test of the chain below, so only the branches after that test may use
  // it. The string is not freed here.
  CONST CHAR16 *Cwd = NULL;
  if (ShellParamGetPositional(Package, 2) != NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel2HiiHandle, u"cd");
    ShellStatus = SHELL_INVALID_PARAMETER;
  } else if ((Cwd = ShellGetCwd(NULL)) == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_CWD, gLevel2HiiHandle, u"cd");
    ShellStatus = SHELL_NOT_FOUND;
  } else if (Argument == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_CD_PRINT, gLevel2HiiHandle, Cwd);
  } else {
    BOOLEAN OtherMapping = FALSE;
    CHAR16 *Target = BuildTarget(Argument, Cwd, &OtherMapping);
    CHAR16 *DriveName = NULL;
    CHAR16 *Path = NULL;
    if (OtherMapping) {
      ShellPrintHiiString(-1, -1, NULL, STR_CD_NF, gLevel2HiiHandle, u"cd");
      ShellStatus = SHELL_NOT_FOUND;
    } else if (Target != NULL && !EFI_ERROR(SplitMapAndPath(Target, &DriveName, &Path)) && DriveName != NULL &&
               Path != NULL) {
      // The directory test comes first so that a missing or plain file gets its own message.
      // SetCurDir then takes the drive and the path apart, without the leading backslash: "\a\b"
      // is passed as "a\b", and the root as an empty path.
      if (EFI_ERROR(ShellIsDirectory(Target))) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_NOT_DIR, gLevel2HiiHandle, u"cd", Target);
        ShellStatus = SHELL_NOT_FOUND;
      } else if (EFI_ERROR(gShellProtocol->SetCurDir(DriveName, Path[0] == L'\\' ? Path + 1 : Path))) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_DIR_NF, gLevel2HiiHandle, u"cd", Target);
        ShellStatus = SHELL_NOT_FOUND;
      } else {
        // Asks the shell again instead of printing Target, so the line shows the directory the
        // shell now holds.
        CONST CHAR16 *NewCwd = ShellGetCwd(DriveName);
        ShellPrintHiiString(-1, -1, NULL, STR_CD_PRINT, gLevel2HiiHandle, NewCwd == NULL ? u"" : NewCwd);
      }
    }
    // Failed and successful changes both end here. The split may have set only one of the two
    // strings, so each is tested on its own.
    if (DriveName != NULL) {
      FreePool(DriveName);
    }
    if (Path != NULL) {
      FreePool(Path);
    }
    if (Target != NULL) {
      FreePool(Target);
    }
  }

  ShellParamFreePackage(Package);
  return ShellStatus;
}

// The pieces of ls that its tests reach one by one.
#pragma once

#include "UefiShellLevel2CommandsLib.h"

// Lists one level and, when Recursive, the levels below it. Attributes is
// the "-a" mask (0 without "-a"); Found is NULL at the outermost level.
SHELL_STATUS ListDirectory(IN BOOLEAN Recursive, IN UINT64 Attributes, IN BOOLEAN Sfo, IN CONST CHAR16 *RootPath,
                           IN CONST CHAR16 *SearchString, IN BOOLEAN *Found, IN UINTN AttributeCount);
EFI_STATUS PrintSfoVolumeInfo(IN EFI_SHELL_FILE_INFO *ListHead);
// The message texts of one listing's entries, read once per listing: a
// folder may hold thousands of entries. A text that could not be read is
// NULL and prints nothing, as a failed message print does.
struct LS_ENTRY_FORMATS {
  CHAR16 *SfoFileInfo;
  CHAR16 *LineStart;
  CHAR16 *LineEndDir;
  CHAR16 *LineEndExe;
  CHAR16 *LineEndFile;
};

VOID LsReadEntryFormats(OUT LS_ENTRY_FORMATS *Formats);
VOID LsFreeEntryFormats(IN OUT LS_ENTRY_FORMATS *Formats);
VOID PrintLsEntry(IN CONST LS_ENTRY_FORMATS *Formats, IN BOOLEAN Sfo, IN EFI_SHELL_FILE_INFO *Node,
                  IN OUT UINT64 *Files, IN OUT UINT64 *Size, IN OUT UINT64 *Dirs);
VOID PrintDirectoryHeader(IN CONST CHAR16 *Path);
VOID PrintLsTotals(IN UINT64 Files, IN UINT64 Size, IN UINT64 Dirs);

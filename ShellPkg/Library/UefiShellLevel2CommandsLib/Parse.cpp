// parse: prints one column of the records of one table in standard-format
// output, read from a file or streamed from standard input.
#include <Library/FileHandleLib.h>

#include "Parse.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

namespace {

constexpr SHELL_OPTION_ROW kParseOptions[] = {{u"-i", OptionValue}, {u"-s", OptionValue}, {NULL, OptionKindEnd}};

constexpr CONST CHAR16 *kSectionHeader = u"ShellCommand,";
constexpr CHAR16 kByteOrderMark = 0xFEFF;

// Only the prefix is compared, so "Volume" also matches a line starting with "VolumeInfo", and an
// empty prefix matches any line.
BOOLEAN StartsWith(CONST CHAR16 *Line, CONST CHAR16 *Prefix) {
  return StrnCmp(Line, Prefix, StrLen(Prefix)) == 0;
}

CHAR16 *ReadLine(SHELL_FILE_HANDLE Handle, BOOLEAN Streaming, BOOLEAN *Ascii);

// Prints column ColumnIndex of one record; the line is cut in place.
SHELL_STATUS PrintColumn(CHAR16 *Line, UINTN ColumnIndex) {
  CHAR16 *Position = Line;
  UINTN Column = 1;
  // Column 1 is the table name, and each further one starts at a comma followed by a quote, so a
  // plain comma inside a value does not split it. For FileInfo,"a.txt","12" and index 3, Position
  // moves to "a.txt" and then to "12".
  while (Column < ColumnIndex && Position != NULL && *Position != L'\0') {
    Position = StrStr(Position, u",\"");
    if (Position != NULL) {
      Position++;
    }
    Column++;
  }
  if (Column != ColumnIndex) {
    return SHELL_SUCCESS;
  }
  if (Position == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gLevel2HiiHandle, u"parse", u"Column Index");
    return SHELL_INVALID_PARAMETER;
  }
  // The rest of the record is cut off before the quotes are removed, so the closing quote is the
  // last character: "a.txt","12" becomes "a.txt" and then a.txt.
  CHAR16 *End = StrStr(Position, u",\"");
  if (End != NULL) {
    *End = L'\0';
  }
  while (*Position == L' ') {
    Position++;
  }
  if (*Position == L'"') {
    Position++;
  }
  UINTN Length = StrLen(Position);
  if (Length > 0 && Position[Length - 1] == L'"') {
    Position[Length - 1] = L'\0';
  }
  // Unescaping comes last. A quote within a value is still written ^" during the search, so ,^" is
  // not taken for the start of a column.
  CHAR16 *Value = ParseUnescape(Position);
  if (Value == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  ShellPrintFormat(-1, -1, u"%s\r\n", Value);
  FreePool(Value);
  return SHELL_SUCCESS;
}

}  // namespace

// Turns ^^ into ^ and ^" into a plain quote; any other ^ is kept. The text never grows, so a
// buffer of the input's size is enough. The caller frees it.
CHAR16 *ParseUnescape(IN CONST CHAR16 *String) {
  if (String == NULL) {
    return NULL;
  }
  CHAR16 *Copy = (CHAR16 *)AllocateZeroPool(StrSize(String));
  if (Copy == NULL) {
    return NULL;
  }
  CHAR16 *Out = Copy;
  for (CONST CHAR16 *In = String; *In != L'\0'; In++) {
    if (*In == L'^' && (In[1] == L'^' || In[1] == L'"')) {
      In++;
    }
    *Out++ = *In;
  }
  *Out = L'\0';
  return Copy;
}

// Reads one line a character at a time and keeps counting when the buffer is full. A short buffer
// thus yields the size needed in *Size and, unless Truncate is set, a rewind to the line's start
// where the position is known.
EFI_STATUS ParseReadStdInLine(IN SHELL_FILE_HANDLE Handle, IN OUT CHAR16 *Buffer, IN OUT UINTN *Size,
                              IN BOOLEAN Truncate) {
  if (Handle == NULL || Size == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Buffer == NULL) {
    ASSERT(*Size == 0);
  } else {
    *Buffer = L'\0';
  }
  UINT64 Start = 0;
  CONST BOOLEAN HavePosition = !EFI_ERROR(ShellGetFilePosition(Handle, &Start));

  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Count = 0;
  BOOLEAN First = TRUE;
  for (;;) {
    CHAR16 Character = L'\0';
    UINTN ReadSize = sizeof(Character);
    Status = ShellReadFile(Handle, &ReadSize, &Character);
    // Text that ends without a newline still counts as a line. At the end of input the count is 0,
    // which gives an empty line, not an error.
    if (EFI_ERROR(Status) || ReadSize == 0 || Character == L'\n') {
      break;
    }
    // A pipe's text starts with the encoding tag, which is no part of it.
    if (First && HavePosition && Start == 0 && Character == kByteOrderMark) {
      First = FALSE;
      continue;
    }
    First = FALSE;
    // The character and a terminator must both fit. With 6 bytes, counts 0 and 1 pass (2 and 4 are
    // below 6) and count 2 does not, leaving room for "ab" and its terminator.
    if ((Count + 1) * sizeof(CHAR16) < *Size) {
      Buffer[Count] = Character;
      Buffer[Count + 1] = L'\0';
    }
    Count++;
  }
  if ((Count + 1) * sizeof(CHAR16) > *Size) {
    *Size = (Count + 1) * sizeof(CHAR16);
    if (!Truncate) {
      if (HavePosition) {
        ShellSetFilePosition(Handle, Start);
      }
    } else {
      DEBUG((DEBUG_WARN, "The line was truncated in ShellFileHandleReadLine"));
    }
    return EFI_BUFFER_TOO_SMALL;
  }
  // A null Buffer does not get this far, as its size of 0 is less than the 2 bytes of an empty
  // line. Carriage returns before the newline are dropped.
  for (UINTN Length = StrLen(Buffer); Length > 0 && Buffer[Length - 1] == L'\r'; Length--) {
    Buffer[Length - 1] = L'\0';
  }
  return Status;
}

CHAR16 *ParseReadStdInLineAlloc(IN SHELL_FILE_HANDLE Handle) {
  UINTN Size = 0;
  CHAR16 *Buffer = NULL;
  // The first call has no buffer and only measures the line; the second reads it again into memory
  // of that size. Even an empty line needs 2 bytes and takes both calls. The caller frees the
  // result.
  EFI_STATUS Status = ParseReadStdInLine(Handle, Buffer, &Size, FALSE);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Buffer = (CHAR16 *)AllocateZeroPool(Size);
    if (Buffer == NULL) {
      return NULL;
    }
    Status = ParseReadStdInLine(Handle, Buffer, &Size, FALSE);
  }
  if (EFI_ERROR(Status)) {
    if (Buffer != NULL) {
      FreePool(Buffer);
    }
    return NULL;
  }
  return Buffer;
}

BOOLEAN ParseStdInHasData(VOID) {
  SHELL_FILE_HANDLE Handle = NULL;
  if (EFI_ERROR(ShellOpenFileByName(u">i", &Handle, EFI_FILE_MODE_READ, 0)) || Handle == NULL) {
    return FALSE;
  }
  UINT64 Position = 0;
  CONST BOOLEAN HavePosition = !EFI_ERROR(ShellGetFilePosition(Handle, &Position));
  CHAR16 Character = L'\0';
  UINTN Size = sizeof(Character);
  EFI_STATUS Status = ShellReadFile(Handle, &Size, &Character);
  // The character was read only to see whether there is one, so the position is put back for the
  // first line to be read whole.
  if (HavePosition) {
    ShellSetFilePosition(Handle, Position);
  }
  return !EFI_ERROR(Status) && Size == sizeof(Character);
}

namespace {

CHAR16 *ReadLine(SHELL_FILE_HANDLE Handle, BOOLEAN Streaming, BOOLEAN *Ascii) {
  return Streaming ? ParseReadStdInLineAlloc(Handle) : ShellReadLineAlloc(Handle, Ascii);
}

}  // namespace

SHELL_STATUS ParsePerform(IN CONST CHAR16 *FileName, IN CONST CHAR16 *TableName, IN CONST UINTN ColumnIndex,
                          IN CONST UINTN TableNameInstance, IN CONST UINTN ShellCommandInstance, IN BOOLEAN Streaming) {
  ASSERT(FileName != NULL);
  ASSERT(TableName != NULL);
  SHELL_FILE_HANDLE Handle = NULL;
  if (EFI_ERROR(ShellOpenFileByName(FileName, &Handle, EFI_FILE_MODE_READ, 0)) || Handle == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, gLevel2HiiHandle, u"parse", FileName);
    return SHELL_NOT_FOUND;
  }
  // Standard input belongs to the shell; a file opened by name is ours.
  CONST BOOLEAN OwnHandle = StrCmp(FileName, u">i") != 0;
  SHELL_STATUS ShellStatus = SHELL_SUCCESS;
  if (!EFI_ERROR(FileHandleIsDirectory(Handle))) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NOT_FILE, gLevel2HiiHandle, u"parse", FileName);
    ShellStatus = SHELL_NOT_FOUND;
  } else {
    BOOLEAN Ascii = FALSE;
    UINTN Sections = 0;
    // Reads past lines until the wanted section header has been consumed, so the record walk below
    // starts on the line after it.
    while (Sections < ShellCommandInstance && !ShellCommandIsEndOfFile(Handle)) {
      CHAR16 *Line = ReadLine(Handle, Streaming, &Ascii);
      if (Line == NULL) {
        break;
      }
      CONST BOOLEAN Empty = *Line == L'\0';
      if (StartsWith(Line, kSectionHeader)) {
        Sections++;
      }
      FreePool(Line);
      // At its end the streaming reader returns empty lines, so one of them ends the search. In a
      // file, blank lines before the section are passed over.
      if (Streaming && Empty) {
        break;
      }
    }
    if (Sections == ShellCommandInstance) {
      UINTN Records = 0;
      for (;;) {
        CHAR16 *Line = ReadLine(Handle, Streaming, &Ascii);
        if (Line == NULL) {
          break;
        }
        // A blank line or the next header closes the section, so records of later sections are not
        // counted.
        if (*Line == L'\0' || StartsWith(Line, kSectionHeader)) {
          FreePool(Line);
          break;
        }
        if (StartsWith(Line, TableName)) {
          Records++;
          // MAX_UINTN stands for every record of the table. With 2, the first match is only
          // counted and the second is printed.
          if (Records == TableNameInstance || TableNameInstance == MAX_UINTN) {
            SHELL_STATUS ColumnStatus = PrintColumn(Line, ColumnIndex);
            // The first failure is the one reported; the walk goes on.
            if (ShellStatus == SHELL_SUCCESS) {
              ShellStatus = ColumnStatus;
            }
          }
        }
        FreePool(Line);
      }
    }
  }
  if (OwnHandle) {
    ShellCloseFile(&Handle);
  }
  return ShellStatus;
}

SHELL_STATUS EFIAPI ShellCommandRunParse(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Level2ParseArguments(u"parse", kParseOptions, FALSE, &Package, SHELL_OUT_OF_RESOURCES);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }

  // This has to be known before the arguments are counted, because piped input takes the place of
  // the file name. The command's name is counted too: 4 with a file, 3 without.
  CONST BOOLEAN Streaming = ParseStdInHasData();
  CONST UINTN Needed = Streaming ? 3 : 4;
  CONST UINTN Count = ShellParamCountPositional(Package);
  if (Count < Needed) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_FEW, gLevel2HiiHandle, u"parse");
    ShellStatus = SHELL_INVALID_PARAMETER;
  } else if (Count > Needed) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel2HiiHandle, u"parse");
    ShellStatus = SHELL_INVALID_PARAMETER;
  } else {
    // Without a file name the table and column move down one place, from positions 2 and 3 to 1
    // and 2.
    CONST UINTN First = Streaming ? 0 : 1;
    CONST CHAR16 *FileName = Streaming ? u">i" : ShellParamGetPositional(Package, 1);
    CONST CHAR16 *TableName = ShellParamGetPositional(Package, First + 1);
    CONST UINTN ColumnIndex = ShellParseUintn(ShellParamGetPositional(Package, First + 2));
    CONST CHAR16 *Instance = ShellParamGetValue(Package, u"-i");
    CONST CHAR16 *Section = ShellParamGetValue(Package, u"-s");
    // Without -i all matching records are printed, and without -s the first section is searched.
    ShellStatus =
        ParsePerform(FileName, TableName, ColumnIndex, Instance == NULL ? MAX_UINTN : ShellParseUintn(Instance),
                     Section == NULL ? 1 : ShellParseUintn(Section), Streaming);
  }
  ShellParamFreePackage(Package);
  return ShellStatus;
}

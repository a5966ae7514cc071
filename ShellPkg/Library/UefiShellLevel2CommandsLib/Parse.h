// The pieces of parse that its tests reach one by one.
#pragma once

#include "UefiShellLevel2CommandsLib.h"

SHELL_STATUS ParsePerform(IN CONST CHAR16 *FileName, IN CONST CHAR16 *TableName, IN CONST UINTN ColumnIndex,
                          IN CONST UINTN TableNameInstance, IN CONST UINTN ShellCommandInstance, IN BOOLEAN Streaming);
BOOLEAN ParseStdInHasData(VOID);
// One line of standard input into Buffer (Size bytes); EFI_BUFFER_TOO_SMALL
// sets *Size to what the line needs and, unless Truncate, rewinds so that
// the line can be read again.
EFI_STATUS ParseReadStdInLine(IN SHELL_FILE_HANDLE Handle, IN OUT CHAR16 *Buffer, IN OUT UINTN *Size,
                              IN BOOLEAN Truncate);
// A pool string, empty at the end of the input; NULL without memory.
CHAR16 *ParseReadStdInLineAlloc(IN SHELL_FILE_HANDLE Handle);
// A pool copy in which ^^ and ^" stand for ^ and ".
CHAR16 *ParseUnescape(IN CONST CHAR16 *String);

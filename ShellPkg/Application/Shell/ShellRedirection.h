// Redirection of a command's standard input, output and error to files,
// shell variables or the null file, and its undoing after the command.
#pragma once

#include "Shell.h"

// The system table's console fields as they were before a set-up, in the
// table's order.
struct SAVED_CONSOLES {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn;
  EFI_HANDLE ConsoleInHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr;
  EFI_HANDLE StandardErrorHandle;
};

// Set by " <a " for the text input over a file, which then reads one byte
// per character.
extern BOOLEAN gAsciiInputRedirected;

// Finds the redirection tokens of CmdLine, ends CmdLine before the first of
// them, opens the targets and makes them the standard files of
// ShellParameters and the system table's consoles. UndoRedirections must
// follow, also after a failure.
EFI_STATUS ApplyRedirections(IN EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters, IN OUT CHAR16 *CmdLine,
                             OUT SHELL_FILE_HANDLE *OldStdIn, OUT SHELL_FILE_HANDLE *OldStdOut,
                             OUT SHELL_FILE_HANDLE *OldStdErr, OUT SAVED_CONSOLES *SavedConsoles);

// Closes what ApplyRedirections opened and puts the saved handles back.
EFI_STATUS UndoRedirections(IN EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters, IN SHELL_FILE_HANDLE *OldStdIn,
                            IN SHELL_FILE_HANDLE *OldStdOut, IN SHELL_FILE_HANDLE *OldStdErr,
                            IN SAVED_CONSOLES *SavedConsoles);

// EFI_SUCCESS when the file starts with the UCS-2 tag 0xFEFF,
// EFI_BUFFER_TOO_SMALL when it does not, else the open error.
EFI_STATUS HasUnicodeTag(IN CONST CHAR16 *FileName);

// Writes the UCS-2 tag 0xFEFF.
EFI_STATUS WriteUnicodeTag(IN SHELL_FILE_HANDLE FileHandle);

// Blanks the text between double quotes (the quotes stay), so that tokens
// inside quotes are not found.
EFI_STATUS BlankQuotedText(IN OUT CHAR16 *Line);

// Terminate the target name at Text in place and return it; NULL when it is
// empty.
CHAR16 *ReadRedirectFileName(IN CHAR16 *Text);
CHAR16 *ReadRedirectVariableName(IN CHAR16 *Text);

// Recomputes the table header's CRC32.
VOID RefreshSystemTableCrc(IN OUT EFI_TABLE_HEADER *Header);

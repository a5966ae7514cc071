// Pipes: the left command's output goes into a memory file that becomes the
// standard input of the rest of the line.
#pragma once

#include "Shell.h"

// TRUE when CmdLine holds a '|' outside double quotes and not escaped.
BOOLEAN HasUnquotedPipe(IN CONST CHAR16 *CmdLine);

// Checks every segment and runs the pipe line.
EFI_STATUS RunPipelineLine(IN CONST CHAR16 *CmdLine);

EFI_STATUS CheckPipeline(IN CONST CHAR16 *CmdLine);
EFI_STATUS CheckPipeSegment(IN CONST CHAR16 *CmdLine);

// StdOut must be NULL and CmdLine must hold '|'.
EFI_STATUS RunPipeline(IN CONST CHAR16 *CmdLine, IN SHELL_FILE_HANDLE StdIn, IN SHELL_FILE_HANDLE StdOut);

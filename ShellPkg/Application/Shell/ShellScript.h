// Running script files: reading their lines into a script record and
// running the record's current line until the script ends.
#pragma once

#include "Shell.h"

// Runs the script at ScriptPath with the arguments of CmdLine; FileHandle,
// when given, is the script already open.
EFI_STATUS StartScriptByPath(IN CONST CHAR16 *ScriptPath, IN SHELL_FILE_HANDLE FileHandle OPTIONAL,
                             IN CONST CHAR16 *CmdLine, IN EFI_SHELL_PARAMETERS_PROTOCOL *ParamProtocol);

// Runs the open script file FileHandle under the name Name.
EFI_STATUS InterpretScript(IN SHELL_FILE_HANDLE FileHandle, IN CONST CHAR16 *Name);

// Running one command line: the comment cut, the preparation, the pipe
// hand-off, the classification of the first word, the run under
// redirection, and the "lasterror" record of its result.
#pragma once

#include "Shell.h"

// The class of a command word.
enum COMMAND_KIND {
  CommandKindInternal = 0,     // a registered or dynamic command
  CommandKindScript = 1,       // a file found whose name ends in ".NSH"
  CommandKindApplication = 2,  // any other file found
  CommandKindMapChange = 3,    // a file-system name such as fs0:
  CommandKindUnknown = 4,
};

// Runs CmdLine (left unchanged); CommandStatus, when given, receives the
// command's status when the run sets one.
EFI_STATUS ExecuteCommandLine(IN CONST CHAR16 *CmdLine, OUT EFI_STATUS *CommandStatus OPTIONAL);
EFI_STATUS ExecuteLine(IN CONST CHAR16 *CmdLine);

COMMAND_KIND ClassifyCommandWord(IN CONST CHAR16 *Word);

EFI_STATUS DispatchWithRedirection(IN COMMAND_KIND Kind, IN CHAR16 *CmdLine, IN CONST CHAR16 *Word,
                                   IN EFI_SHELL_PARAMETERS_PROTOCOL *ParamProtocol,
                                   OUT EFI_STATUS *CommandStatus OPTIONAL);
EFI_STATUS DispatchByKind(IN COMMAND_KIND Kind, IN CHAR16 *CmdLine, IN CONST CHAR16 *Word,
                          IN EFI_SHELL_PARAMETERS_PROTOCOL *ParamProtocol, OUT EFI_STATUS *CommandStatus OPTIONAL);
EFI_STATUS RunBuiltInCommand(IN CONST CHAR16 *CmdLine, IN CONST CHAR16 *Word,
                             IN EFI_SHELL_PARAMETERS_PROTOCOL *ParamProtocol, OUT EFI_STATUS *CommandStatus OPTIONAL);

// Word ends in ':' and holds no blank.
EFI_STATUS SwitchCurrentMap(IN CONST CHAR16 *Word);

// Records a SHELL_STATUS as the text of "lasterror".
EFI_STATUS StoreLastError(IN UINT32 Status);

BOOLEAN IsScriptControlWord(IN CONST CHAR16 *Word);
BOOLEAN IsSameWordNoCase(IN CONST CHAR16 *A, IN CONST CHAR16 *B);

// How much of the preparation a line still needs. A pipe's segments come
// from a line that was prepared as a whole: the first runs as it is, each
// later one has only its own leading alias left to replace, so no segment's
// variables are expanded twice.
enum class LINE_PREPARATION { Full, LeadingAliasOnly, None };

// ExecuteCommandLine with the preparation chosen by the caller.
EFI_STATUS ExecuteLineAs(IN CONST CHAR16 *CmdLine, OUT EFI_STATUS *CommandStatus OPTIONAL,
                         IN LINE_PREPARATION Preparation);

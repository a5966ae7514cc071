// Shared declarations of the level-1 command library: its string package,
// the script-line walker the flow commands share and every command handler.
#pragma once

#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

#include "UefiShellLevel1CommandsLibStrDefs.h"

// The package list of the library's strings; NULL until the constructor ran.
extern EFI_HII_HANDLE gLevel1HiiHandle;

EFI_STATUS EFIAPI UefiShellLevel1CommandsLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI UefiShellLevel1CommandsLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// The man-file name given with every registration.
CONST CHAR16 *EFIAPI ShellCommandGetManFileNameLevel1(VOID);

// The list step of a walk: GetNextNode or GetPreviousNode.
typedef LIST_ENTRY *(EFIAPI *LIST_MANIP_FUNC)(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node);

// Tests one line of the walk; on a match (and unless FindOnly) makes it, or
// the line after it in the walk's direction, the script's current line.
BOOLEAN ShellScriptLineIsTag(IN CONST LIST_MANIP_FUNC Function, IN CONST CHAR16 *DecrementerTag,
                             IN CONST CHAR16 *IncrementerTag, IN CONST CHAR16 *Label OPTIONAL,
                             IN SCRIPT_FILE *ScriptFile, IN CONST BOOLEAN MovePast, IN CONST BOOLEAN FindOnly,
                             IN CONST SCRIPT_COMMAND_LINE *CommandNode, IN OUT UINTN *TargetCount);

// Finds the tag that closes the current block (Label NULL) or the label,
// never testing the current line itself.
BOOLEAN ShellScriptMoveToTag(IN CONST LIST_MANIP_FUNC Function, IN CONST CHAR16 *DecrementerTag,
                             IN CONST CHAR16 *IncrementerTag, IN CONST CHAR16 *Label OPTIONAL,
                             IN SCRIPT_FILE *ScriptFile, IN CONST BOOLEAN MovePast, IN CONST BOOLEAN FindOnly,
                             IN CONST BOOLEAN WrapAroundScript);

// TRUE when the two texts are equal without regard to case.
BOOLEAN Level1WordIs(IN CONST CHAR16 *Word, IN CONST CHAR16 *Expected);

// The number of the line being run, 0 when there is none.
INT32 Level1CurrentLineNumber(IN CONST SCRIPT_FILE *Script);

// The level-1 commands.
SHELL_STATUS EFIAPI ShellCommandRunStall(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunFor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunEndFor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunGoto(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunIf(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunElse(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunEndIf(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunShift(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunExit(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// The handler frame: both libraries set up, a failure there is a bug.
inline VOID Level1InitializeLibraries(VOID) {
  EFI_STATUS Status = ShellLibInitialize();
  ASSERT_EFI_ERROR(Status);
  Status = ShellCommandInitialize();
  ASSERT_EFI_ERROR(Status);
  (VOID) Status;
}

// TRUE while a script runs; otherwise prints the not-in-a-script message
// naming CommandName, and the command answers SHELL_UNSUPPORTED.
BOOLEAN Level1ScriptIsRunning(IN CONST CHAR16 *CommandName);

// The argument table of a command without flags.
inline constexpr SHELL_OPTION_ROW kLevel1NoOptions[] = {{NULL, OptionKindEnd}};

// Parses the running command's arguments against Options. FALSE when the
// command must stop and answer *Result: an undeclared flag (after the
// unknown-flag message naming CommandName) is SHELL_INVALID_PARAMETER, any
// other failure SHELL_SUCCESS. *Package is set on success, for
// ShellParamFreePackage.
BOOLEAN Level1ParseArguments(IN CONST CHAR16 *CommandName, IN CONST SHELL_OPTION_ROW *Options, OUT LIST_ENTRY **Package,
                             OUT SHELL_STATUS *Result);

// Helpers of if (If.cpp); the joiner and operator values are those of the
// condition reader.
BOOLEAN IfCompareOperands(IN CONST CHAR16 *Compare1, IN CONST CHAR16 *Compare2, IN UINT32 Operator,
                          IN BOOLEAN CaseInsensitive, IN BOOLEAN ForceStringCompare);
BOOLEAN IfProfileListed(IN CONST CHAR16 *Name);
BOOLEAN IfFindClauseEnd(IN UINTN StartIndex, OUT UINTN *EndParameterNumber, OUT UINT32 *EndTag);
EFI_STATUS IfEvaluateClause(IN OUT BOOLEAN *Verdict, IN UINTN StartParameterNumber, IN UINTN EndParameterNumber,
                            IN UINT32 OperatorToUse, IN BOOLEAN CaseInsensitive, IN BOOLEAN ForceStringCompare);
BOOLEAN IfSkipToElseOrEndif(IN SCRIPT_FILE *ScriptFile);
EFI_STATUS IfApplyResult(IN BOOLEAN Verdict);

// Helpers of for (For.cpp): the loop variables on a script's substitution
// list, and the numbers of a counted loop.
EFI_STATUS ForSetLoopVariable(IN CONST CHAR16 *VariableName, IN CONST CHAR16 *Value, IN LIST_ENTRY *List);
BOOLEAN ForIsLoopVariable(IN CONST CHAR16 *VariableName, IN CONST LIST_ENTRY *List);
BOOLEAN ForRemoveLoopVariable(IN CONST CHAR16 *VariableName, IN LIST_ENTRY *List);
BOOLEAN ForIsValidNumberText(IN CONST CHAR16 *Text);
UINTN ForParseNumber(IN CONST CHAR16 *Text);
// The words after "run" (Argv[3] on) joined by blanks, as the range was
// written, in a new pool string. A closing parenthesis before the last word
// is invalid; a failed append fails the whole text with out-of-resources,
// since a range missing a word would loop over numbers the script never
// asked for.
SHELL_STATUS ForJoinRangeWords(IN UINTN Argc, IN CHAR16 **Argv, OUT CHAR16 **Range);

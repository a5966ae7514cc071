// Set-up of the level-1 commands (string package and registrations), the
// handler frame the commands share, and the line walker that moves a running
// script to a block's closing tag or to a label. Blocks are found again from
// the script's lines on every move.
#include "UefiShellLevel1CommandsLib.h"

#include <Library/HiiLib.h>
#include <Library/PcdLib.h>

// Stays NULL when the support level is 0, so it also records whether there is a string package for
// the destructor to remove.
EFI_HII_HANDLE gLevel1HiiHandle = NULL;

namespace {

constexpr EFI_GUID kShellLevel1HiiGuid = {0xdec5daa4, 0x6781, 0x4820, {0x9c, 0x63, 0xa7, 0xb0, 0xe4, 0xf1, 0xdb, 0x31}};

// Registered in this order; only exit's status may become "lasterror".
constexpr SHELL_COMMAND_ROW kCommands[] = {
    {u"stall", ShellCommandRunStall, STR_GET_HELP_STALL, FALSE},
    {u"for", ShellCommandRunFor, STR_GET_HELP_FOR, FALSE},
    {u"goto", ShellCommandRunGoto, STR_GET_HELP_GOTO, FALSE},
    {u"if", ShellCommandRunIf, STR_GET_HELP_IF, FALSE},
    {u"shift", ShellCommandRunShift, STR_GET_HELP_SHIFT, FALSE},
    {u"exit", ShellCommandRunExit, STR_GET_HELP_EXIT, TRUE},
    {u"else", ShellCommandRunElse, STR_GET_HELP_ELSE, FALSE},
    {u"endif", ShellCommandRunEndIf, STR_GET_HELP_ENDIF, FALSE},
    {u"endfor", ShellCommandRunEndFor, STR_GET_HELP_ENDFOR, FALSE},
};

}  // namespace

CONST CHAR16 *EFIAPI ShellCommandGetManFileNameLevel1(VOID) {
  return u"ShellCommands";
}

EFI_STATUS EFIAPI UefiShellLevel1CommandsLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  CONST UINT32 Level = PcdGet32(PcdShellSupportLevel);
  // At level 0 the library still loads with success but adds no strings and registers no commands.
  if (Level == 0) {
    return EFI_SUCCESS;
  }
  // The strings go in before the rows are registered because the registration is given this
  // handle; a failure here leaves no command registered.
  gLevel1HiiHandle = HiiAddPackages(&kShellLevel1HiiGuid, ImageHandle, UefiShellLevel1CommandsLibStrings, NULL);
  if (gLevel1HiiHandle == NULL) {
    return EFI_DEVICE_ERROR;
  }
  // Below level 3 the built-in help pages are not offered.
  ShellCommandRegisterRows(kCommands, ShellCommandGetManFileNameLevel1, 1, u"", gLevel1HiiHandle, Level > 2);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UefiShellLevel1CommandsLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (gLevel1HiiHandle != NULL) {
    HiiRemovePackages(gLevel1HiiHandle);
    // Cleared so that a second call finds nothing left to remove.
    gLevel1HiiHandle = NULL;
  }
  return EFI_SUCCESS;
}

// StriColl answers 0 for equal texts. The casts only drop const to fit the protocol's prototype.
BOOLEAN Level1WordIs(IN CONST CHAR16 *Word, IN CONST CHAR16 *Expected) {
  return gShellCollation->StriColl(gShellCollation, (CHAR16 *)Word, (CHAR16 *)Expected) == 0;
}

BOOLEAN Level1ScriptIsRunning(IN CONST CHAR16 *CommandName) {
  if (gShellProtocol->BatchIsActive()) {
    return TRUE;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_NO_SCRIPT, gLevel1HiiHandle, CommandName);
  return FALSE;
}

BOOLEAN Level1ParseArguments(IN CONST CHAR16 *CommandName, IN CONST SHELL_OPTION_ROW *Options, OUT LIST_ENTRY **Package,
                             OUT SHELL_STATUS *Result) {
  CHAR16 *Problem = NULL;
  EFI_STATUS Status = ShellParamParse(Options, Package, &Problem, TRUE, FALSE);
  if (!EFI_ERROR(Status)) {
    return TRUE;
  }
  *Result = SHELL_SUCCESS;
  if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PROBLEM, gLevel1HiiHandle, CommandName, Problem);
    *Result = SHELL_INVALID_PARAMETER;
  }
  // Problem is released on failures that print nothing as well, and only after the message has
  // used it.
  if (Problem != NULL) {
    FreePool(Problem);
  }
  return FALSE;
}

INT32 Level1CurrentLineNumber(IN CONST SCRIPT_FILE *Script) {
  // A move past the last line leaves CurrentCommand on the list head, which is no command line.
  // Comparing the links catches that before Line is read from memory that holds none.
  if (Script == NULL || Script->CurrentCommand == NULL || &Script->CurrentCommand->Link == &Script->CommandList) {
    return 0;
  }
  return (INT32)Script->CurrentCommand->Line;
}

// Compares the line's first word with both tags, updates the caller's nesting count and reports a
// match only at count 0. The count must be carried from line to line, so the lines have to be
// passed in walking order.
BOOLEAN ShellScriptLineIsTag(IN CONST LIST_MANIP_FUNC Function, IN CONST CHAR16 *DecrementerTag,
                             IN CONST CHAR16 *IncrementerTag, IN CONST CHAR16 *Label OPTIONAL,
                             IN SCRIPT_FILE *ScriptFile, IN CONST BOOLEAN MovePast, IN CONST BOOLEAN FindOnly,
                             IN CONST SCRIPT_COMMAND_LINE *CommandNode, IN OUT UINTN *TargetCount) {
  // A line without text cannot be a tag and leaves the count as it was.
  if (CommandNode->Cl == NULL) {
    return FALSE;
  }
  // The word is cut out by writing a terminator, so this works on a copy; the script's own line
  // must stay whole because later moves read it again.
  CHAR16 *Copy = (CHAR16 *)AllocateCopyPool(StrSize(CommandNode->Cl), CommandNode->Cl);
  if (Copy == NULL) {
    return FALSE;
  }
  CHAR16 *Word = Copy;
  // Indented tags count too: "  endif x" is reduced to "endif" here and by the cut at the next
  // space.
  while (*Word == L' ' || *Word == L'\t') {
    Word++;
  }
  CHAR16 *Space = StrStr(Word, u" ");
  if (Space != NULL) {
    *Space = L'\0';
  }

  // With "if" raising and "endif" lowering, a count of 1 goes to 2 at an inner "if", to 1 at its
  // "endif" and to 0 at the outer "endif", which is the match. The test for a count above 0 keeps
  // the unsigned counter from wrapping at a stray closing tag.
  if (Level1WordIs(Word, IncrementerTag)) {
    (*TargetCount)++;
  } else if (Level1WordIs(Word, DecrementerTag) && *TargetCount > 0) {
    (*TargetCount)--;
  }

  // A label is compared with the whole first word, so it must be spelled as on the line, any
  // leading colon included. While the walk is inside a nested block the count is above 0 and
  // labels there are passed over.
  BOOLEAN Found = *TargetCount == 0 && (Label == NULL || Level1WordIs(Word, Label));
  if (Found && !FindOnly) {
    // Stepping past the last line in the walk's direction yields the list head cast to a command
    // line. Users of CurrentCommand must compare it with the head before reading its fields. The
    // casts rely on Link being the first member.
    ScriptFile->CurrentCommand = MovePast
                                     ? (SCRIPT_COMMAND_LINE *)Function(&ScriptFile->CommandList, &CommandNode->Link)
                                     : (SCRIPT_COMMAND_LINE *)CommandNode;
  }
  FreePool(Copy);
  return Found;
}

// Walks from the line beside the current one to the end of the list, then optionally wraps to the
// script's start. When it returns FALSE, CurrentCommand is unchanged.
BOOLEAN ShellScriptMoveToTag(IN CONST LIST_MANIP_FUNC Function, IN CONST CHAR16 *DecrementerTag,
                             IN CONST CHAR16 *IncrementerTag, IN CONST CHAR16 *Label OPTIONAL,
                             IN SCRIPT_FILE *ScriptFile, IN CONST BOOLEAN MovePast, IN CONST BOOLEAN FindOnly,
                             IN CONST BOOLEAN WrapAroundScript) {
  if (ScriptFile == NULL || ScriptFile->CurrentCommand == NULL) {
    return FALSE;
  }
  // Without a label the current line's own block counts as open, so its closing tag brings 1 down
  // to 0. A label search starts outside any block.
  UINTN TargetCount = Label == NULL ? 1 : 0;
  LIST_ENTRY *Head = &ScriptFile->CommandList;
  CONST SCRIPT_COMMAND_LINE *Start = ScriptFile->CurrentCommand;
  if (&Start->Link == Head) {
    return FALSE;
  }
  // In a backward walk the tags swap roles: the opening tag must be passed as the decrementer.
  for (LIST_ENTRY *Node = Function(Head, &Start->Link); Node != Head; Node = Function(Head, Node)) {
    if (ShellScriptLineIsTag(Function, DecrementerTag, IncrementerTag, Label, ScriptFile, MovePast, FindOnly,
                             (SCRIPT_COMMAND_LINE *)Node, &TargetCount)) {
      return TRUE;
    }
  }
  if (WrapAroundScript) {
    // The counter carries over: a block left open below stays open here.
    for (LIST_ENTRY *Node = GetFirstNode(Head); Node != Head && Node != &Start->Link; Node = Function(Head, Node)) {
      if (ShellScriptLineIsTag(Function, DecrementerTag, IncrementerTag, Label, ScriptFile, MovePast, FindOnly,
                               (SCRIPT_COMMAND_LINE *)Node, &TargetCount)) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

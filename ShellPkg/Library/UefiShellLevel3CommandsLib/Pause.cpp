// pause: holds a running script until a key is pressed; "q" ends the
// script.
#include "UefiShellLevel3CommandsLib.h"

namespace {

constexpr SHELL_OPTION_ROW kPauseOptions[] = {{u"-q", OptionFlag}, {NULL, OptionKindEnd}};

SHELL_STATUS RunPause(LIST_ENTRY *Package) {
  if (Level3ArgumentCount(Package) > 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gShellLevel3HiiHandle, u"pause");
    return SHELL_INVALID_PARAMETER;
  }
  VOID *Response = NULL;
  EFI_STATUS Status;
  // With -q no prompt text is passed; the wait for an answer is the same.
  if (ShellParamHasFlag(Package, u"-q")) {
    Status = ShellAskUser(PromptQuitContinue, NULL, &Response);
  } else {
    Status = ShellAskUserHii(PromptQuitContinue, STR_PAUSE_PROMPT, gShellLevel3HiiHandle, &Response);
  }
  SHELL_STATUS ShellStatus = SHELL_SUCCESS;
  // A failed prompt and a missing answer count as quitting, so the script does not run on
  // unconfirmed. The NULL test must stand before the read of the answer.
  if (EFI_ERROR(Status) || Response == NULL || *static_cast<UINT32 *>(Response) == AnswerQuit) {
    // Only the script that paused ends; its caller goes on.
    ShellCommandRequestExit(TRUE, 0);
    ShellStatus = SHELL_ABORTED;
  }
  // The answer buffer is freed here on both outcomes, after its last use.
  if (Response != NULL) {
    FreePool(Response);
  }
  return ShellStatus;
}

}  // namespace

SHELL_STATUS EFIAPI ShellCommandRunPause(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Level3InitializeLibraries();
  // The script test precedes the argument parse, so "pause x" outside a script reports the missing
  // script and not the extra argument.
  if (!gShellProtocol->BatchIsActive()) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_SCRIPT, gShellLevel3HiiHandle, u"pause");
    return SHELL_UNSUPPORTED;
  }
  return Level3RunWithArguments(u"pause", kPauseOptions, RunPause);
}

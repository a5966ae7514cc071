// The echo switch and the pending exit request.
#include "UefiShellCommandLibInternal.h"

BOOLEAN EFIAPI ShellCommandEchoIsOn(VOID) {
  return mEchoState;
}

VOID EFIAPI ShellCommandSetEcho(IN BOOLEAN OnOff) {
  mEchoState = OnOff;
}

// A toggle, not a set: the script runner calls it a second time to clear
// a script-only request it has handled.
VOID EFIAPI ShellCommandRequestExit(IN BOOLEAN ScriptOnly, IN CONST UINT64 ErrorCode) {
  mExitRequested = (BOOLEAN)!mExitRequested;
  mExitScript = mExitRequested ? ScriptOnly : FALSE;
  mExitCode = ErrorCode;
}

BOOLEAN EFIAPI ShellCommandExitRequested(VOID) {
  return mExitRequested;
}

UINT64 EFIAPI ShellCommandExitCode(VOID) {
  return mExitCode;
}

BOOLEAN EFIAPI ShellCommandGetScriptExit(VOID) {
  return mExitScript;
}

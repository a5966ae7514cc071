// Environment, current directory, page break and break request, through the
// shell protocol or, without one, the older shell environment.
#include "UefiShellLibInternal.h"

#include <Library/UefiBootServicesTableLib.h>

// Reads and sets shell variables, gives the current directory, switches page breaks and polls for
// a user break. Each call tests gShellProtocol first and falls back to mEfiShellEnvironment2, so
// one of these must be set up before a call can have an effect. With neither, the getters return
// NULL, the break test returns FALSE and the page break switch does nothing.
CONST CHAR16 *EFIAPI ShellGetEnvValue(IN CONST CHAR16 *EnvKey) {
  if (gShellProtocol != NULL) {
    return gShellProtocol->GetEnv(EnvKey);
  }
  if (mEfiShellEnvironment2 != NULL) {
    return mEfiShellEnvironment2->GetEnv(const_cast<CHAR16 *>(EnvKey));
  }
  return NULL;
}

// Setting works through the shell protocol alone. With just the older environment the result is
// EFI_UNSUPPORTED, although ShellGetEnvValue can still read variables there.
EFI_STATUS EFIAPI ShellSetEnvValue(IN CONST CHAR16 *EnvKey, IN CONST CHAR16 *EnvVal, IN BOOLEAN Volatile) {
  if (gShellProtocol != NULL) {
    return gShellProtocol->SetEnv(EnvKey, EnvVal, Volatile);
  }
  return EFI_UNSUPPORTED;
}

CONST CHAR16 *EFIAPI ShellGetCwd(IN CONST CHAR16 *DeviceName OPTIONAL) {
  if (gShellProtocol != NULL) {
    return gShellProtocol->GetCurDir(DeviceName);
  }
  if (mEfiShellEnvironment2 != NULL) {
    return mEfiShellEnvironment2->CurDir(const_cast<CHAR16 *>(DeviceName));
  }
  return NULL;
}

VOID EFIAPI ShellSwitchPageBreak(IN BOOLEAN Enable) {
  if (gShellProtocol != NULL) {
    if (Enable) {
      gShellProtocol->EnablePageBreak();
    } else {
      gShellProtocol->DisablePageBreak();
    }
    return;
  }
  if (mEfiShellEnvironment2 != NULL) {
    if (Enable) {
      mEfiShellEnvironment2->EnablePageBreak(1, FALSE);
    } else {
      mEfiShellEnvironment2->DisablePageBreak();
    }
  }
}

BOOLEAN EFIAPI ShellCheckExecutionBreak(VOID) {
  if (gShellProtocol != NULL) {
    // Checking a signalled plain event clears it, so each Ctrl-C counts once.
    return gBS->CheckEvent(gShellProtocol->ExecutionBreak) == EFI_SUCCESS ? TRUE : FALSE;
  }
  if (mEfiShellEnvironment2 != NULL) {
    return mEfiShellEnvironment2->GetExecutionBreak();
  }
  return FALSE;
}

// Whether a running program has taken Ctrl-S for itself (the editors use
// it to save), so that the shell does not halt output on it meanwhile.
#include "UefiShellCommandLibInternal.h"

namespace {

BOOLEAN mHaltKeyOwned = FALSE;

}  // namespace

VOID EFIAPI ShellCommandSetHaltKeyOwned(IN BOOLEAN Owned) {
  mHaltKeyOwned = Owned;
}

BOOLEAN EFIAPI ShellCommandHaltKeyOwned(VOID) {
  return mHaltKeyOwned;
}

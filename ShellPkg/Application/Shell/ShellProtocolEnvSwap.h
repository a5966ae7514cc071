// Running a command line or an image in a caller-given set of shell
// variables, and putting the shell's own set back afterwards.
//
// The swap never deletes or rewrites a non-volatile variable the shell had:
// only volatile variables are taken out of the store while the environment
// is in force (they would not outlive a reset anyway), so the persistent
// ones are intact whatever happens in between. A given variable that
// shares its name with a persistent one lives only in this shell's
// in-memory list for that time.
#pragma once

#include <Uefi.h>

struct SHELL_ENVIRONMENT_SWAP {
  LIST_ENTRY Saved;  // of ENV_VAR_NODE: every shell variable before the swap
  BOOLEAN Active;
};

// Saves the shell's variables into Swap and puts Environment (a
// NULL-terminated array of "name=value" strings) in force. On failure
// nothing has changed and Swap is not active.
EFI_STATUS SwapInEnvironment(IN CONST CHAR16 **Environment, OUT SHELL_ENVIRONMENT_SWAP *Swap);

// Puts the saved variables back exactly as they were and drops whatever the
// environment or the program added; nothing for a swap that is not active.
VOID SwapOutEnvironment(IN OUT SHELL_ENVIRONMENT_SWAP *Swap);

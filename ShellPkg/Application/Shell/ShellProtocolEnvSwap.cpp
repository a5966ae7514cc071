// The environment swap around Execute and started images.
#include "ShellProtocolEnvSwap.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "ShellEnvVar.h"

namespace {

CONST UINT32 kVolatileAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;

// Stores the text without its terminator: "abc" takes 6 bytes, not 8.
EFI_STATUS StoreValue(CONST CHAR16 *Key, UINT32 Attributes, CONST CHAR16 *Value) {
  return gRT->SetVariable((CHAR16 *)Key, &SHELL_VARIABLE_GUID, Attributes, StrLen(Value) * sizeof(CHAR16),
                          (VOID *)Value);
}

// A persistent variable left exactly as it was saved is not touched again.
BOOLEAN IsUnchangedPersistent(CONST ENV_VAR_NODE *Now, CONST ENV_VAR_NODE *Saved) {
  // A node missing on either side counts as changed, and so does a variable that is volatile on
  // either side.
  return Now != NULL && Saved != NULL && IsPersistentShellVariable(Now) && IsPersistentShellVariable(Saved) &&
         StrCmp(Now->Val, Saved->Val) == 0;
}

}  // namespace

// The order matters: check the input, save the variables, clear the volatile ones, then add the
// new ones. Until the save has succeeded nothing in the store has been touched, so early returns
// need no undoing.
EFI_STATUS SwapInEnvironment(IN CONST CHAR16 **Environment, OUT SHELL_ENVIRONMENT_SWAP *Swap) {
  if (Environment == NULL || Swap == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  Swap->Active = FALSE;
  InitializeListHead(&Swap->Saved);
  for (CONST CHAR16 **Pair = Environment; *Pair != NULL; Pair++) {
    if (StrStr(*Pair, u"=") == NULL) {
      return EFI_INVALID_PARAMETER;
    }
  }
  EFI_STATUS Status = LoadShellVariableList(&Swap->Saved);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // Walks the saved copy, so deleting from the store does not disturb the loop, and the nodes
  // remain for the way back.
  for (LIST_ENTRY *Link = GetFirstNode(&Swap->Saved); !IsListHead(&Swap->Saved, Link);
       Link = GetNextNode(&Swap->Saved, Link)) {
    ENV_VAR_NODE *Node = (ENV_VAR_NODE *)Link;
    if (!IsPersistentShellVariable(Node)) {
      DeleteShellVariableFromStore(Node->Key);
    }
  }
  DropShellVariableList();
  // Set before the first pair is added, because SwapOutEnvironment ignores an inactive swap and
  // could not undo a failure in the loop below.
  Swap->Active = TRUE;

  Status = EFI_SUCCESS;
  for (CONST CHAR16 **Pair = Environment; *Pair != NULL; Pair++) {
    // The first "=" splits the pair: "a=b=c" gives the name "a" and the value "b=c".
    CONST CHAR16 *Equals = StrStr(*Pair, u"=");
    CONST CHAR16 *Value = Equals + 1;
    if (*Value == 0) {
      continue;  // an empty value names no variable
    }
    UINTN KeyLength = (UINTN)(Equals - *Pair);
    CHAR16 *Key = (CHAR16 *)AllocateZeroPool((KeyLength + 1) * sizeof(CHAR16));
    if (Key == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    CopyMem(Key, *Pair, KeyLength * sizeof(CHAR16));
    // A name that is persistent in the saved set skips the store write and goes only into the
    // in-memory list, which leaves the stored value alone.
    ENV_VAR_NODE *Persistent = FindShellVariableNode(&Swap->Saved, Key);
    if (Persistent == NULL || !IsPersistentShellVariable(Persistent)) {
      StoreValue(Key, kVolatileAttributes, Value);
    }
    EFI_STATUS Added = AddOrUpdateShellVariable(Key, Value, StrSize(Value), kVolatileAttributes);
    FreePool(Key);
    if (EFI_ERROR(Added)) {
      Status = Added;
      break;
    }
  }
  if (EFI_ERROR(Status)) {
    SwapOutEnvironment(Swap);
  }
  return Status;
}

// Deletes first and writes back second. If a program changed a persistent "p" from "1" to "2", the
// "2" is deleted and "p" is then written again with its saved value. Deleting first also matters
// when the attributes differ, as the store does not change those in place.
VOID SwapOutEnvironment(IN OUT SHELL_ENVIRONMENT_SWAP *Swap) {
  if (Swap == NULL || !Swap->Active) {
    return;
  }
  LIST_ENTRY Now;
  InitializeListHead(&Now);
  if (EFI_ERROR(LoadShellVariableList(&Now))) {
    // Without a listing only the saved variables can be written back.
    InitializeListHead(&Now);
  }
  for (LIST_ENTRY *Link = GetFirstNode(&Now); !IsListHead(&Now, Link); Link = GetNextNode(&Now, Link)) {
    ENV_VAR_NODE *Node = (ENV_VAR_NODE *)Link;
    if (!IsUnchangedPersistent(Node, FindShellVariableNode(&Swap->Saved, Node->Key))) {
      DeleteShellVariableFromStore(Node->Key);
    }
  }
  for (LIST_ENTRY *Link = GetFirstNode(&Swap->Saved); !IsListHead(&Swap->Saved, Link);
       Link = GetNextNode(&Swap->Saved, Link)) {
    ENV_VAR_NODE *Node = (ENV_VAR_NODE *)Link;
    // Nothing is written for an empty value, since a variable without data does not exist in the
    // store.
    if (IsUnchangedPersistent(FindShellVariableNode(&Now, Node->Key), Node) || Node->Val[0] == 0) {
      continue;
    }
    EFI_STATUS Status = WriteShellVariableToStore(Node);
    ASSERT_EFI_ERROR(Status);
    (VOID) Status;
  }
  // Both loops look names up in the other list, so neither list can be freed before this point.
  FreeShellVariableList(&Now);
  FreeShellVariableList(&Swap->Saved);
  Swap->Active = FALSE;
  // The in-memory list still holds the swapped-in values and must be rebuilt from the restored
  // store.
  DropShellVariableList();
  EFI_STATUS Status = InitShellVariableList();
  ASSERT_EFI_ERROR(Status);
  (VOID) Status;
}

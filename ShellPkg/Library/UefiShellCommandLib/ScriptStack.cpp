// The stack of running scripts; the first node is the innermost script.
#include "UefiShellCommandLibInternal.h"

#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>

// The script stays on the stack and belongs to it; a pop makes this pointer invalid.
SCRIPT_FILE *EFIAPI ShellCommandTopScript(VOID) {
  if (IsListEmpty(&mScriptList)) {
    return NULL;
  }
  return (SCRIPT_FILE *)((BUFFER_LIST_ENTRY *)GetFirstNode(&mScriptList))->Buffer;
}

// A script pushes and NULL pops; both return the script then on top. A pushed script belongs to
// the stack, which frees it on the pop. NULL from a push means that memory ran out and the caller
// still owns the script. NULL from a pop means that the stack is now empty.
SCRIPT_FILE *EFIAPI ShellCommandPushPopScript(IN CONST SCRIPT_FILE *Script OPTIONAL) {
  if (Script == NULL) {
    if (IsListEmpty(&mScriptList)) {
      return NULL;
    }
    BUFFER_LIST_ENTRY *Top = (BUFFER_LIST_ENTRY *)GetFirstNode(&mScriptList);
    RemoveListNode(&Top->Link);
    ShellCommandDiscardScript((SCRIPT_FILE *)Top->Buffer);
    FreePool(Top);
  } else {
    BUFFER_LIST_ENTRY *Entry = (BUFFER_LIST_ENTRY *)AllocateZeroPool(sizeof(BUFFER_LIST_ENTRY));
    if (Entry == NULL) {
      return NULL;
    }
    Entry->Buffer = (VOID *)Script;
    InsertNodeAtHead(&mScriptList, &Entry->Link);
  }
  return ShellCommandTopScript();
}

// Frees the script with all it holds, so it must already be off the stack.
VOID EFIAPI ShellCommandDiscardScript(IN SCRIPT_FILE *Script OPTIONAL) {
  if (Script == NULL) {
    return;
  }
  if (Script->Argv != NULL) {
    for (UINTN Index = 0; Index < Script->Argc; Index++) {
      // Argument slots may be unset, and Argc counts those too.
      if (Script->Argv[Index] != NULL) {
        FreePool(Script->Argv[Index]);
      }
    }
    FreePool(Script->Argv);
  }
  // A NULL ForwardLink marks a list head that was zeroed but never initialized; IsListEmpty must
  // not see such a head.
  while (Script->CommandList.ForwardLink != NULL && !IsListEmpty(&Script->CommandList)) {
    // CurrentCommand serves as the cursor here, so the line it pointed to before is freed with the
    // rest of the list.
    Script->CurrentCommand = (SCRIPT_COMMAND_LINE *)GetFirstNode(&Script->CommandList);
    RemoveListNode(&Script->CurrentCommand->Link);
    if (Script->CurrentCommand->Cl != NULL) {
      FreePool(Script->CurrentCommand->Cl);
    }
    if (Script->CurrentCommand->Data != NULL) {
      FreePool(Script->CurrentCommand->Data);
    }
    FreePool(Script->CurrentCommand);
  }
  Script->CurrentCommand = NULL;
  // Loop variables are normally removed by the loop that made them; a
  // script that ends inside a loop (an error, an exit) still holds some.
  while (Script->SubstituteList.ForwardLink != NULL && !IsListEmpty(&Script->SubstituteList)) {
    ALIAS_ENTRY *Variable = (ALIAS_ENTRY *)GetFirstNode(&Script->SubstituteList);
    RemoveListNode(&Variable->Link);
    if (Variable->CommandString != NULL) {
      FreePool(Variable->CommandString);
    }
    if (Variable->Alias != NULL) {
      FreePool(Variable->Alias);
    }
    FreePool(Variable);
  }
  if (Script->ScriptName != NULL) {
    FreePool(Script->ScriptName);
  }
  FreePool(Script);
}

// The shell's environment: shell variables as UEFI variables under their own
// GUID, mirrored in an in-memory list so that most reads stay off the store.
#pragma once

#include <Uefi.h>

#include <Library/BaseLib.h>

// The vendor GUID of every shell variable.
inline EFI_GUID SHELL_VARIABLE_GUID = {0x158def5a, 0xf656, 0x419c, {0xb0, 0x27, 0x7a, 0x31, 0x92, 0xc0, 0x79, 0xd2}};

// The vendor GUID of every alias; there is no in-memory copy of aliases.
inline EFI_GUID SHELL_ALIAS_GUID = {0x0053d9d6, 0x2659, 0x4599, {0xa2, 0x6b, 0xef, 0x45, 0x36, 0xe6, 0x31, 0xa9}};

// One entry of an environment list; it owns Key and Val.
struct ENV_VAR_NODE {
  LIST_ENTRY Link;
  CHAR16 *Key;
  CHAR16 *Val;  // terminated in memory
  UINT32 Atts;
};

// The in-memory mirror of every shell variable.
extern LIST_ENTRY mShellVariableList;

EFI_STATUS IsVolatileShellVariable(IN CONST CHAR16 *Name, OUT BOOLEAN *Volatile);
EFI_STATUS LoadShellVariableList(IN OUT LIST_ENTRY *ListHead);
EFI_STATUS FreeShellVariableList(IN LIST_ENTRY *ListHead);
EFI_STATUS ReplaceShellVariables(IN LIST_ENTRY *ListHead);
EFI_STATUS SetShellVariablesFromPairs(IN CONST CHAR16 **Environment);
EFI_STATUS FindShellVariable(IN CONST CHAR16 *Key, OUT CHAR16 **Value, OUT UINTN *ValueSize, OUT UINT32 *Atts OPTIONAL);
EFI_STATUS AddOrUpdateShellVariable(IN CONST CHAR16 *Key, IN CONST VOID *Value, IN UINTN ValueSize, IN UINT32 Atts);
EFI_STATUS RemoveShellVariable(IN CONST CHAR16 *Key);
EFI_STATUS InitShellVariableList(VOID);

// The entry of a list named Key (compared case-sensitively), or NULL.
ENV_VAR_NODE *FindShellVariableNode(IN LIST_ENTRY *ListHead, IN CONST CHAR16 *Key);
// TRUE for an entry of a non-volatile variable.
BOOLEAN IsPersistentShellVariable(IN CONST ENV_VAR_NODE *Node);
// Writes an entry to the variable store (volatile or not as its attributes
// say) or deletes a shell variable there; the mirror is left as it is.
EFI_STATUS WriteShellVariableToStore(IN CONST ENV_VAR_NODE *Node);
EFI_STATUS DeleteShellVariableFromStore(IN CONST CHAR16 *Name);
VOID DropShellVariableList(VOID);

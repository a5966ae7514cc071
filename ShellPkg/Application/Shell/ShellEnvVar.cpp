// Shell variables in the UEFI variable store and their in-memory mirror.
#include "ShellEnvVar.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

// Keeps shell variables in the UEFI variable store, under SHELL_VARIABLE_GUID, and mirrors them in
// this linked list so that lookups need no firmware call. InitShellVariableList must run before a
// lookup or edit, since those walk the list from its head. The find, add and remove functions
// touch only the list, and the write and delete functions only the store, so changing both takes a
// call to each. ReplaceShellVariables swaps the set in the store, then reloads the list if it was
// set up. A NULL ForwardLink, as the zeroed global starts out, marks a list not yet set up.
LIST_ENTRY mShellVariableList;

namespace {

constexpr UINTN kInitialNameSize = 128;
constexpr UINTN kInitialValueSize = 1024;

// At least doubles, so a run of slightly larger items does not reallocate each time: 128 with 130
// asked gives 256, with 300 asked gives 300.
UINTN GrownSize(UINTN Current, UINTN Asked) {
  return Asked > Current * 2 ? Asked : Current * 2;
}

// Accepts a half-built entry, so the error paths can call it before Key or Val is allocated. The
// entry must already be off its list.
VOID FreeNode(ENV_VAR_NODE *Node) {
  if (Node->Key != NULL) {
    FreePool(Node->Key);
  }
  if (Node->Val != NULL) {
    FreePool(Node->Val);
  }
  FreePool(Node);
}

// Reads one shell variable into a new entry; the value buffer grows as the
// store asks.
EFI_STATUS ReadEntry(IN CONST CHAR16 *Name, IN OUT UINTN *ValueSize, OUT ENV_VAR_NODE **Entry) {
  ENV_VAR_NODE *Node = (ENV_VAR_NODE *)AllocateZeroPool(sizeof(ENV_VAR_NODE));
  if (Node == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The extra character lies beyond the size offered to GetVariable, so it stays zero and ends the
  // string even when the value fills the buffer.
  Node->Val = (CHAR16 *)AllocateZeroPool(*ValueSize + sizeof(CHAR16));
  if (Node->Val == NULL) {
    FreeNode(Node);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN DataSize = *ValueSize;
  EFI_STATUS Status =
      gRT->GetVariable(const_cast<CHAR16 *>(Name), &SHELL_VARIABLE_GUID, &Node->Atts, &DataSize, Node->Val);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    // The larger size goes back through ValueSize, so the next variables of the same load start
    // with a buffer that has already proved big enough.
    UINTN NewSize = GrownSize(*ValueSize, DataSize);
    FreePool(Node->Val);
    Node->Val = (CHAR16 *)AllocateZeroPool(NewSize + sizeof(CHAR16));
    if (Node->Val == NULL) {
      FreeNode(Node);
      return EFI_OUT_OF_RESOURCES;
    }
    *ValueSize = NewSize;
    DataSize = NewSize;
    Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), &SHELL_VARIABLE_GUID, &Node->Atts, &DataSize, Node->Val);
  }
  if (EFI_ERROR(Status)) {
    FreeNode(Node);
    return Status;
  }
  // The stored value has no terminator; the buffer was zeroed past it.
  Node->Key = (CHAR16 *)AllocateCopyPool(StrSize(Name), Name);
  if (Node->Key == NULL) {
    FreeNode(Node);
    return EFI_OUT_OF_RESOURCES;
  }
  *Entry = Node;
  return EFI_SUCCESS;
}

}  // namespace

// Names are compared case-sensitively. The cast from link to entry requires Link to remain the
// first member of ENV_VAR_NODE.
ENV_VAR_NODE *FindShellVariableNode(IN LIST_ENTRY *ListHead, IN CONST CHAR16 *Key) {
  for (LIST_ENTRY *Link = GetFirstNode(ListHead); !IsListHead(ListHead, Link); Link = GetNextNode(ListHead, Link)) {
    ENV_VAR_NODE *Node = (ENV_VAR_NODE *)Link;
    if (StrCmp(Node->Key, Key) == 0) {
      return Node;
    }
  }
  return NULL;
}

EFI_STATUS DeleteShellVariableFromStore(IN CONST CHAR16 *Name) {
  // A SetVariable call with no attributes and a size of zero is how UEFI deletes a variable.
  return gRT->SetVariable(const_cast<CHAR16 *>(Name), &SHELL_VARIABLE_GUID, 0, 0, NULL);
}

EFI_STATUS WriteShellVariableToStore(IN CONST ENV_VAR_NODE *Node) {
  // Only the non-volatile bit is taken from the entry. Boot service access is added each time, and
  // other bits, such as runtime access, are not passed on.
  UINT32 Atts = (Node->Atts & EFI_VARIABLE_NON_VOLATILE) | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  // The value is stored without its terminator: "abc" takes 8 bytes in memory and 6 in the store.
  // An empty value would give size 0, which deletes the variable.
  return gRT->SetVariable(Node->Key, &SHELL_VARIABLE_GUID, Atts, StrSize(Node->Val) - sizeof(CHAR16), Node->Val);
}

BOOLEAN IsPersistentShellVariable(IN CONST ENV_VAR_NODE *Node) {
  return (Node->Atts & EFI_VARIABLE_NON_VOLATILE) != 0;
}

// A name missing from the store counts as volatile. On any returned error *Volatile is left
// untouched, so callers must check the status first.
EFI_STATUS IsVolatileShellVariable(IN CONST CHAR16 *Name, OUT BOOLEAN *Volatile) {
  ASSERT(Volatile != NULL);
  UINT32 Atts = 0;
  UINTN Size = 0;
  // The zero-size read only asks for the length; the read into a real buffer then has to succeed
  // before its attributes are used.
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), &SHELL_VARIABLE_GUID, &Atts, &Size, NULL);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    VOID *Buffer = AllocateZeroPool(Size);
    if (Buffer == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), &SHELL_VARIABLE_GUID, &Atts, &Size, Buffer);
    FreePool(Buffer);
  }
  if (Status == EFI_NOT_FOUND) {
    *Volatile = TRUE;
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Volatile = (Atts & EFI_VARIABLE_NON_VOLATILE) == 0;
  return EFI_SUCCESS;
}

// Appends to ListHead, which must already be initialized. On failure the whole list is emptied,
// including entries it held before the call.
EFI_STATUS LoadShellVariableList(IN OUT LIST_ENTRY *ListHead) {
  if (ListHead == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN NameBufferSize = kInitialNameSize;
  CHAR16 *Name = (CHAR16 *)AllocateZeroPool(NameBufferSize);
  if (Name == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN ValueSize = kInitialValueSize;
  EFI_STATUS Status = EFI_SUCCESS;
  while (!EFI_ERROR(Status)) {
    EFI_GUID Guid;
    UINTN NameSize = NameBufferSize;
    Status = gRT->GetNextVariableName(&NameSize, Name, &Guid);
    if (Status == EFI_NOT_FOUND) {
      Status = EFI_SUCCESS;
      break;
    }
    if (Status == EFI_BUFFER_TOO_SMALL) {
      UINTN NewSize = GrownSize(NameBufferSize, NameSize);
      // The old text has to survive the growth, because GetNextVariableName also reads Name as the
      // point to continue from.
      CHAR16 *Grown = (CHAR16 *)ReallocatePool(NameBufferSize, NewSize, Name);
      if (Grown == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      Name = Grown;
      NameBufferSize = NewSize;
      Status = EFI_SUCCESS;
      continue;
    }
    if (EFI_ERROR(Status)) {
      break;
    }
    // The enumeration returns the variables of every vendor GUID; only the shell's own belong in
    // the list.
    if (!CompareGuid(&Guid, &SHELL_VARIABLE_GUID)) {
      continue;
    }
    ENV_VAR_NODE *Entry = NULL;
    Status = ReadEntry(Name, &ValueSize, &Entry);
    if (!EFI_ERROR(Status)) {
      InsertNodeAtTail(ListHead, &Entry->Link);
    }
  }
  FreePool(Name);
  if (EFI_ERROR(Status)) {
    FreeShellVariableList(ListHead);
  }
  return Status;
}

EFI_STATUS FreeShellVariableList(IN LIST_ENTRY *ListHead) {
  ASSERT(ListHead != NULL);
  if (ListHead == NULL) {
    return EFI_SUCCESS;
  }
  while (!IsListEmpty(ListHead)) {
    ENV_VAR_NODE *Node = (ENV_VAR_NODE *)GetFirstNode(ListHead);
    // Unlinking comes before freeing because it reads the entry's own links. The head ends up
    // empty but still initialized, and it stays the caller's.
    RemoveListNode(&Node->Link);
    FreeNode(Node);
  }
  return EFI_SUCCESS;
}

// Swapping an environment in and out around Execute must never cost the
// user a persistent variable: volatile shell variables are replaced by the
// list, while a non-volatile one stays in the store and is only overwritten
// in place by a non-volatile entry of the same name. A volatile entry
// cannot share a name with a persistent variable without deleting it, so
// there the persistent value stays.
EFI_STATUS ReplaceShellVariables(IN LIST_ENTRY *ListHead) {
  LIST_ENTRY Current;
  InitializeListHead(&Current);
  EFI_STATUS Status = LoadShellVariableList(&Current);
  ASSERT_EFI_ERROR(Status);
  for (LIST_ENTRY *Link = GetFirstNode(&Current); !IsListHead(&Current, Link); Link = GetNextNode(&Current, Link)) {
    ENV_VAR_NODE *Node = (ENV_VAR_NODE *)Link;
    if (!IsPersistentShellVariable(Node)) {
      Status = DeleteShellVariableFromStore(Node->Key);
      ASSERT_EFI_ERROR(Status);
    }
  }

  Status = EFI_SUCCESS;
  for (LIST_ENTRY *Link = GetFirstNode(ListHead); !IsListHead(ListHead, Link); Link = GetNextNode(ListHead, Link)) {
    ENV_VAR_NODE *Node = (ENV_VAR_NODE *)Link;
    // An empty value is no variable ("name=" in a caller's environment);
    // writing it would be a deletion of something already gone.
    if (Node->Val[0] == 0) {
      continue;
    }
    // Current still lists the volatile variables deleted above, so a match here does not mean the
    // store has the name. That is why equal values are skipped only for persistent ones; a
    // volatile variable with an unchanged value must be written again.
    ENV_VAR_NODE *Stored = FindShellVariableNode(&Current, Node->Key);
    if (Stored != NULL && IsPersistentShellVariable(Stored)) {
      // With a persistent "color" of "red" in the store, a volatile "blue" is skipped, a
      // non-volatile "red" needs no write, and a non-volatile "blue" overwrites it.
      if (!IsPersistentShellVariable(Node) || StrCmp(Stored->Val, Node->Val) == 0) {
        continue;
      }
    }
    Status = WriteShellVariableToStore(Node);
    ASSERT_EFI_ERROR(Status);
  }
  FreeShellVariableList(&Current);
  // The entries passed in are used up here; the caller keeps only the list head.
  FreeShellVariableList(ListHead);

  // The mirror must show the new set at once, or GetEnv would keep
  // answering with the values just swapped out.
  if (mShellVariableList.ForwardLink != NULL) {
    // Loading appends, so the old entries must go first or each name could appear twice, with the
    // outdated value found first.
    DropShellVariableList();
    EFI_STATUS Reload = LoadShellVariableList(&mShellVariableList);
    ASSERT_EFI_ERROR(Reload);
  }
  return Status;
}

// Takes a NULL-terminated array of "name=value" strings. The entries are made volatile, so a
// persistent variable of the same name keeps its stored value.
EFI_STATUS SetShellVariablesFromPairs(IN CONST CHAR16 **Environment) {
  if (Environment == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  LIST_ENTRY *List = NULL;
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN Index = 0; Environment[Index] != NULL; Index++) {
    CONST CHAR16 *Pair = Environment[Index];
    CONST CHAR16 *Equals = StrStr(Pair, u"=");
    ASSERT(Equals != NULL);
    if (Equals == NULL) {
      continue;
    }
    ENV_VAR_NODE *Node = (ENV_VAR_NODE *)AllocateZeroPool(sizeof(ENV_VAR_NODE));
    if (Node == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    // The split is at the first '=', so "a=b=c" gives the key "a" and the value "b=c".
    UINTN KeyLength = (UINTN)(Equals - Pair);
    Node->Key = (CHAR16 *)AllocateZeroPool((KeyLength + 1) * sizeof(CHAR16));
    Node->Val = (CHAR16 *)AllocateCopyPool(StrSize(Equals + 1), Equals + 1);
    if (Node->Key == NULL || Node->Val == NULL) {
      FreeNode(Node);
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    CopyMem(Node->Key, Pair, KeyLength * sizeof(CHAR16));
    Node->Atts = EFI_VARIABLE_BOOTSERVICE_ACCESS;
    if (List == NULL) {
      List = (LIST_ENTRY *)AllocateZeroPool(sizeof(LIST_ENTRY));
      if (List == NULL) {
        FreeNode(Node);
        return EFI_OUT_OF_RESOURCES;
      }
      InitializeListHead(List);
    }
    InsertNodeAtTail(List, &Node->Link);
  }

  LIST_ENTRY Empty;
  InitializeListHead(&Empty);
  // An array without pairs still goes through the replacement, with an empty list, which clears
  // the volatile variables.
  EFI_STATUS Replaced = ReplaceShellVariables(List != NULL ? List : &Empty);
  if (List != NULL) {
    FreePool(List);
  }
  return EFI_ERROR(Status) ? Status : Replaced;
}

// Answers from the list alone. *Value is a pool copy the caller must free, and *ValueSize counts
// bytes with the terminator, 8 for "abc". The outputs are set only on success.
EFI_STATUS FindShellVariable(IN CONST CHAR16 *Key, OUT CHAR16 **Value, OUT UINTN *ValueSize,
                             OUT UINT32 *Atts OPTIONAL) {
  if (Key == NULL || Value == NULL || ValueSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ENV_VAR_NODE *Node = FindShellVariableNode(&mShellVariableList, Key);
  if (Node == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = StrSize(Node->Val);
  CHAR16 *Copy = (CHAR16 *)AllocateCopyPool(Size, Node->Val);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Value = Copy;
  *ValueSize = Size;
  if (Atts != NULL) {
    *Atts = Node->Atts;
  }
  return EFI_SUCCESS;
}

// Changes the list only. ValueSize is in bytes, and Value need not be terminated.
EFI_STATUS AddOrUpdateShellVariable(IN CONST CHAR16 *Key, IN CONST VOID *Value, IN UINTN ValueSize, IN UINT32 Atts) {
  if (Key == NULL || Value == NULL || ValueSize == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // One spare character keeps the copy terminated whatever size was given.
  CHAR16 *Copy = (CHAR16 *)AllocateZeroPool(ValueSize + sizeof(CHAR16));
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Copy, Value, ValueSize);
  ENV_VAR_NODE *Node = FindShellVariableNode(&mShellVariableList, Key);
  if (Node != NULL) {
    Node->Atts = Atts;
    // The new copy was made before this point, so running out of memory leaves the old value in
    // place, and Value may even point into the string freed here.
    FreePool(Node->Val);
    Node->Val = Copy;
    return EFI_SUCCESS;
  }
  Node = (ENV_VAR_NODE *)AllocateZeroPool(sizeof(ENV_VAR_NODE));
  if (Node == NULL) {
    FreePool(Copy);
    return EFI_OUT_OF_RESOURCES;
  }
  Node->Key = (CHAR16 *)AllocateCopyPool(StrSize(Key), Key);
  if (Node->Key == NULL) {
    FreePool(Copy);
    FreePool(Node);
    return EFI_OUT_OF_RESOURCES;
  }
  Node->Val = Copy;
  Node->Atts = Atts;
  InsertNodeAtTail(&mShellVariableList, &Node->Link);
  return EFI_SUCCESS;
}

// Drops the entry from the list only; DeleteShellVariableFromStore removes the stored variable.
EFI_STATUS RemoveShellVariable(IN CONST CHAR16 *Key) {
  if (Key == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ENV_VAR_NODE *Node = FindShellVariableNode(&mShellVariableList, Key);
  if (Node == NULL) {
    return EFI_NOT_FOUND;
  }
  RemoveListNode(&Node->Link);
  FreeNode(Node);
  return EFI_SUCCESS;
}

EFI_STATUS InitShellVariableList(VOID) {
  // Resetting the head forgets linked entries without freeing them, so a filled list must go
  // through DropShellVariableList first.
  InitializeListHead(&mShellVariableList);
  return LoadShellVariableList(&mShellVariableList);
}

// Works whether or not the list was ever set up, and either way leaves an initialized, empty head
// that LoadShellVariableList can fill.
VOID DropShellVariableList(VOID) {
  if (mShellVariableList.ForwardLink == NULL) {
    InitializeListHead(&mShellVariableList);
    return;
  }
  FreeShellVariableList(&mShellVariableList);
}

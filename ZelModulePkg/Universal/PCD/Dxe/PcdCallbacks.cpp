// Write callbacks: per token a list of functions in registration order,
// each registered at most once.
#include "PcdDatabase.h"

#include <Library/MemoryAllocationLib.h>

namespace {

// Pool-allocated nodes tie callback functions to tokens, one list per token in
// mPcd.CallbackFnTable. The public entry points reject a null function and take the database lock,
// then the workers find the token's list and add or remove a node. PcdInvokeCallbacks later walks
// that list in the order it was filled.
struct PCD_CALLBACK_ENTRY {
  LIST_ENTRY Link;
  EFI_PCD_PROTOCOL_CALLBACK CallbackFn;
};

// Link must belong to an entry: the list head sits in the table with no PCD_CALLBACK_ENTRY around
// it.
PCD_CALLBACK_ENTRY *EntryOf(LIST_ENTRY *Link) {
  return BASE_CR(Link, PCD_CALLBACK_ENTRY, Link);
}

PCD_CALLBACK_ENTRY *FindCallback(LIST_ENTRY *List, EFI_PCD_PROTOCOL_CALLBACK Function) {
  for (LIST_ENTRY *Link = GetFirstNode(List); !IsListHead(List, Link); Link = GetNextNode(List, Link)) {
    if (EntryOf(Link)->CallbackFn == Function) {
      return EntryOf(Link);
    }
  }
  return NULL;
}

// The token's list, NULL for a (GUID, number) pair or a number that names no token.
LIST_ENTRY *CallbackListOf(CONST EFI_GUID *Guid, UINTN TokenNumber) {
  if (Guid != NULL) {
    // From here on the number is system-wide, so one range check serves both forms.
    TokenNumber = PcdMapExToken(Guid, TokenNumber);
  }
  return PcdIsValidToken(TokenNumber) ? &mPcd.CallbackFnTable[TokenNumber - 1] : NULL;
}

EFI_STATUS PcdAddCallback(UINTN TokenNumber, CONST EFI_GUID *Guid, EFI_PCD_PROTOCOL_CALLBACK Function) {
  LIST_ENTRY *List = CallbackListOf(Guid, TokenNumber);
  if (List == NULL) {
    return EFI_NOT_FOUND;
  }
  // A repeated registration succeeds without a second node, so a single cancel is enough to remove
  // the function.
  if (FindCallback(List, Function) != NULL) {
    return EFI_SUCCESS;
  }
  auto *Entry = static_cast<PCD_CALLBACK_ENTRY *>(AllocatePool(sizeof(PCD_CALLBACK_ENTRY)));
  ASSERT_NOT_NULL(Entry);
  if (Entry == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->CallbackFn = Function;
  InsertNodeAtTail(List, &Entry->Link);
  return EFI_SUCCESS;
}

EFI_STATUS PcdRemoveCallback(UINTN TokenNumber, CONST EFI_GUID *Guid, EFI_PCD_PROTOCOL_CALLBACK Function) {
  LIST_ENTRY *List = CallbackListOf(Guid, TokenNumber);
  if (List == NULL) {
    return EFI_NOT_FOUND;
  }
  PCD_CALLBACK_ENTRY *Entry = FindCallback(List, Function);
  // The token exists but this function isn't registered for it, unlike the EFI_NOT_FOUND above.
  if (Entry == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  RemoveListNode(&Entry->Link);
  FreePool(Entry);
  return EFI_SUCCESS;
}

}  // namespace

// TokenNumber must already be valid, as 0 would index before the table. Call this without holding
// PcdDatabaseLock: a callback that cancels itself takes that lock, which is not recursive.
VOID PcdInvokeCallbacks(IN UINTN ExTokenNumber, IN CONST EFI_GUID *Guid OPTIONAL, IN UINTN TokenNumber, IN VOID *Data,
                        IN UINTN Size) {
  LIST_ENTRY *List = &mPcd.CallbackFnTable[TokenNumber - 1];
  // A callback may cancel itself: step on before calling it.
  for (LIST_ENTRY *Link = GetFirstNode(List); !IsListHead(List, Link);) {
    EFI_PCD_PROTOCOL_CALLBACK Function = EntryOf(Link)->CallbackFn;
    Link = GetNextNode(List, Link);
    // Callbacks see the number in the caller's terms: if ex number 40 maps to token 7, list 6 is
    // walked and they receive Guid with 40; with a null Guid they receive 7.
    Function(Guid, Guid != NULL ? ExTokenNumber : TokenNumber, Data, Size);
  }
}

EFI_STATUS EFIAPI DxePcdCallbackOnSet(IN CONST EFI_GUID *Guid OPTIONAL, IN UINTN TokenNumber,
                                      IN EFI_PCD_PROTOCOL_CALLBACK CallBackFunction) {
  if (CallBackFunction == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  PcdDatabaseLock Lock;
  return PcdAddCallback(TokenNumber, Guid, CallBackFunction);
}

EFI_STATUS EFIAPI DxePcdCancelCallback(IN CONST EFI_GUID *Guid OPTIONAL, IN UINTN TokenNumber,
                                       IN EFI_PCD_PROTOCOL_CALLBACK CallBackFunction) {
  if (CallBackFunction == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Held until return, so the lookup, unlinking and free happen as one step.
  PcdDatabaseLock Lock;
  return PcdRemoveCallback(TokenNumber, Guid, CallBackFunction);
}

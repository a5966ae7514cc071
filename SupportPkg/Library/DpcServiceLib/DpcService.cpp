// One FIFO queue per task priority level. A dispatch runs the queued
// procedures whose level is at or above the caller's, taking the highest
// level's first each time, so a procedure queued by another procedure runs
// in the same dispatch when its level allows. Entries are pool memory reused
// through a free list: a queue call at a raised TPL can usually take one
// without allocating, which is only allowed up to TPL_NOTIFY.
#include <Library/DpcServiceLib.h>

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

struct DpcEntry {
  DpcEntry *Next;
  EFI_DPC_PROCEDURE Procedure;
  VOID *Context;
};

struct DpcQueue {
  DpcEntry *First;
  DpcEntry *Last;
};

constinit DpcQueue mQueues[TPL_HIGH_LEVEL + 1] = {};
constinit DpcEntry *mFree = nullptr;
constinit UINTN mQueued = 0;

DpcEntry *TakeFree() {
  DpcEntry *Entry = mFree;
  if (Entry != nullptr) {
    mFree = Entry->Next;
  }
  return Entry;
}

EFI_STATUS EFIAPI QueueDpcCall(IN EFI_DPC_PROTOCOL *This, IN EFI_TPL DpcTpl, IN EFI_DPC_PROCEDURE DpcProcedure,
                               IN VOID *DpcContext OPTIONAL) {
  if (DpcTpl < TPL_APPLICATION || DpcTpl > TPL_HIGH_LEVEL || DpcProcedure == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DpcEntry *Entry = nullptr;
  {
    Zel::TplGuard Raised(TPL_HIGH_LEVEL);
    Entry = TakeFree();
  }
  if (Entry == nullptr) {
    // Pool services are not to be called above TPL_NOTIFY.
    EFI_TPL Current = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    gBS->RestoreTPL(Current);
    if (Current > TPL_NOTIFY) {
      return EFI_OUT_OF_RESOURCES;
    }
    Entry = static_cast<DpcEntry *>(AllocatePool(sizeof(DpcEntry)));
    if (Entry == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  Entry->Next = nullptr;
  Entry->Procedure = DpcProcedure;
  Entry->Context = DpcContext;
  Zel::TplGuard Raised(TPL_HIGH_LEVEL);
  DpcQueue &Queue = mQueues[DpcTpl];
  if (Queue.Last == nullptr) {
    Queue.First = Entry;
  } else {
    Queue.Last->Next = Entry;
  }
  Queue.Last = Entry;
  mQueued++;
  return EFI_SUCCESS;
}

// The first entry of the highest non-empty queue at or above Floor, taken
// off its queue; nullptr when there is none.
DpcEntry *TakeNext(EFI_TPL Floor) {
  for (EFI_TPL Tpl = TPL_HIGH_LEVEL; mQueued != 0 && Tpl >= Floor && Tpl > 0; Tpl--) {
    DpcQueue &Queue = mQueues[Tpl];
    if (Queue.First != nullptr) {
      DpcEntry *Entry = Queue.First;
      Queue.First = Entry->Next;
      if (Queue.First == nullptr) {
        Queue.Last = nullptr;
      }
      mQueued--;
      return Entry;
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI DispatchDpcCall(IN EFI_DPC_PROTOCOL *This) {
  const EFI_TPL Caller = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Caller);
  EFI_STATUS Status = EFI_NOT_FOUND;
  for (;;) {
    DpcEntry *Entry = nullptr;
    {
      Zel::TplGuard Raised(TPL_HIGH_LEVEL);
      Entry = TakeNext(Caller);
    }
    if (Entry == nullptr) {
      return Status;
    }
    // The procedure runs at the caller's level with the entry already back
    // on the free list, so it may queue again at once.
    EFI_DPC_PROCEDURE Procedure = Entry->Procedure;
    VOID *Context = Entry->Context;
    {
      Zel::TplGuard Raised(TPL_HIGH_LEVEL);
      Entry->Next = mFree;
      mFree = Entry;
    }
    Procedure(Context);
    Status = EFI_SUCCESS;
  }
}

}  // namespace

constinit EFI_DPC_PROTOCOL gZelDpcService = {QueueDpcCall, DispatchDpcCall};

EFI_STATUS EFIAPI DpcServiceInstall(VOID) {
  VOID *Existing = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiDpcProtocolGuid, nullptr, &Existing))) {
    return EFI_ALREADY_STARTED;
  }
  // A fresh service starts with empty queues (a test machine after another
  // one does; the old machine's pool went with it).
  for (DpcQueue &Queue : mQueues) {
    Queue = DpcQueue{};
  }
  mFree = nullptr;
  mQueued = 0;
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiDpcProtocolGuid, &gZelDpcService, nullptr);
}

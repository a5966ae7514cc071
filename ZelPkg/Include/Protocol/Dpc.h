// The deferred-procedure-call protocol: procedures queued at a task priority
// level (often from TPL_NOTIFY notify functions) and run when the queue is
// dispatched.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiDpcProtocolGuid = {0x480f8ae9, 0x0c46, 0x4aa9, {0xbc, 0x89, 0xdb, 0x9f, 0xba, 0x61, 0x98, 0x06}};

struct EFI_DPC_PROTOCOL;

typedef VOID(EFIAPI *EFI_DPC_PROCEDURE)(IN VOID *DpcContext);

typedef EFI_STATUS(EFIAPI *EFI_DPC_QUEUE_DPC)(IN EFI_DPC_PROTOCOL *This, IN EFI_TPL DpcTpl,
                                              IN EFI_DPC_PROCEDURE DpcProcedure, IN VOID *DpcContext OPTIONAL);

typedef EFI_STATUS(EFIAPI *EFI_DPC_DISPATCH_DPC)(IN EFI_DPC_PROTOCOL *This);

struct EFI_DPC_PROTOCOL {
  EFI_DPC_QUEUE_DPC QueueDpc;
  EFI_DPC_DISPATCH_DPC DispatchDpc;
};

// Deferred procedure calls through the platform's DPC protocol, located once
// by the library's constructor.
#pragma once

#include <Uefi.h>
#include <Protocol/Dpc.h>

// Runs DpcProcedure (DpcContext) later, at DpcTpl; the protocol's status.
EFI_STATUS EFIAPI QueueDpc(IN EFI_TPL DpcTpl, IN EFI_DPC_PROCEDURE DpcProcedure, IN VOID *DpcContext OPTIONAL);

// Runs the procedures queued so far before it returns; the protocol's status.
EFI_STATUS EFIAPI DispatchDpc(VOID);

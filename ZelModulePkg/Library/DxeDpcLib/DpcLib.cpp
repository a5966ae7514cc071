// The DPC protocol found at start and the two calls forwarded to it.
#include <Library/DpcLib.h>

#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {
// Both forwarding calls go through this pointer, which the constructor fills once, so the
// constructor has to run before either of them.
EFI_DPC_PROTOCOL *mDpc = NULL;
}

EFI_STATUS EFIAPI DpcLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiDpcProtocolGuid, NULL, (VOID **)&mDpc);
  // A failed lookup shows only in this assertion, because the constructor returns success whatever
  // the status.
  ASSERT_EFI_ERROR(Status);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI QueueDpc(IN EFI_TPL DpcTpl, IN EFI_DPC_PROCEDURE DpcProcedure, IN VOID *DpcContext OPTIONAL) {
  ASSERT_NOT_NULL(mDpc);
  return mDpc->QueueDpc(mDpc, DpcTpl, DpcProcedure, DpcContext);
}

EFI_STATUS EFIAPI DispatchDpc(VOID) {
  ASSERT_NOT_NULL(mDpc);
  return mDpc->DispatchDpc(mDpc);
}

// The PCD protocol, located once and kept for every later read.
#include <Library/DxePcdLib.h>

#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

PCD_PROTOCOL *mPcd = NULL;

}  // namespace

PCD_PROTOCOL *EFIAPI PcdLibGetProtocol(VOID) {
  if (mPcd == NULL) {
    if (EFI_ERROR(gBS->LocateProtocol(&gPcdProtocolGuid, NULL, reinterpret_cast<VOID **>(&mPcd)))) {
      mPcd = NULL;
    }
    // The driver must have installed the protocol before the first read.
    ASSERT_NOT_NULL(mPcd);
  }
  return mPcd;
}

BOOLEAN EFIAPI PcdLibGetBool(IN UINTN TokenNumber) {
  PCD_PROTOCOL *Pcd = PcdLibGetProtocol();
  // Only reached when assertions are off: read nothing rather than through NULL.
  return Pcd != NULL ? Pcd->GetBool(TokenNumber) : FALSE;
}

VOID *EFIAPI PcdLibGetPtr(IN UINTN TokenNumber) {
  PCD_PROTOCOL *Pcd = PcdLibGetProtocol();
  return Pcd != NULL ? Pcd->GetPtr(TokenNumber) : NULL;
}

UINTN EFIAPI PcdLibGetSize(IN UINTN TokenNumber) {
  PCD_PROTOCOL *Pcd = PcdLibGetProtocol();
  return Pcd != NULL ? Pcd->GetSize(TokenNumber) : 0;
}

// Fixture drivers for load: one that binds to the first controller it is
// offered and says so on the console, so a test sees whether controllers
// were connected, and one whose entry point fails.
#include <Uefi.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/SimpleTextOut.h>

namespace {

BOOLEAN mBound;

EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *) {
  return mBound ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *) {
  mBound = TRUE;
  gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(u"load test driver: bound\r\n"));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, UINTN, EFI_HANDLE *) {
  return EFI_SUCCESS;
}

EFI_DRIVER_BINDING_PROTOCOL mBinding = {Supported, Start, Stop, 0x10, nullptr, nullptr};

}  // namespace

EFI_STATUS EFIAPI LoadTestDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  mBinding.ImageHandle = ImageHandle;
  mBinding.DriverBindingHandle = ImageHandle;
  return gBS->InstallProtocolInterface(&mBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                       EFI_NATIVE_INTERFACE, &mBinding);
}

EFI_STATUS EFIAPI LoadTestFailingEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  return EFI_DEVICE_ERROR;
}

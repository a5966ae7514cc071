// A test boot-service driver with an unload routine. Its load options (the
// first word after the image name) choose:
//   fail              the entry fails with EFI_DEVICE_ERROR
//   refuse-unload     the unload routine refuses with EFI_ACCESS_DENIED
//   leak-on-unload    the unload routine leaves 24 bytes of pool behind
// It keeps a pool buffer from its entry to its unload.
#include <Uefi.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/LoadedImage.h>

namespace {

VOID *mState;

BOOLEAN OptionIs(EFI_HANDLE ImageHandle, CONST CHAR16 *Word) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded)) ||
      Loaded->LoadOptions == nullptr) {
    return FALSE;
  }
  CONST CHAR16 *Text = (CONST CHAR16 *)Loaded->LoadOptions;
  CONST CHAR16 *End = Text + Loaded->LoadOptionsSize / sizeof(CHAR16);
  while (Text < End && *Text != u' ' && *Text != 0) {
    Text++;
  }
  while (Text < End && *Text == u' ') {
    Text++;
  }
  for (; *Word != 0; Word++, Text++) {
    if (Text >= End || *Text != *Word) {
      return FALSE;
    }
  }
  return Text == End || *Text == u' ' || *Text == 0;
}

}  // namespace

EFI_STATUS EFIAPI HostTestDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (OptionIs(ImageHandle, u"fail")) {
    return EFI_DEVICE_ERROR;
  }
  return gBS->AllocatePool(EfiBootServicesData, 64, &mState);
}

EFI_STATUS EFIAPI HostTestDriverUnload(IN EFI_HANDLE ImageHandle) {
  if (OptionIs(ImageHandle, u"refuse-unload")) {
    return EFI_ACCESS_DENIED;
  }
  if (OptionIs(ImageHandle, u"leak-on-unload")) {
    VOID *Left = nullptr;
    gBS->AllocatePool(EfiBootServicesData, 24, &Left);
  }
  return gBS->FreePool(mState);
}

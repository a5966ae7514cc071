// The Install1 profile: bcfg alone, registered through its own library.
#include <Uefi.h>
#include <Library/BcfgCommandLib.h>
#include <Library/PcdLib.h>

namespace {

// Registers bcfg under the Install1 profile when that profile's bit is set in the mask, and
// otherwise succeeds without registering; the destructor calls the unregister routine without
// looking at the mask.
constexpr UINT8 kInstall1ProfileBit = 0x04;

}  // namespace

EFI_STATUS EFIAPI UefiShellInstall1CommandsLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if ((PcdGet8(PcdShellProfileMask) & kInstall1ProfileBit) == 0) {
    return EFI_SUCCESS;
  }
  return BcfgRegisterCommand(ImageHandle, SystemTable, u"Install1");
}

EFI_STATUS EFIAPI UefiShellInstall1CommandsLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  return BcfgUnregisterCommand(ImageHandle, SystemTable);
}

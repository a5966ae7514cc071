// Any bytes stored as Boot0001 and read back as a load option: the reader
// must never read past the variable, and an option it accepts must hold a
// path and a description that lie inside it.
#include "../../../ZelModulePkg/Library/UefiBootManagerLib/InternalBm.h"

#include <Guid/GlobalVariable.h>
#include <HostPkg/FuzzMachine.h>
#include <Library/DevicePathLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  // An exact-size copy, so any read past the input is a sanitizer report.
  std::vector<UINT8> Input(Data, Data + Size);
  const bool Valid = BmIsValidLoadOptionData(Input.data(), Input.size());
  if (Size == 0 || EFI_ERROR(gRT->SetVariable(const_cast<CHAR16 *>(u"Boot0001"), &gEfiGlobalVariableGuid,
                                              EFI_VARIABLE_BOOTSERVICE_ACCESS, Size, Input.data()))) {
    return 0;
  }
  EFI_BOOT_MANAGER_LOAD_OPTION Option;
  EFI_STATUS Status = EfiBootManagerLoadOptionFromVariable(u"Boot0001", &Option);
  Host::FuzzCheck(EFI_ERROR(Status) != Valid);
  if (!EFI_ERROR(Status)) {
    UINTN PathSize = GetDevicePathSize(Option.FilePath);
    Host::FuzzCheck(PathSize >= END_DEVICE_PATH_LENGTH && PathSize <= Size);
    Host::FuzzCheck(Option.OptionalDataSize < Size);
    EfiBootManagerFreeLoadOption(&Option);
  }
  gRT->SetVariable(const_cast<CHAR16 *>(u"Boot0001"), &gEfiGlobalVariableGuid, 0, 0, nullptr);
  return 0;
}

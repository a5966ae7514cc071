// Device-path validation on arbitrary bytes: IsDevicePathValid with the
// buffer's size must never read past it, and a path it accepts must be
// safe for every routine that walks a path to its end node.
#include <HostPkg/FuzzMachine.h>
#include <Library/DevicePathLib.h>
#include <Library/ImageEntryLists.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  EFI_BOOT_SERVICES *Bs = Host::FuzzMachine().BootServices();
  // An exact-size copy, so any read past the input is a sanitizer report.
  std::vector<UINT8> Input(Data, Data + Size);
  auto *Path = (EFI_DEVICE_PATH_PROTOCOL *)Input.data();
  if (!IsDevicePathValid(Path, Size)) {
    return 0;
  }

  UINTN PathSize = GetDevicePathSize(Path);
  Host::FuzzCheck(PathSize >= 4 && PathSize <= Size);
  EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePath(Path);
  Host::FuzzCheck(Copy != nullptr && std::memcmp(Copy, Path, PathSize) == 0);

  // Every instance is a valid path inside the input, and the cursor never
  // leaves it. An end-type node longer than 4 bytes still ends an instance,
  // so the instances may add up to less than the whole path.
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Path;
  UINTN Total = 0;
  while (Cursor != nullptr) {
    Host::FuzzCheck((UINT8 *)Cursor >= Input.data() && (UINT8 *)Cursor < Input.data() + PathSize);
    UINTN InstanceSize = 0;
    EFI_DEVICE_PATH_PROTOCOL *Instance = GetNextDevicePathInstance(&Cursor, &InstanceSize);
    Host::FuzzCheck(Instance != nullptr && GetDevicePathSize(Instance) == InstanceSize);
    Total += InstanceSize;
    Bs->FreePool(Instance);
  }
  Host::FuzzCheck(Total <= PathSize);
  Host::FuzzCheck(std::memcmp(Input.data(), Data, Size) == 0);

#if ZEL_FUZZ_TO_TEXT
  CHAR16 *Text = ConvertDevicePathToText(Copy, FALSE, FALSE);
  if (Text != nullptr) {
    Bs->FreePool(Text);
  }
#endif
  Bs->FreePool(Copy);
  return 0;
}

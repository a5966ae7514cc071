// Device path to text on arbitrary bytes. The first byte selects
// DisplayOnly and AllowShortcuts; the rest is the path. A path is checked
// against its buffer before it is walked, as every caller of outside data
// must; what passes must convert without reading past the input, writing
// into it or stopping the machine, and so must each of its nodes alone.
#include <HostPkg/FuzzMachine.h>
#include <Library/DevicePathLib.h>
#include <Library/ImageEntryLists.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) {
    return 0;
  }
  EFI_BOOT_SERVICES *Bs = Host::FuzzMachine().BootServices();
  BOOLEAN DisplayOnly = (Data[0] & 1) != 0;
  BOOLEAN AllowShortcuts = (Data[0] & 2) != 0;
  size_t PathSize = Size - 1;

  // An exact-size copy, so any read past the input is a sanitizer report.
  auto Input = std::make_unique<UINT8[]>(PathSize);
  std::memcpy(Input.get(), Data + 1, PathSize);
  auto *Path = (EFI_DEVICE_PATH_PROTOCOL *)Input.get();

  // A single node that fits the input converts on its own, whatever it holds.
  if (PathSize >= sizeof(EFI_DEVICE_PATH_PROTOCOL) && DevicePathNodeLength(Path) <= PathSize) {
    CHAR16 *Text = ConvertDeviceNodeToText(Path, DisplayOnly, AllowShortcuts);
    Host::FuzzCheck(DevicePathNodeLength(Path) < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Text != nullptr);
    if (Text != nullptr) {
      Bs->FreePool(Text);
    }
  }

  if (PathSize >= sizeof(EFI_DEVICE_PATH_PROTOCOL) && IsDevicePathValid(Path, PathSize)) {
    CHAR16 *Text = ConvertDevicePathToText(Path, DisplayOnly, AllowShortcuts);
    Host::FuzzCheck(Text != nullptr);
    Bs->FreePool(Text);
  }
  Host::FuzzCheck(std::memcmp(Input.get(), Data + 1, PathSize) == 0);
  return 0;
}

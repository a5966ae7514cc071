// drvcfg -i files: what the check accepts is walked list by list and
// package by package as the import walks it, every package inside its list
// and every list inside the file, and each device path the import looks up
// is well formed; nothing outside the file is read.
#include <HostPkg/FuzzMachine.h>
#include <Library/BaseLib.h>
#include <Library/HiiWalkLib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C++" {
#include "DataChecks.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host::FuzzMachine();
  std::vector<UINT8> File(Data, Data + Size);
  if (!DrvCfgPackageFileIsValid(File.data(), File.size())) {
    return 0;
  }
  size_t Offset = 0;
  while (Offset < File.size()) {
    HII_WALK Walk;
    Host::FuzzCheck(!EFI_ERROR(HiiWalkPackageList(File.data() + Offset, File.size() - Offset, &Walk)));
    UINT32 Length = ReadUnaligned32((const UINT32 *)(File.data() + Offset + 16));
    Host::FuzzCheck(Length >= 20 && Length <= File.size() - Offset);
    while (const EFI_HII_PACKAGE_HEADER *Package = HiiNextPackage(&Walk)) {
      const UINT8 *Start = reinterpret_cast<const UINT8 *>(Package);
      Host::FuzzCheck(Start >= File.data() + Offset + 20 &&
                      Start + Driver1PackageLength(Package) <= File.data() + Offset + Length);
      if (Driver1PackageType(Package) == EFI_HII_PACKAGE_END) {
        break;
      }
      if (Driver1PackageType(Package) == EFI_HII_PACKAGE_DEVICE_PATH) {
        Host::FuzzCheck(Driver1DevicePathIsWellFormed(Package + 1, Driver1PackageLength(Package) - 4));
      }
    }
    Host::FuzzCheck(!EFI_ERROR(Walk.Status));
    Offset += Length;
  }
  Host::FuzzCheck(Offset == File.size());
  return 0;
}

// What the completion driver's tests share: the build's images and a
// machine that loads and starts the driver as zelhost does.
#pragma once

#include <HostPkg/Machine.h>
#include <HostPkg/TestMachine.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace CompletionTest {

inline const std::filesystem::path kBuild = ZEL_BUILD_DIR;
inline const std::filesystem::path kDriver = kBuild / "images" / "HiiCompletionDxe.efi";
inline const std::filesystem::path kCorvane = kBuild / "images" / "Corvane.efi";
inline const std::filesystem::path kDatabase = kBuild / "gen" / "pcd" / "gPcdDxeDatabase.bin";
inline const char kCorvaneFile[] = "80CF7257-87AB-47F9-A3FE-D50B76D89541";

inline std::vector<UINT8> FileBytes(const std::filesystem::path &Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(File), {});
}

inline void WriteFile(const std::filesystem::path &Path, const std::vector<UINT8> &Bytes) {
  std::filesystem::create_directories(Path.parent_path());
  std::ofstream File(Path, std::ios::binary);
  File.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// The folder of a firmware file inside a volume's folder.
inline std::filesystem::path FirmwareFileFolder(const std::filesystem::path &Volume, const std::string &Guid) {
  return Volume / "EFI" / "Zel" / "FirmwareVolume" / Guid;
}

// Loads the driver from its bytes and starts it; its entry's status.
inline EFI_STATUS StartCompletionDriver(Host::TestMachine &Machine) {
  std::vector<UINT8> Image = FileBytes(kDriver);
  EFI_HANDLE Loaded = nullptr;
  EFI_STATUS Status =
      Machine.BootServices()->LoadImage(FALSE, Machine.ImageHandle(), nullptr, Image.data(), Image.size(), &Loaded);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Machine.BootServices()->StartImage(Loaded, nullptr, nullptr);
}

// The configuration table Guid, or nullptr.
inline VOID *ConfigurationTable(Host::TestMachine &Machine, const EFI_GUID &Guid) {
  EFI_SYSTEM_TABLE *System = Machine.SystemTable();
  for (UINTN Index = 0; Index < System->NumberOfTableEntries; Index++) {
    if (std::memcmp(&System->ConfigurationTable[Index].VendorGuid, &Guid, sizeof(Guid)) == 0) {
      return System->ConfigurationTable[Index].VendorTable;
    }
  }
  return nullptr;
}

}  // namespace CompletionTest

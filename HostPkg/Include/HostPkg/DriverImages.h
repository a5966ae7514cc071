// Built driver images on a machine: loaded from the build's images/ folder
// and started in order, as zelhost's --driver does, with every controller
// connected afterwards. For module tests and benchmarks of support drivers.
#pragma once

#include <HostPkg/TestMachine.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Host {

inline std::filesystem::path BuiltImage(const std::string &Name) {
  return std::filesystem::path(ZEL_BUILD_DIR) / "images" / (Name + ".efi");
}

// Loads and starts one image file; the status of StartImage, or
// EFI_NOT_FOUND when the file is missing or empty.
inline EFI_STATUS StartImageFile(TestMachine &Machine, const std::filesystem::path &Path) {
  std::ifstream File(Path, std::ios::binary);
  std::vector<UINT8> Bytes{std::istreambuf_iterator<char>(File), {}};
  if (Bytes.empty()) {
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE Image = nullptr;
  EFI_STATUS Status =
      Machine.BootServices()->LoadImage(FALSE, Machine.ImageHandle(), nullptr, Bytes.data(), Bytes.size(), &Image);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  return Machine.BootServices()->StartImage(Image, nullptr, nullptr);
}

// Starts the named built drivers in order (one that has nothing to add may
// end with EFI_ALREADY_STARTED), then connects every controller; the name
// of the first that failed, empty when none did.
inline std::string StartDriverImages(TestMachine &Machine, const std::vector<std::string> &Names) {
  std::string Failed;
  for (const std::string &Name : Names) {
    const EFI_STATUS Status = StartImageFile(Machine, BuiltImage(Name));
    if (Status != EFI_SUCCESS && Status != EFI_ALREADY_STARTED && Failed.empty()) {
      Failed = Name;
    }
  }
  Machine.Machine().ConnectAll();
  return Failed;
}

}  // namespace Host

// Module tests of support drivers: a test machine with network cards on
// which the built driver images are loaded from the build's images/ folder
// and started in order, as zelhost's --driver does, and every controller
// connected afterwards.
#pragma once

#include <HostPkg/TestMachine.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Host {

inline std::filesystem::path BuiltImage(const std::string &Name) {
  return std::filesystem::path(ZEL_BUILD_DIR) / "images" / (Name + ".efi");
}

// Loads and starts one image file; the status of StartImage.
inline EFI_STATUS StartImageFile(TestMachine &Machine, const std::filesystem::path &Path) {
  std::ifstream File(Path, std::ios::binary);
  std::vector<UINT8> Bytes{std::istreambuf_iterator<char>(File), {}};
  if (Bytes.empty()) {
    ADD_FAILURE() << Path << " is missing";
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

// Starts the named built drivers in order, then connects every controller.
inline void StartDrivers(TestMachine &Machine, const std::vector<std::string> &Names) {
  for (const std::string &Name : Names) {
    const EFI_STATUS Status = StartImageFile(Machine, BuiltImage(Name));
    EXPECT_TRUE(Status == EFI_SUCCESS || Status == EFI_ALREADY_STARTED) << Name << ": " << Status;
  }
  Machine.Machine().ConnectAll();
}

}  // namespace Host

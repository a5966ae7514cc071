// The folders behind a test machine's volumes, shared by the fixtures of the
// shell core and of the shell double: fresh folders for the folder volumes
// and one for the bare disks (64 KiB block devices without a file system),
// made before the machine so that they outlive it; and files behind them,
// written and read from the host side.
#pragma once

#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace ShellTest {

inline void WriteHostFile(const std::filesystem::path &Path, const std::string &Bytes) {
  std::filesystem::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary) << Bytes;
}

inline std::string ReadHostFile(const std::filesystem::path &Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

inline void CopyHostFile(const std::filesystem::path &From, const std::filesystem::path &To) {
  std::filesystem::create_directories(To.parent_path());
  std::filesystem::copy_file(From, To, std::filesystem::copy_options::overwrite_existing);
}

class FolderVolumes {
 public:
  // DiskEntries are more disks as zelhost's --disk takes them.
  explicit FolderVolumes(size_t Volumes, size_t BareDisks = 0, std::vector<std::string> DiskEntries = {})
      : BareDisks_(BareDisks), DiskEntries_(std::move(DiskEntries)) {
    for (size_t Index = 0; Index < Volumes; Index++) {
      Folders_.push_back(std::make_unique<Host::TestFolder>("zel-fs"));
    }
    if (BareDisks > 0) {
      Disks_ = std::make_unique<Host::TestFolder>("zel-disks");
    }
  }

  const Host::TestFolder &operator[](size_t Volume) const { return *Folders_.at(Volume); }

  // The machine's volumes and disks; the disks' images are made here.
  Host::MachineConfig Config() const {
    Host::MachineConfig Config;
    for (const auto &Folder : Folders_) {
      Config.Volumes.push_back(Folder->String());
    }
    for (size_t Index = 0; Index < BareDisks_; Index++) {
      std::string Path = (*Disks_ / ("disk" + std::to_string(Index) + ".img")).string();
      WriteHostFile(Path, std::string(64 * 1024, '\0'));
      Config.Disks.push_back(Path);
    }
    Config.Disks.insert(Config.Disks.end(), DiskEntries_.begin(), DiskEntries_.end());
    return Config;
  }

 private:
  std::vector<std::unique_ptr<Host::TestFolder>> Folders_;
  std::unique_ptr<Host::TestFolder> Disks_;
  size_t BareDisks_;
  std::vector<std::string> DiskEntries_;
};

}  // namespace ShellTest

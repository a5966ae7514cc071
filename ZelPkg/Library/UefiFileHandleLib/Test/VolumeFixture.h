// A machine whose one volume is a fresh host folder, with the volume's root
// open through the simple file system protocol, and helpers to make host
// files and open them through the file protocol.
#pragma once

#include <HostPkg/Memory.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>
#include <Library/FileHandleLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

constexpr UINT64 kRead = EFI_FILE_MODE_READ;
constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

inline std::u16string Ucs2(const std::string &Text) {
  return std::u16string(Text.begin(), Text.end());
}

class VolumeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = std::make_unique<Host::TestMachine>(Host::MachineConfig{.Volumes = {Folder_.String()}});
    RunLibraryConstructors(Machine_->ImageHandle(), Machine_->SystemTable());

    EFI_BOOT_SERVICES *BS = Machine_->BootServices();
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    ASSERT_EQ(BS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles),
              EFI_SUCCESS);
    ASSERT_EQ(Count, 1u);
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
    EFI_STATUS Status =
        BS->HandleProtocol(Handles[0], &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&FileSystem));
    BS->FreePool(Handles);
    ASSERT_EQ(Status, EFI_SUCCESS);
    ASSERT_EQ(FileSystem->OpenVolume(FileSystem, &Root_), EFI_SUCCESS);
  }

  void TearDown() override {
    if (Root_ != nullptr) {
      Root_->Close(Root_);
    }
    Machine_.reset();
  }

  // Opens Name from Root (or From); nullptr with a test failure otherwise.
  EFI_FILE_PROTOCOL *Open(const std::u16string &Name, UINT64 Mode = kRead, EFI_FILE_PROTOCOL *From = nullptr,
                          UINT64 Attributes = 0) {
    From = From != nullptr ? From : Root_;
    std::u16string Copy(Name);
    EFI_FILE_PROTOCOL *File = nullptr;
    EFI_STATUS Status = From->Open(From, &File, Copy.data(), Mode, Attributes);
    EXPECT_EQ(Status, EFI_SUCCESS) << "opening " << std::string(Name.begin(), Name.end());
    return EFI_ERROR(Status) ? nullptr : File;
  }

  void WriteHostFile(const fs::path &Relative, const std::string &Text) {
    fs::create_directories((Folder_ / Relative).parent_path());
    std::ofstream(Folder_ / Relative, std::ios::binary) << Text;
  }
  std::string ReadHostFile(const fs::path &Relative) {
    std::ifstream In(Folder_ / Relative, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
  }

  bool IsPool(const VOID *Buffer) { return Machine_->Machine().Memory().IsPoolBuffer(Buffer); }
  size_t PoolCount() {
    Host::MemoryServices &Memory = Machine_->Machine().Memory();
    return Memory.PoolSizesOwnedBy(nullptr).size() + Memory.PoolSizesOwnedBy(Machine_->ImageHandle()).size();
  }

  // Every open file of a folder volume holds a host descriptor, so a handle
  // left open shows here.
  static size_t OpenDescriptors() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
  }

  Host::TestFolder Folder_{"zel-fhl"};
  std::unique_ptr<Host::TestMachine> Machine_;
  EFI_FILE_PROTOCOL *Root_ = nullptr;
};

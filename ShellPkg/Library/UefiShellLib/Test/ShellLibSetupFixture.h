// A machine with one fresh folder volume (FS0:) and the shell double, the
// library constructed; Bind() runs ShellLibInitialize as a command would.
#pragma once

#include "ShellDouble/ShellDouble.h"

#include <HostPkg/Memory.h>
#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

// Gives each test a machine on a fresh temporary folder, with control over whether a shell is
// there and when the library binds to it. SetUp builds folder, machine and shell double before
// running the library constructors, and TearDown undoes this in reverse. Bind() is left to the
// test, so the state before initialization can be examined too.
constexpr UINT64 kRead = EFI_FILE_MODE_READ;
constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

// Widens char by char, so it suits ASCII text only; Narrow likewise cuts each unit to one byte.
inline std::u16string Ucs2(const std::string &Text) {
  return std::u16string(Text.begin(), Text.end());
}
inline std::string Narrow(const std::u16string &Text) {
  return std::string(Text.begin(), Text.end());
}

class ShellLibSetupFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char Template[] = "/tmp/zel-shelllib-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Folder_ = Template;
    Machine_ = std::make_unique<Host::TestMachine>(Host::MachineConfig{.Volumes = {Folder_.string()}});
    if (WithShell()) {
      Shell_ = std::make_unique<ShellTest::ShellDouble>(*Machine_);
    }
    RunLibraryConstructors(Machine_->ImageHandle(), Machine_->SystemTable());
  }
  void TearDown() override {
    // The destructors close protocols through the boot services, so they must run while the shell
    // and the machine still exist.
    RunLibraryDestructors(Machine_->ImageHandle(), Machine_->SystemTable());
    Shell_.reset();
    Machine_.reset();
    fs::remove_all(Folder_);
  }
  // An override returning false leaves Shell_ null, for the case of no shell at all.
  virtual bool WithShell() const { return true; }

  void Bind() { ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS); }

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
  // Takes ownership of Text and frees it, so a pointer may be passed only once.
  std::u16string TakePool(CHAR16 *Text) {
    if (Text == nullptr) {
      return u"(null)";
    }
    std::u16string Copy(Text);
    EXPECT_EQ(Machine_->BootServices()->FreePool(Text), EFI_SUCCESS);
    return Copy;
  }
  // Counts blocks owned by no image and by the test image; comparing it before and after a call
  // shows a leak.
  size_t PoolCount() {
    Host::MemoryServices &Memory = Machine_->Machine().Memory();
    return Memory.PoolSizesOwnedBy(nullptr).size() + Memory.PoolSizesOwnedBy(Machine_->ImageHandle()).size();
  }

  fs::path Folder_;
  std::unique_ptr<Host::TestMachine> Machine_;
  std::unique_ptr<ShellTest::ShellDouble> Shell_;
};

// The fixture of library tests on the shell double: a fresh machine with
// folder volumes and the double for every test, the libraries constructed in
// SetUp and destructed in TearDown. By default the shell library is bound
// to the double in SetUp, as when a command starts; a group that tests the
// binding itself, or an older shell without the double, says so in its
// layout. A failed test shows the machine's serial log.
//
// Header-only, beside ShellDouble.cpp, which a program on this fixture
// lists among its sources.
#pragma once

#include <HostPkg/Console.h>
#include <HostPkg/Memory.h>
#include <HostPkg/Serial.h>
#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>
#include <Library/ShellLib.h>
#include <Protocol/SimpleTextIn.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "../FolderVolumes.h"
#include "ShellDouble.h"

namespace ShellTest {

struct ShellDoubleLayout {
  size_t Volumes = 1;
  // Off for a shell that is not there, or an older one the test installs.
  bool WithShell = true;
  // Off when the test binds the library itself.
  bool Bind = true;
};

class ShellDoubleTest : public ::testing::Test {
 protected:
  explicit ShellDoubleTest(const ShellDoubleLayout &Layout = {})
      : Volumes_(Layout.Volumes), Machine(Volumes_.Config()), Layout_(Layout) {
    if (Layout.WithShell) {
      Shell.emplace(Machine);
    }
  }

  void SetUp() override {
    RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
    if (Layout_.Bind) {
      Bind();
    }
  }
  void TearDown() override {
    RunLibraryDestructors(Machine.ImageHandle(), Machine.SystemTable());
    if (HasFailure()) {
      std::cerr << "serial log:\n" << Machine.Machine().Serial().Log() << "\n";
    }
  }

  // ShellLibInitialize as a command's start runs it.
  void Bind() {
    ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS);
    if (Shell) {
      ASSERT_EQ(gShellProtocol, Shell->Shell());
      ASSERT_EQ(gShellParameters, Shell->Parameters());
    }
  }

  const Host::TestFolder &Folder(size_t Volume = 0) const { return Volumes_[Volume]; }
  // Files on FS0:, from the host side.
  void WriteHostFile(const std::filesystem::path &Relative, const std::string &Bytes) {
    ShellTest::WriteHostFile(Folder() / Relative, Bytes);
  }
  std::string ReadHostFile(const std::filesystem::path &Relative) {
    return ShellTest::ReadHostFile(Folder() / Relative);
  }

  // Copies a pool string the caller owns and frees it.
  std::u16string TakePool(CHAR16 *String) {
    if (String == nullptr) {
      return u"(null)";
    }
    std::u16string Copy(String);
    EXPECT_EQ(Machine.BootServices()->FreePool(String), EFI_SUCCESS);
    return Copy;
  }
  // Pool buffers charged to in-process code.
  size_t PoolCount() {
    Host::MemoryServices &Memory = Machine.Machine().Memory();
    return Memory.PoolSizesOwnedBy(nullptr).size() + Memory.PoolSizesOwnedBy(Machine.ImageHandle()).size();
  }

  const Host::ConsoleScreen &Screen() { return Machine.Machine().Console().Screen(); }
  void Type(const std::u16string &Keys) {
    for (char16_t Key : Keys) {
      Machine.Machine().Console().PushKey(Host::ConsoleKey{SCAN_NULL, Key, 0});
    }
  }

 public:
  // Text for messages and comparisons ("(null)" for NULL), and as bytes.
  static std::u16string Text(const CHAR16 *String) { return String == nullptr ? u"(null)" : String; }
  static std::string Narrow(const std::u16string &Wide) { return std::string(Wide.begin(), Wide.end()); }
  static std::string Narrow(const CHAR16 *String) { return Narrow(Text(String)); }

 private:
  // Before the machine, which is made over them.
  FolderVolumes Volumes_;

 protected:
  Host::TestMachine Machine;
  // After the machine: it installs its protocols there and goes first.
  std::optional<ShellDouble> Shell;

 private:
  ShellDoubleLayout Layout_;
};

}  // namespace ShellTest

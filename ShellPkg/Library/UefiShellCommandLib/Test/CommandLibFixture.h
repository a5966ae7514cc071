// A headless machine with the shell double and the command library (and
// every library before it) constructed, torn down again after each test.
#pragma once

#include "../../../Test/ShellDouble/ShellDouble.h"

#include <HostPkg/Serial.h>
#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

inline constexpr EFI_GUID kTestPackageGuid = {
    0x4f2a7c31, 0x9b6e, 0x4d05, {0x8a, 0x1c, 0x37, 0xe2, 0x5d, 0x90, 0xb4, 0x6f}};

class CommandLibFixture : public ::testing::Test {
 protected:
  explicit CommandLibFixture(Host::MachineConfig Config = {}) : Machine(std::move(Config)), Shell(Machine) {}

  // The shell library binds to the shell when a command starts, as here.
  void SetUp() override {
    RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
    ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS);
    ASSERT_EQ(gShellProtocol, Shell.Shell());
    ASSERT_EQ(gShellParameters, Shell.Parameters());
  }
  void TearDown() override {
    RunLibraryDestructors(Machine.ImageHandle(), Machine.SystemTable());
    if (HasFailure()) {
      std::cerr << "serial log:\n" << Machine.Machine().Serial().Log() << "\n";
    }
  }

  static std::u16string Text(const CHAR16 *String) { return String == nullptr ? u"(null)" : String; }
  static std::string Narrow(const CHAR16 *String) {
    std::u16string Wide = Text(String);
    return std::string(Wide.begin(), Wide.end());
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

  Host::TestMachine Machine;
  ShellTest::ShellDouble Shell;
};

// The shell core in-process on a machine with two folder volumes (FS0:,
// FS1:) and one bare disk (a block device without a file system), for map
// and load. FS0: is the current directory.
#pragma once

#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <string>

#include "Shell.h"
#include "Test/ShellCoreFixture.h"

namespace MapLoadTest {

using ShellTest::Narrow;

// Also for the shell's own strings, which may be NULL.
inline std::string Narrow(const char16_t *Text) {
  return Text == nullptr ? std::string() : ShellTest::Narrow(Text);
}

class MapLoadShellTest : public ::testing::Test {
 protected:
  MapLoadShellTest();
  void SetUp() override;
  void TearDown() override;

  // Copies a fixture image of the build (test-images/NAME.efi) to FS0:.
  void CopyImage(const std::string &Name, const std::string &Relative);
  EFI_STATUS Run(const std::u16string &Line, EFI_STATUS *CommandStatus = nullptr);
  std::string Output();

  Host::TestFolder Volume0{"l2map-fs0"};
  Host::TestFolder Volume1{"l2map-fs1"};
  Host::TestFolder DiskFolder{"l2map-disk"};
  Host::TestMachine Machine;

 private:
  ShellTest::ShellCore Core_;
};

}  // namespace MapLoadTest

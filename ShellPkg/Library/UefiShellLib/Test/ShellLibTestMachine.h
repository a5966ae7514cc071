// A machine with one folder volume and the shell double, the library bound
// to it as a command's would be.
#pragma once

#include <HostPkg/Console.h>
#include <HostPkg/Memory.h>
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../../../Test/ShellDouble/ShellDouble.h"

extern "C++" {
#include <Library/ImageEntryLists.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>
}

namespace ShellLibTest {

// Binds the library to a machine whose volume is a host folder, for tests that type keys and read
// the screen. The folder's name joins the process id and the test name, and leftovers are removed
// first. Fixture relies on its member order: the folder exists before the machine mounts it, the
// shell double is built on the machine, and destruction runs the other way.
class Folder {
 public:
  Folder() {
    Path = std::filesystem::temp_directory_path() / ("shelllib-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~Folder() { std::filesystem::remove_all(Path); }
  void Write(const std::string &Name, const std::string &Bytes) const {
    std::ofstream(Path / Name, std::ios::binary) << Bytes;
  }
  std::filesystem::path Path;
};

class Fixture : public ::testing::Test {
 protected:
  Fixture() : Machine(Host::MachineConfig{.Volumes = {Files.Path.string()}}), Shell(Machine) {
    RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
    // A constructor cannot use ASSERT_EQ, which returns from the function on failure, so a failed
    // bind is recorded and the test goes on.
    EXPECT_EQ(ShellLibInitialize(), EFI_SUCCESS);
  }
  const Host::ConsoleScreen &Screen() { return Machine.Machine().Console().Screen(); }
  void Type(std::u16string Keys) {
    for (char16_t Key : Keys) {
      // The scan code is null, so only character keys can be typed this way.
      Machine.Machine().Console().PushKey(Host::ConsoleKey{SCAN_NULL, Key, 0});
    }
  }

  Folder Files;
  Host::TestMachine Machine;
  ShellTest::ShellDouble Shell;
};

}  // namespace ShellLibTest

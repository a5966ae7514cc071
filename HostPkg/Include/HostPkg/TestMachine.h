// An in-process machine for unit tests of firmware libraries and of HostPkg.
//
// The machine is headless and runs on the virtual clock, so stalls and timer
// waits take no real time and a wait for input that can never come ends at
// once; Terminate throws Host::MachineTerminated instead of ending the
// process, so a failed assertion (its dead loop stops the machine) or a
// reset is something a test can expect. The test gets a builtin image handle
// of its own, the agent and parent for whatever it does.
//
//   #include <HostPkg/TestMachine.h>
//
//   TEST(MyLibrary, RefusesNull) {
//     Host::TestMachine Machine;  // or Host::TestMachine Machine({.Volumes = {Folder}});
//     RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
//     EXPECT_THROW(MyRoutine(nullptr), Host::MachineTerminated);
//   }
//
// Only one machine exists in a process at a time: create it inside the test.
#pragma once

#include <HostPkg/Images.h>
#include <HostPkg/Machine.h>

#include <memory>
#include <string>
#include <utility>

namespace Host {

// The same machine without an image handle of the test's own, for fixtures
// that keep the machine in a pointer or count the handles of a bare machine.
inline std::unique_ptr<Machine> MakeTestMachine(MachineConfig Config = {}) {
  Config.Headless = true;
  Config.VirtualClock = true;
  auto Made = std::make_unique<Machine>(std::move(Config));
  Made->ThrowOnTerminate = true;
  return Made;
}

class TestMachine {
 public:
  explicit TestMachine(MachineConfig Config = {}, const std::string &ImageName = "UnitTest")
      : Machine_(ForTests(std::move(Config))) {
    Machine_.ThrowOnTerminate = true;
    ImageHandle_ = Machine_.Images().RegisterBuiltinImage(ImageName);
  }
  TestMachine(const TestMachine &) = delete;
  TestMachine &operator=(const TestMachine &) = delete;

  Host::Machine &Machine() { return Machine_; }
  EFI_SYSTEM_TABLE *SystemTable() { return Machine_.SystemTable(); }
  EFI_BOOT_SERVICES *BootServices() { return Machine_.BootServices(); }
  EFI_RUNTIME_SERVICES *RuntimeServices() { return Machine_.RuntimeServices(); }
  EFI_HANDLE ImageHandle() const { return ImageHandle_; }

 private:
  static MachineConfig ForTests(MachineConfig Config) {
    Config.Headless = true;
    Config.VirtualClock = true;
    return Config;
  }

  Host::Machine Machine_;
  EFI_HANDLE ImageHandle_ = nullptr;
};

}  // namespace Host

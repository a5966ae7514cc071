// Host::TestMachine with the test program's library constructors run on it
// (so the debug UART is programmed as in an image) and the serial log at
// hand: what an assertion reported before the machine stopped.
//
//   FirmwareTestMachine Machine;
//   std::string Report = Machine.ExpectStop([&] { FreePool(&Local); });
//   EXPECT_THAT(Report, HasSubstr("!EFI_ERROR (Status)"));
#pragma once

#include <HostPkg/Serial.h>
#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

class FirmwareTestMachine {
 public:
  // Leaves the constructors to the test (RunConstructors), for tests that
  // prepare the machine first or watch a constructor fail.
  enum Deferred { kConstructorsLater };

  FirmwareTestMachine() : FirmwareTestMachine(kConstructorsLater) { RunConstructors(); }
  explicit FirmwareTestMachine(Deferred) : Test_({}, gEfiCallerBaseName) {}

  void RunConstructors() {
    RunLibraryConstructors(ImageHandle(), SystemTable());
    Mark();
  }

  Host::Machine &Machine() { return Test_.Machine(); }
  EFI_HANDLE ImageHandle() const { return Test_.ImageHandle(); }
  EFI_SYSTEM_TABLE *SystemTable() { return Test_.SystemTable(); }

  // Serial output since the last Mark (or since the constructors ran).
  std::string SerialOutput() { return Machine().Serial().Log().substr(Mark_); }
  void Mark() { Mark_ = Machine().Serial().Log().size(); }

  // Runs Action, which must stop the machine; returns the serial output it
  // wrote and leaves the stop's message in LastStop.
  std::string ExpectStop(const std::function<void()> &Action) {
    Mark();
    LastStop.clear();
    try {
      Action();
      ADD_FAILURE() << "the machine did not stop";
    } catch (const Host::MachineTerminated &Stop) {
      EXPECT_EQ(Stop.ExitCode, 2);
      LastStop = Stop.what();
    }
    return SerialOutput();
  }
  std::string LastStop;

 private:
  Host::TestMachine Test_;
  size_t Mark_ = 0;
};

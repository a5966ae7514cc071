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
#include <memory>
#include <string>
#include <utility>

class FirmwareTestMachine {
 public:
  // Leaves the constructors to the test (RunConstructors), for tests that
  // prepare the machine first or watch a constructor fail.
  enum Deferred { kConstructorsLater };

  FirmwareTestMachine() : FirmwareTestMachine(kConstructorsLater) { RunConstructors(); }
  explicit FirmwareTestMachine(Deferred, Host::MachineConfig Config = {})
      : Test_(std::move(Config), gEfiCallerBaseName) {}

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

// A gtest fixture over a fresh TestMachine with the constructors run, for
// tests that restart the machine per case and read the serial log.
class FirmwareMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = std::make_unique<Host::TestMachine>();
    RunLibraryConstructors(Machine_->ImageHandle(), Machine_->SystemTable());
  }
  void TearDown() override { Machine_.reset(); }

  // A fresh machine, for a test that stops one per case.
  void Restart() {
    Machine_.reset();
    FirmwareMachineTest::SetUp();
  }

  EFI_BOOT_SERVICES *BS() { return Machine_->BootServices(); }
  const std::string &SerialLog() { return Machine_->Machine().Serial().Log(); }

  std::unique_ptr<Host::TestMachine> Machine_;
};

// Runs a call that must fail an assertion and checks the reported text.
#define EXPECT_ASSERTS(Call, Text)                                       \
  do {                                                                   \
    EXPECT_THROW(Call, Host::MachineTerminated);                         \
    EXPECT_NE(SerialLog().find(Text), std::string::npos) << SerialLog(); \
  } while (0)

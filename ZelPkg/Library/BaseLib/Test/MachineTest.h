// Fixture for tests that watch assertion reports: a fresh in-process
// machine with the debug library's UART programmed. A fatal report's dead
// loop stops the machine, which the test sees as Host::MachineTerminated.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <HostPkg/Serial.h>
#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = std::make_unique<Host::TestMachine>();
    RunLibraryConstructors(Machine_->ImageHandle(), Machine_->SystemTable());
  }

  void TearDown() override { Machine_.reset(); }

  // A fresh machine, for a test that stops one per case.
  void Restart() {
    Machine_.reset();
    SetUp();
  }

  const std::string &SerialLog() { return Machine_->Machine().Serial().Log(); }

  std::unique_ptr<Host::TestMachine> Machine_;
};

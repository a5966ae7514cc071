// A fresh machine with the libraries' constructors run: the debug UART is
// programmed, so a failed assertion stops the machine with its report in
// the serial log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <HostPkg/Serial.h>
#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>

class NetLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = std::make_unique<Host::TestMachine>();
    RunLibraryConstructors(Machine_->ImageHandle(), Machine_->SystemTable());
  }
  void TearDown() override { Machine_.reset(); }

  // A fresh machine, for a test that stops one per case.
  void Restart() {
    Machine_.reset();
    NetLibTest::SetUp();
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

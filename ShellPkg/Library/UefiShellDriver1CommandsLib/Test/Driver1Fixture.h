// The shell core with the driver-model commands on a machine that also has
// HostPkg's sample bus, its two children and its driver.
#pragma once

#include <HostPkg/DriverSamples.h>
#include <Library/HandleParsingLib.h>

#include <cstdio>
#include <string>

#include "ShellCoreFixture/ShellCoreFixture.h"

namespace Driver1Test {

class Driver1CommandTest : public ShellTest::ShellCoreTest {
 protected:
  Driver1CommandTest() : Samples(Machine.Machine()) { Samples.Start(); }

  // The command's SHELL_STATUS as "lasterror" shows it.
  std::u16string RunStatus(const std::u16string &Line) {
    EXPECT_EQ(Run(Line), EFI_SUCCESS) << ShellTest::Narrow(Line);
    return Variable(u"lasterror").value_or(u"unset");
  }

  // A handle's shell number as the commands print and take it.
  static std::string Number(EFI_HANDLE Handle) {
    char Text[16];
    std::snprintf(Text, sizeof(Text), "%02llX", (unsigned long long)HandleParsingHandleToIndex(Handle));
    return Text;
  }
  static std::u16string Typed(EFI_HANDLE Handle) {
    std::string Text = Number(Handle);
    return std::u16string(Text.begin(), Text.end());
  }

  Host::DriverSamples Samples;
};

}  // namespace Driver1Test

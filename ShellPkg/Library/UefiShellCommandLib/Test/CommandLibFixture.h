// The command library's tests on the shared fixture of the shell double: a
// machine without volumes unless a group asks for some.
#pragma once

#include <Library/ShellCommandLib.h>

#include "../../../Test/ShellDouble/ShellDoubleFixture.h"

inline constexpr EFI_GUID kTestPackageGuid = {
    0x4f2a7c31, 0x9b6e, 0x4d05, {0x8a, 0x1c, 0x37, 0xe2, 0x5d, 0x90, 0xb4, 0x6f}};

class CommandLibFixture : public ShellTest::ShellDoubleTest {
 protected:
  explicit CommandLibFixture(size_t Volumes = 0) : ShellDoubleTest({.Volumes = Volumes}) {}
};

// What the in-process tests of the debug commands share: running a line
// for its status and reading a hex dump back; host tools are run with
// Host::HostCommandOutput.
#pragma once

#include <cstdio>
#include <regex>
#include <string>

#include <HostPkg/HostCommand.h>

#include "ShellCoreFixture/ShellCoreFixture.h"

namespace Debug1Test {

class Debug1CommandTest : public ShellTest::ShellCoreTest {
 protected:
  using ShellTest::ShellCoreTest::ShellCoreTest;
  // The line's status as the shell keeps it in lasterror.
  std::u16string RunStatus(const std::u16string &Line) {
    EXPECT_EQ(Run(Line), EFI_SUCCESS);
    return Variable(u"lasterror").value_or(u"unset");
  }
};

// A number as the commands read it: hexadecimal digits, no prefix.
inline std::u16string Hex(UINT64 Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "%llX", static_cast<unsigned long long>(Value));
  return std::u16string(Text, Text + std::char_traits<char>::length(Text));
}

// The bytes of the hex dump lines ("  OFFSET: XX XX ...-XX  *...*") in
// Output, in order.
inline std::string DumpedBytes(const std::string &Output) {
  std::string Bytes;
  static const std::regex Line(R"(\n  [0-9A-F]{8}: ([0-9A-F -]+) \*)");
  static const std::regex Byte("[0-9A-F]{2}");
  for (std::sregex_iterator It(Output.begin(), Output.end(), Line), End; It != End; ++It) {
    const std::string Hex = (*It)[1];
    for (std::sregex_iterator B(Hex.begin(), Hex.end(), Byte), BEnd; B != BEnd; ++B) {
      Bytes.push_back(static_cast<char>(std::stoi(B->str(), nullptr, 16)));
    }
  }
  return Bytes;
}

}  // namespace Debug1Test

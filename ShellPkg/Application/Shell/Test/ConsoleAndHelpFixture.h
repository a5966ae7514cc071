// The whole shell core started in-process over two folder volumes, as the
// shell image starts it: string package, shell-parameters and shell
// protocols, the shell library bound to them, the environment and the
// initial mappings (FS0: the first folder, FS1: the second).
#pragma once

#include <string>

#include "ShellCoreFixture/ShellCoreFixture.h"

namespace ConsoleTests {

using ShellTest::Ucs2Bytes;

class ShellCoreFixture : public ShellTest::ShellCoreTest {
 protected:
  ShellCoreFixture() : ShellCoreTest({.Volumes = 2}) {}

  // Opens a file through the shell's own OpenFileByName.
  SHELL_FILE_HANDLE Open(const std::u16string &Name, UINT64 Mode);

  // Frees a pool string and returns its text ("(null)" for NULL).
  std::string Take(CHAR16 *Text) { return Narrow(TakePool(Text)); }
  static std::string Narrow(const std::u16string &Text) { return std::string(Text.begin(), Text.end()); }
};

}  // namespace ConsoleTests

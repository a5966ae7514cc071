// The shell core started in-process as the image starts it (string package,
// shell-parameters and shell protocols, environment, mappings; FS0: is a
// fresh folder and the current directory), with test commands registered:
//
//   say ARGS...   prints its arguments joined by blanks
//   args ARGS...  prints each argument as [text]
//   fail N        returns N
//   if N          a script-only word that returns N
//   quit N        asks the shell to exit with N
//   leave N       asks the running script to end with N ("exit /b")
//   echo -on|-off switches the echo state
//   cat           prints standard input as "unicode:TEXT" (after the tag
//                 0xFEFF) or "ascii:TEXT", line ends kept
//   depth         prints the script record's Argc
#pragma once

#include <string>

#include "ShellCoreFixture/ShellCoreFixture.h"

namespace ExecuteTests {

using ShellTest::Narrow;

class ShellCoreTest : public ShellTest::ShellCoreTest {
 protected:
  EFI_STATUS RegisterCommands() override;
  // Copies the build's probe application to FS0:.
  void CopyProbe(const std::string &Relative) { CopyImage("ShellProbe", Relative); }

  const Host::TestFolder &Volume = Folder();
};

}  // namespace ExecuteTests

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

#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Shell.h"
#include "ShellCoreFixture.h"

namespace ExecuteTests {

std::string Narrow(const std::u16string &Text);

class ShellCoreTest : public ::testing::Test {
 protected:
  ShellCoreTest();
  void SetUp() override;
  void TearDown() override;

  void WriteFile(const std::string &Relative, const std::string &Bytes);
  void CopyProbe(const std::string &Relative);
  void SetVariable(const char16_t *Name, const char16_t *Value);
  void SetAlias(const char16_t *Command, const char16_t *Alias);
  std::optional<std::u16string> Variable(const char16_t *Name);

  // Runs Line with ExecuteCommandLine; Output() is what it showed.
  EFI_STATUS Run(const std::u16string &Line, EFI_STATUS *CommandStatus = nullptr);
  std::string Output();

  Host::TestFolder Volume{"g-shell-fs0"};
  Host::TestMachine Machine;

 private:
  ShellTest::ShellCore Core_;
};

}  // namespace ExecuteTests

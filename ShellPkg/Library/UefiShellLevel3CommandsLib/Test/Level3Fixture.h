// The shell core started in-process as the image starts it (string package,
// shell-parameters and shell protocols, environment, mappings; FS0: is a
// fresh folder and the current directory) with the level-3 commands of the
// library linked into the test and no test commands.
// The shell core's own fixture registers an echo of its own, which the
// library's registration of echo refuses, hence this one.
#pragma once

#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Shell.h"
#include "Test/ShellCoreFixture.h"

namespace Level3Test {

using ShellTest::Narrow;

class ShellCoreTest : public ::testing::Test {
 protected:
  ShellCoreTest();
  void SetUp() override;
  void TearDown() override;

  void WriteFile(const std::string &Relative, const std::string &Bytes);
  void SetVariable(const char16_t *Name, const char16_t *Value);
  void SetAlias(const char16_t *Command, const char16_t *Alias);
  std::optional<std::u16string> Variable(const char16_t *Name);

  // Runs Line with ExecuteCommandLine; Output() is what it showed.
  EFI_STATUS Run(const std::u16string &Line, EFI_STATUS *CommandStatus = nullptr);
  std::string Output();

  Host::TestFolder Volume{"level3-fs0"};
  Host::TestMachine Machine;

 private:
  ShellTest::ShellCore Core_;
};

}  // namespace Level3Test

/*
 * Runs a shell core on a simulated machine whose one volume is a host folder, and gives tests
 * short calls to write files, set variables and aliases, run a line and read its output. SetUp
 * starts the core and TearDown stops it. Between them every helper works on that one running core
 * or its folder.
 */
#include "Level3Fixture.h"

#include <HostPkg/Console.h>
#include <Library/ShellCommandLib.h>

#include <iostream>

#include "ShellCommandLine.h"
#include "ShellEnvVar.h"
#include "ShellExecute.h"

namespace Level3Test {

// The machine is built from the folder's path, so Volume must stay declared before Machine in the
// class.
ShellCoreTest::ShellCoreTest() : Machine(Host::MachineConfig{.Volumes = {Volume.String()}}) {}

void ShellCoreTest::SetUp() {
  Core_.StartForTest(Machine);
}

void ShellCoreTest::TearDown() {
  // The command library's exit request and echo state outlive the machine.
  if (ShellCommandExitRequested()) {
    ShellCommandRequestExit(FALSE, 0);
  }
  // Echo goes back on for the next test, whatever this one set.
  ShellCommandSetEcho(TRUE);
  if (HasFailure()) {
    std::cerr << "console:\n" << Machine.Machine().Console().Transcript() << "\n";
  }
  Core_.StopForTest();
}

void ShellCoreTest::WriteFile(const std::string &Relative, const std::string &Bytes) {
  ShellTest::WriteHostFile(Volume / Relative, Bytes);
}

void ShellCoreTest::SetVariable(const char16_t *Name, const char16_t *Value) {
  ShellTest::SetShellVariable(Name, Value);
}

void ShellCoreTest::SetAlias(const char16_t *Command, const char16_t *Alias) {
  ShellTest::SetShellAlias(Command, Alias);
}

std::optional<std::u16string> ShellCoreTest::Variable(const char16_t *Name) {
  return ShellTest::ShellVariable(Name);
}

EFI_STATUS ShellCoreTest::Run(const std::u16string &Line, EFI_STATUS *CommandStatus) {
  return Core_.RunLine(Line, CommandStatus);
}

std::string ShellCoreTest::Output() {
  return Core_.OutputSinceMark();
}

}  // namespace Level3Test

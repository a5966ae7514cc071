// Fixtures of the start-up and command-line tests.
//
// CoreShell brings up the shell's own protocols on an in-process machine the
// way start-up does (string package, shell-parameters and shell protocols,
// environment list), without the console logger or the prompt, so that the
// command-line preparation runs against the real environment and aliases.
//
// ShellSession runs the whole RunShellSession on a machine whose test image
// stands for the shell image: loaded from \EFI\BOOT\Shell.efi on the first
// volume, with the given load options; keys can be queued beforehand and
// the transcript read afterwards.
#pragma once

#include <HostPkg/Console.h>
#include <HostPkg/Memory.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shell.h"
#include "ShellCoreFixture.h"

namespace StartupTests {

std::string Narrow(const std::u16string &Text);

// The pool buffers charged to in-process code, by size, for leak checks.
std::map<UINTN, size_t> PoolBySize(Host::TestMachine &Machine);

// The value of a shell variable in the UEFI variable store, if any.
std::optional<std::u16string> StoredShellVariable(const char16_t *Name);

// Test commands: "say" prints its arguments joined by blanks and a line
// end; "quit N" asks the shell to exit with N; "fail N" returns N; "map"
// prints "map-ran".
// They belong to the profile kTestProfile.
inline constexpr const CHAR16 *kTestProfile = u"StartupTests";
void RegisterTestCommands();

class CoreShell {
 public:
  explicit CoreShell(Host::MachineConfig Config = {});
  ~CoreShell();
  CoreShell(const CoreShell &) = delete;
  CoreShell &operator=(const CoreShell &) = delete;

  Host::TestMachine &Machine() { return *Machine_; }
  void SetVariable(const char16_t *Name, const char16_t *Value);
  void SetAlias(const char16_t *Command, const char16_t *Alias);

  // PrepareCommandLine on a pool copy of Line; the result, or nullopt when
  // the line was dropped.
  std::optional<std::u16string> Prepare(const std::u16string &Line, EFI_STATUS *Status = nullptr);

 private:
  std::unique_ptr<Host::TestMachine> Machine_;
  ShellTest::ShellCore Core_;
};

// A script record pushed on the command library's script stack for the
// life of the object, with the given loop variables.
class PushedScript {
 public:
  explicit PushedScript(const std::vector<std::pair<std::u16string, std::u16string>> &LoopVariables);
  ~PushedScript();
  PushedScript(const PushedScript &) = delete;
  PushedScript &operator=(const PushedScript &) = delete;
};

class ShellSession {
 public:
  // Arguments are the shell's load options after its own name.
  explicit ShellSession(const std::vector<std::u16string> &Arguments);
  ~ShellSession();
  ShellSession(const ShellSession &) = delete;
  ShellSession &operator=(const ShellSession &) = delete;

  Host::TestFolder &Folder() { return Folder_; }
  Host::TestMachine &Machine() { return *Machine_; }
  void WriteFile(const std::string &Relative, const std::string &Text);
  void Type(const std::u16string &Text);  // queued keys; "\r" is Enter
  void TypeEscape();

  EFI_STATUS Run();
  std::string Transcript() const;
  // Pool buffers left by the run beyond those present before it: their
  // count, and their sizes for the failure message.
  size_t LeakedBuffers() const { return Leaked_.size(); }
  std::string LeakedSizes() const {
    std::string Text;
    for (UINTN Size : Leaked_) {
      Text += std::to_string(Size) + " ";
    }
    return Text;
  }

 private:
  void CountLeaks(std::map<UINTN, size_t> &Before, std::map<UINTN, size_t> &After);

  Host::TestFolder Folder_{"zel-shell-f"};
  std::unique_ptr<Host::TestMachine> Machine_;
  std::vector<std::u16string> Arguments_;
  std::vector<UINTN> Leaked_;
};

}  // namespace StartupTests

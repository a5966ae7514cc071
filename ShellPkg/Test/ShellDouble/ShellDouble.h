// A stand-in for the shell, for tests of code that reaches the shell only
// through the shell protocol and the shell-parameters protocol.
//
// ShellDouble installs a real EFI_SHELL_PROTOCOL on a handle of its own and
// an EFI_SHELL_PARAMETERS_PROTOCOL on the test's image handle of a
// Host::TestMachine. Behind them:
// - environment variables in a map by their exact names, as the shell keeps
//   them, and aliases by their names without regard to case;
// - one mapping per simple-file-system handle of the machine, "FS0:", "FS1:",
//   ... in handle-database order, each with a current directory; the current
//   mapping starts as FS0: (when there is one) at its root;
// - files opened, read, written and listed through the machine's real
//   volumes; names resolve as the shell's do: "map:\path", "\path" from the
//   current mapping's root, anything else from the current directory; "NUL"
//   and "NULL" open a null file;
// - OpenFileList matches "*" and "?" in the last element of the name, never
//   listing "." or "..";
// - StdIn reads the text the test gives with SetInput; StdOut and StdErr
//   record what is written (Output(), ErrorOutput()) and pass it on to the
//   system table's console output;
// - SetCurDir and SetCurrentDirectory keep the variable "cwd" in step, as
//   the shell does;
// - ExecutionBreak is a plain event; SignalBreak signals it as Ctrl-C does;
// - Argv and Argc are what the test sets with SetArguments.
// The other members (Execute, GetHelpText, SetMap, GetDeviceName,
// FindFiles, FindFilesInDir, OpenRoot, OpenRootByHandle, the GUID names,
// GetDevicePathFromFilePath, GetEnv and GetEnvEx of NULL) answer
// EFI_UNSUPPORTED or NULL, so a test sees how its code takes a shell that
// refuses them.
//
// Every name given to OpenFileByName is recorded in OpenedNames(), so a test
// can check the order in which code under test searches for a file.
//
// One double at a time (the protocol members carry no instance pointer);
// create it after the machine and drop it before.
//
// ShellDoubleFixture.h gives tests a machine with the double and the
// libraries constructed:
//
//   class MyTest : public ShellTest::ShellDoubleTest {};
//   TEST_F(MyTest, Parses) { Shell->SetArguments({u"cmd", u"-a"}); ... }
#pragma once

#include <HostPkg/TestMachine.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ShellTest {

class ShellDouble {
 public:
  explicit ShellDouble(Host::TestMachine &Machine);
  ~ShellDouble();
  ShellDouble(const ShellDouble &) = delete;
  ShellDouble &operator=(const ShellDouble &) = delete;

  EFI_SHELL_PROTOCOL *Shell() { return &Shell_; }
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters() { return &Parameters_; }
  EFI_HANDLE ShellHandle() const { return ShellHandle_; }

  void SetArguments(const std::vector<std::u16string> &Arguments);

  // The environment as the shell would hold it.
  void SetVariable(const std::u16string &Name, const std::u16string &Value, bool Volatile = true);
  std::optional<std::u16string> Variable(const std::u16string &Name) const;
  void SetAliasEntry(const std::u16string &Alias, const std::u16string &Command, bool Volatile = true);

  // Mapping names with their colon ("FS0:"), in order.
  std::vector<std::u16string> Mappings() const;
  // Makes Mapping ("fs0:", any case) current with Directory ("\dir") as its directory.
  void SetCurrentDirectory(const std::u16string &Mapping, const std::u16string &Directory);

  void SetInput(const std::u16string &Text);
  const std::u16string &Output() const { return Output_; }
  const std::u16string &ErrorOutput() const { return Error_; }
  void ClearOutput() {
    Output_.clear();
    Error_.clear();
  }

  void SignalBreak();
  bool PageBreakEnabled() const { return PageBreak_; }
  const std::vector<std::u16string> &OpenedNames() const { return Opened_; }
  void ClearOpenedNames() { Opened_.clear(); }

  // Internals the protocol members use.
  struct Mapping {
    std::u16string Name;  // "FS0:"
    EFI_HANDLE Handle;
    std::vector<UINT8> DevicePath;  // without its end node
    std::u16string Directory;       // "\" or "\dir"
    std::u16string Full;            // "fs0:\dir", kept for GetCurDir
  };
  struct Entry {
    std::u16string Name;
    std::u16string Value;
    bool Volatile;
  };
  struct ConsoleFile;

  static ShellDouble &Current();
  Mapping *FindMapping(const std::u16string &Name);
  // Splits Name into its mapping and its path from that mapping's root.
  bool Resolve(const std::u16string &Name, Mapping *&Map, std::u16string &Path);
  EFI_STATUS OpenResolved(Mapping &Map, const std::u16string &Path, UINT64 Mode, UINT64 Attributes,
                          EFI_FILE_PROTOCOL **File);
  EFI_STATUS Open(const std::u16string &Name, UINT64 Mode, UINT64 Attributes, EFI_FILE_PROTOCOL **File);
  EFI_STATUS AppendList(const std::u16string &Pattern, UINT64 Mode, EFI_SHELL_FILE_INFO *Head);

  std::map<std::u16string, Entry> Variables_;
  std::map<std::u16string, Entry> Aliases_;
  std::vector<Mapping> Maps_;
  size_t CurrentMap_ = 0;
  std::u16string Input_;
  size_t InputPosition_ = 0;
  std::u16string Output_;
  std::u16string Error_;
  std::vector<std::u16string> Opened_;
  bool PageBreak_ = false;
  std::vector<std::u16string> ArgumentText_;
  std::vector<CHAR16 *> ArgumentPointers_;
  std::u16string EnvironmentAnswer_;  // last GetEnv result, when composed

 private:
  Host::TestMachine &Machine_;
  EFI_SHELL_PROTOCOL Shell_{};
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters_{};
  EFI_HANDLE ShellHandle_ = nullptr;
  std::unique_ptr<ConsoleFile> StdIn_, StdOut_, StdErr_;
};

}  // namespace ShellTest

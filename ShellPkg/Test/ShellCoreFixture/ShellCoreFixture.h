// The shell core started in-process on a test machine the way the shell
// image starts it, and stopped again in reverse, for the tests of the shell
// core and of the command libraries (every zel_shell_core_test program on
// the whole core builds ShellCoreFixture.cpp):
// - ShellCore: the start-up steps and their undoing, on a machine the caller
//   owns;
// - ShellCoreTest: a GoogleTest fixture with a fresh machine (folder
//   volumes, bare disks) and the core for every test; a test group derives
//   from it, picks its machine with ShellCoreLayout and adds its own commands
//   in RegisterCommands;
// - CoreShell and ShellSession: the core without mappings for command-line
//   preparation, and a whole RunShellSession with the test image standing
//   for the shell image;
// - helpers for files on the folder volumes, variables in the store, pool in
//   use and a few test commands.
#pragma once

#include <HostPkg/Console.h>
#include <HostPkg/Memory.h>
#include <HostPkg/Serial.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../FolderVolumes.h"
#include "Shell.h"
#include "ShellCommandLine.h"
#include "ShellExecute.h"
#include "ShellEnvVar.h"
#include "ShellParametersProtocol.h"
#include "ShellProtocol.h"

namespace ShellTest {

// The start-up steps a fixture wants, taken in this order.
struct ShellCoreSteps {
  // Off when the fixture runs them itself (to count pool around them).
  bool LibraryConstructors = true;
  // String package, shell-parameters and shell protocols, shell library.
  bool Protocols = true;
  bool CommandLibrary = true;
  bool Environment = true;
  bool InitialMappings = true;
  // nullptr leaves no current directory.
  const CHAR16 *CurrentDirectory = u"fs0:\\";
};

// The step a start stopped at, if any, for the failure message.
struct ShellCoreStart {
  const char *Step = nullptr;
  EFI_STATUS Status = EFI_SUCCESS;
  explicit operator bool() const { return Step == nullptr; }
  std::string Message() const {
    return Step == nullptr ? std::string("started") : std::string(Step) + " failed: " + std::to_string(Status);
  }
};

// A fresh state record, as the shell image's start finds it.
inline void ResetShellInfo() {
  ShellInfoObject = SHELL_INFO{};
  InitializeListHead(&ShellInfoObject.BufferToFreeList.Link);
  InitializeListHead(&ShellInfoObject.CommandHistory.Link);
  InitializeListHead(&ShellInfoObject.SplitList.Link);
  InitializeListHead(&ShellInfoObject.OldShellList);
}

// A volatile shell variable or alias stored the way the shell stores its
// own, and a variable's value as the shell protocol answers it.
inline void SetShellVariable(const char16_t *Name, const char16_t *Value) {
  ASSERT_EQ(StoreShellVariable(reinterpret_cast<const CHAR16 *>(Name), reinterpret_cast<const CHAR16 *>(Value), TRUE),
            EFI_SUCCESS);
}
inline void SetShellAlias(const char16_t *Command, const char16_t *Alias) {
  ASSERT_EQ(
      StoreAliasVariable(reinterpret_cast<const CHAR16 *>(Command), reinterpret_cast<const CHAR16 *>(Alias), TRUE),
      EFI_SUCCESS);
}
inline std::optional<std::u16string> ShellVariable(const char16_t *Name) {
  CONST CHAR16 *Value = ShellInfoObject.NewEfiShellProtocol->GetEnv(reinterpret_cast<const CHAR16 *>(Name));
  if (Value == nullptr) {
    return std::nullopt;
  }
  return std::u16string(reinterpret_cast<const char16_t *>(Value));
}

// One shell core on a machine the fixture owns: Start brings it up, Stop
// takes it down again whatever Start reached.
class ShellCore {
 public:
  ShellCore() = default;
  ShellCore(const ShellCore &) = delete;
  ShellCore &operator=(const ShellCore &) = delete;

  ShellCoreStart Start(Host::TestMachine &Machine, const ShellCoreSteps &Steps = {}) {
    Machine_ = &Machine;
    Steps_ = Steps;
    if (Steps.LibraryConstructors) {
      RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
    }
    ResetShellInfo();
    ShellCoreStart Result = TakeSteps();
    MarkOutput();
    return Result;
  }

  // Undoes whatever Start reached, and what tests leave in the state record
  // (history, the image's paths), in reverse order.
  void Stop() {
    if (Machine_ == nullptr) {
      return;
    }
    for (LIST_ENTRY *List : {&ShellInfoObject.BufferToFreeList.Link, &ShellInfoObject.CommandHistory.Link}) {
      if (!IsListEmpty(List)) {
        ShellCommandFreeBuffers(List);
      }
    }
    if (ShellInfoObject.NewShellParametersProtocol != nullptr) {
      RemoveParametersInterface(ShellInfoObject.NewShellParametersProtocol);
    }
    // A test that shut the interface down itself leaves no break event.
    if (ShellInfoObject.NewEfiShellProtocol != nullptr &&
        ShellInfoObject.NewEfiShellProtocol->ExecutionBreak != nullptr) {
      ShutDownShellInterface(ShellInfoObject.NewEfiShellProtocol);
    }
    for (EFI_DEVICE_PATH_PROTOCOL *Path : {ShellInfoObject.ImageDevPath, ShellInfoObject.FileDevPath}) {
      if (Path != nullptr) {
        gBS->FreePool(Path);
      }
    }
    if (ShellInfoObject.HiiHandle != nullptr) {
      HiiRemovePackages(ShellInfoObject.HiiHandle);
    }
    if (EnvironmentLoaded_) {
      DropShellVariableList();
      EnvironmentLoaded_ = false;
    }
    if (Steps_.LibraryConstructors) {
      RunLibraryDestructors(Machine_->ImageHandle(), Machine_->SystemTable());
    }
    ShellInfoObject = SHELL_INFO{};
    Machine_ = nullptr;
  }

  // For a fixture's SetUp and TearDown: a start that fails fails the test,
  // and a failed test shows the machine's serial log.
  void StartForTest(Host::TestMachine &Machine, const ShellCoreSteps &Steps = {}) {
    ShellCoreStart Started = Start(Machine, Steps);
    ASSERT_TRUE(Started) << Started.Message();
  }
  void StopForTest() {
    Host::TestMachine *Machine = Machine_;
    Stop();
    if (Machine != nullptr && ::testing::Test::HasFailure()) {
      std::cerr << "serial log:\n" << Machine->Machine().Serial().Log() << "\n";
    }
  }

  // What the console got since the last mark; Start sets the first.
  void MarkOutput() { Mark_ = Machine_->Machine().Console().Transcript().size(); }
  // Runs Line as the prompt runs a line (the buffers the shell handed out
  // freed after it); OutputSinceMark() then shows what it printed.
  EFI_STATUS RunLine(const std::u16string &Line, EFI_STATUS *CommandStatus = nullptr) {
    MarkOutput();
    LIST_ENTRY Saved;
    SetAsideFreeList(&Saved);
    EFI_STATUS Status = ExecuteCommandLine(reinterpret_cast<const CHAR16 *>(Line.c_str()), CommandStatus);
    ReleaseCommandBuffers(&Saved);
    return Status;
  }
  std::string OutputSinceMark() const { return Machine_->Machine().Console().Transcript().substr(Mark_); }

 private:
  ShellCoreStart TakeSteps() {
    EFI_STATUS Status = EFI_SUCCESS;
    if (Steps_.Protocols) {
      ShellInfoObject.HiiHandle = HiiAddPackages(&gShellFileGuid, Machine_->ImageHandle(), ShellStrings, nullptr);
      if (ShellInfoObject.HiiHandle == nullptr) {
        return {"adding the string package", EFI_OUT_OF_RESOURCES};
      }
      Status = InstallParametersInterface(&ShellInfoObject.NewShellParametersProtocol, &ShellInfoObject.RootShell);
      if (EFI_ERROR(Status)) {
        return {"installing the shell-parameters protocol", Status};
      }
      if (EFI_ERROR(Status = InstallShellInterface(&ShellInfoObject.NewEfiShellProtocol))) {
        return {"installing the shell protocol", Status};
      }
      if (EFI_ERROR(Status = ShellLibInitialize())) {
        return {"binding the shell library", Status};
      }
    }
    if (Steps_.CommandLibrary && EFI_ERROR(Status = ShellCommandInitialize())) {
      return {"starting the command library", Status};
    }
    if (Steps_.Environment) {
      if (EFI_ERROR(Status = InitShellVariableList())) {
        return {"loading the environment", Status};
      }
      EnvironmentLoaded_ = true;
    }
    if (Steps_.InitialMappings && EFI_ERROR(Status = ShellCommandCreateInitialMappings())) {
      return {"creating the initial mappings", Status};
    }
    if (Steps_.CurrentDirectory != nullptr && EFI_ERROR(Status = EfiShellSetCurDir(nullptr, Steps_.CurrentDirectory))) {
      return {"setting the current directory", Status};
    }
    return {};
  }

  Host::TestMachine *Machine_ = nullptr;
  ShellCoreSteps Steps_;
  bool EnvironmentLoaded_ = false;
  size_t Mark_ = 0;
};

// The pool buffers charged to in-process code, by size, for leak checks.
inline std::map<UINTN, size_t> PoolBySize(Host::TestMachine &Machine) {
  std::map<UINTN, size_t> Sizes;
  for (EFI_HANDLE Owner : {EFI_HANDLE(nullptr), Machine.ImageHandle()}) {
    for (UINTN Size : Machine.Machine().Memory().PoolSizesOwnedBy(Owner)) {
      Sizes[Size]++;
    }
  }
  return Sizes;
}

inline size_t PoolBuffers(Host::TestMachine &Machine) {
  size_t Count = 0;
  for (const auto &[Size, Buffers] : PoolBySize(Machine)) {
    Count += Buffers;
  }
  return Count;
}

// ASCII for messages; anything else shows as '?'.
inline std::string Narrow(const std::u16string &Text) {
  std::string Out;
  for (char16_t Char : Text) {
    Out += Char < 0x80 ? static_cast<char>(Char) : '?';
  }
  return Out;
}

// UCS-2 text as the bytes of a little-endian file, optionally after the
// tag FF FE.
inline std::string Ucs2Bytes(const std::u16string &Text, bool Tagged) {
  std::string Bytes = Tagged ? std::string("\xFF\xFE") : std::string();
  for (char16_t Char : Text) {
    Bytes += char(Char & 0xFF);
    Bytes += char(Char >> 8);
  }
  return Bytes;
}

// A variable straight from the store, without a terminator added; nullopt
// when it does not exist.
inline std::optional<std::u16string> StoredVariable(const std::u16string &Name, const EFI_GUID &Guid,
                                                    UINT32 *Attributes = nullptr) {
  CHAR16 *VariableName = const_cast<CHAR16 *>(Name.c_str());
  EFI_GUID Vendor = Guid;
  UINTN Size = 0;
  if (gRT->GetVariable(VariableName, &Vendor, Attributes, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return std::nullopt;
  }
  std::vector<CHAR16> Value(Size / sizeof(CHAR16) + 1, 0);
  if (gRT->GetVariable(VariableName, &Vendor, Attributes, &Size, Value.data()) != EFI_SUCCESS) {
    return std::nullopt;
  }
  return std::u16string(Value.data(), Size / sizeof(CHAR16));
}

// Argument Index of the running command, and its first argument as a number.
inline std::u16string Argument(UINTN Index) {
  return reinterpret_cast<const char16_t *>(gShellParameters->Argv[Index]);
}

inline UINT64 FirstNumber() {
  return gShellParameters->Argc < 2 ? 0 : ShellParseUintn(gShellParameters->Argv[1]);
}

inline VOID PrintText(const std::u16string &Text) {
  ShellPrintFormat(-1, -1, u"%s", reinterpret_cast<const CHAR16 *>(Text.c_str()));
}

// "say ARGS..." prints its arguments joined by blanks and a line end.
inline SHELL_STATUS EFIAPI SayCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  std::u16string Text;
  for (UINTN Index = 1; Index < gShellParameters->Argc; Index++) {
    Text += (Index > 1 ? u" " : u"") + Argument(Index);
  }
  PrintText(Text + u"\r\n");
  return SHELL_SUCCESS;
}

// "fail N" returns N.
inline SHELL_STATUS EFIAPI FailCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return (SHELL_STATUS)FirstNumber();
}

// "quit N" asks the shell to exit with N.
inline SHELL_STATUS EFIAPI QuitCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ShellCommandRequestExit(FALSE, FirstNumber());
  return (SHELL_STATUS)FirstNumber();
}

struct TestCommand {
  const CHAR16 *Name;
  SHELL_COMMAND_HANDLER Handler;
};

// Registers the commands as internal ones of Profile; the first failure.
inline EFI_STATUS RegisterTestCommands(std::initializer_list<TestCommand> Commands, SHELL_GET_MAN_FILENAME ManFile,
                                       const CHAR16 *Profile) {
  for (const TestCommand &Command : Commands) {
    EFI_STATUS Status = ShellCommandRegister(Command.Name, Command.Handler, ManFile, 0, Profile, TRUE, nullptr, 0);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// The machine of a ShellCoreTest.
struct ShellCoreLayout {
  // Folder volumes: FS0: is the first.
  size_t Volumes = 1;
  // Block devices of 64 KiB without a file system.
  size_t BareDisks = 0;
  // More disks after them, as zelhost's --disk takes them.
  std::vector<std::string> DiskEntries = {};
  ShellCoreSteps Steps = {};
  // UARTs with the serial I/O protocol, each on a host pseudo-terminal.
  UINT32 SerialPorts = 0;
};

// The whole shell core started for every test on a fresh machine and
// stopped after it; a failed test shows the console and the serial log.
class ShellCoreTest : public ::testing::Test {
 protected:
  explicit ShellCoreTest(const ShellCoreLayout &Layout = {});
  void SetUp() override;
  void TearDown() override;
  // A test group's own commands, registered once the core is up.
  virtual EFI_STATUS RegisterCommands() { return EFI_SUCCESS; }

  const Host::TestFolder &Folder(size_t Volume = 0) const { return Volumes_[Volume]; }
  // Files behind a folder volume (FS0: unless Volume says otherwise).
  void WriteFile(const std::string &Relative, const std::string &Bytes) { WriteFile(0, Relative, Bytes); }
  void WriteFile(size_t Volume, const std::string &Relative, const std::string &Bytes);
  std::string ReadHostFile(const std::string &Relative) const { return ReadHostFile(0, Relative); }
  std::string ReadHostFile(size_t Volume, const std::string &Relative) const;
  bool Exists(const std::string &Relative) const { return Exists(0, Relative); }
  bool Exists(size_t Volume, const std::string &Relative) const;
  // A built image onto a volume; by name, one of the build's test-images/
  // onto FS0: (tests run in the build folder).
  void CopyImage(const std::filesystem::path &Built, size_t Volume, const std::string &Relative);
  void CopyImage(const std::string &Name, const std::string &Relative);

  // Volatile shell variables and aliases, and a variable as the shell
  // protocol answers it.
  void SetVariable(const std::u16string &Name, const std::u16string &Value);
  void SetAlias(const std::u16string &Command, const std::u16string &Alias);
  std::optional<std::u16string> Variable(const std::u16string &Name);

  // Runs Line as the prompt does; Output() is what it printed.
  EFI_STATUS Run(const std::u16string &Line, EFI_STATUS *CommandStatus = nullptr);
  std::string Output() { return Core_.OutputSinceMark(); }
  std::string Transcript();
  // Frees a pool string and returns its text ("(null)" for NULL).
  std::u16string TakePool(CHAR16 *Text);
  // Pool buffers held now, once those kept for the current command line
  // are let go.
  size_t PoolBuffers();

 private:
  // Before the machine, which is made over them.
  FolderVolumes Volumes_;

 protected:
  Host::TestMachine Machine;

 private:
  ShellCoreSteps Steps_;
  ShellCore Core_;
};

// A shell variable in the UEFI variable store, if any.
std::optional<std::u16string> StoredShellVariable(const char16_t *Name);

// The commands of CoreShell and ShellSession tests: "say" prints its
// arguments joined by blanks and a line end; "quit N" asks the shell to exit
// with N; "fail N" returns N; "map" prints "map-ran". They belong to the
// profile kTestProfile.
inline constexpr const CHAR16 *kTestProfile = u"StartupTests";
void RegisterSessionCommands();

// The shell's own protocols brought up the way start-up does (string
// package, shell-parameters and shell protocols, environment list) without
// mappings, a current directory, the console logger or the prompt, so that
// command-line preparation runs against the real environment and aliases.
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
  ShellCore Core_;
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

// The whole RunShellSession on a machine whose test image stands for the
// shell image: loaded from \EFI\BOOT\Shell.efi on the first volume, with
// the given load options; keys can be queued beforehand and the transcript
// read afterwards.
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
  std::string LeakedSizes() const;

 private:
  void CountLeaks(std::map<UINTN, size_t> &Before, std::map<UINTN, size_t> &After);

  Host::TestFolder Folder_{"zel-shell-f"};
  std::unique_ptr<Host::TestMachine> Machine_;
  std::vector<std::u16string> Arguments_;
  std::vector<UINTN> Leaked_;
};

}  // namespace ShellTest

/*
 * Runs the shell core against a simulated machine, from preparing a single command line to a whole
 * session, and puts the global state back afterwards. CoreShell and ShellCoreTest hand their
 * machine to a ShellCore, which starts the core in steps and undoes them. ShellSession instead
 * dresses up the test image's loaded-image record and calls RunShellSession, comparing pool use
 * before and after. All of them work through the one global ShellInfoObject and the command
 * library's own state, so one core must be stopped before the next is started.
 */
#include "ShellCoreFixture.h"

#include <HostPkg/Storage.h>
#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/LoadedImage.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "ShellCommandLine.h"
#include "ShellEnvVar.h"
#include "ShellParametersProtocol.h"
#include "ShellProtocol.h"

namespace ShellTest {

namespace {

// The words are joined without quoting, so an argument that contains a blank reads back as two.
// {"Shell.efi", "a", "b"} becomes "Shell.efi a b".
std::u16string Joined(const std::vector<std::u16string> &Words) {
  std::u16string Text;
  for (const auto &Word : Words) {
    if (!Text.empty()) {
      Text += u' ';
    }
    Text += Word;
  }
  return Text;
}

CONST CHAR16 *EFIAPI TestManFile() {
  return u"StartupTestCommands";
}

SHELL_STATUS EFIAPI MapCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ShellPrintFormat(-1, -1, u"map-ran\r\n");
  return SHELL_SUCCESS;
}

}  // namespace

// Reads through the runtime services under the shell's vendor GUID, so it needs no installed shell
// protocol, unlike ShellVariable.
std::optional<std::u16string> StoredShellVariable(const char16_t *Name) {
  return StoredVariable(reinterpret_cast<const CHAR16 *>(Name), SHELL_VARIABLE_GUID);
}

// Registration stops at the first failure, and commands registered before it stay registered.
void RegisterSessionCommands() {
  if (EFI_ERROR(RegisterTestCommands(
          {{u"say", SayCommand}, {u"quit", QuitCommand}, {u"fail", FailCommand}, {u"map", MapCommand}}, TestManFile,
          kTestProfile))) {
    throw std::runtime_error("cannot register a test command");
  }
}

namespace {
// FTEST_SERIAL=1 shows the firmware's debug output (assertions) on stdout.
Host::MachineConfig WithSerial(Host::MachineConfig Config) {
  // Only the presence of the variable counts, whatever its value.
  if (std::getenv("FTEST_SERIAL") != nullptr) {
    Config.SerialFile = "stdio";
  }
  return Config;
}
Host::MachineConfig WithSerialPorts(Host::MachineConfig Config, UINT32 Ports) {
  Config.SerialPorts = Ports;
  return Config;
}
}  // namespace

CoreShell::CoreShell(Host::MachineConfig Config)
    : Machine_(std::make_unique<Host::TestMachine>(WithSerial(std::move(Config)))) {
  // Command lines are prepared without mappings or a current directory.
  ShellCoreStart Started = Core_.Start(*Machine_, {.InitialMappings = false, .CurrentDirectory = nullptr});
  // A constructor that throws gets no destructor call, so the steps already taken are undone here,
  // while the machine still exists.
  if (!Started) {
    Core_.Stop();
    throw std::runtime_error("the shell core could not be started: " + Started.Message());
  }
}

CoreShell::~CoreShell() {
  // Core_ holds a plain pointer to the machine and needs it to run the library destructors, so
  // this must come before the members are destroyed.
  Core_.Stop();
}

std::string ShellSession::LeakedSizes() const {
  std::string Text;
  for (UINTN Size : Leaked_) {
    Text += std::to_string(Size) + " ";
  }
  return Text;
}

void CoreShell::SetVariable(const char16_t *Name, const char16_t *Value) {
  if (EFI_ERROR(
          StoreShellVariable(reinterpret_cast<const CHAR16 *>(Name), reinterpret_cast<const CHAR16 *>(Value), TRUE))) {
    throw std::runtime_error("cannot store a shell variable");
  }
}

void CoreShell::SetAlias(const char16_t *Command, const char16_t *Alias) {
  if (EFI_ERROR(StoreAliasVariable(reinterpret_cast<const CHAR16 *>(Command), reinterpret_cast<const CHAR16 *>(Alias),
                                   TRUE))) {
    throw std::runtime_error("cannot store an alias");
  }
}

// PrepareCommandLine gets the address of the pool pointer, so it can replace the buffer or leave
// it null for a dropped line. Status is filled in either way.
std::optional<std::u16string> CoreShell::Prepare(const std::u16string &Line, EFI_STATUS *Status) {
  LIST_ENTRY Saved;
  // Buffers handed out during preparation go on a fresh list and are let go by
  // ReleaseCommandBuffers. Saved lives on this stack frame, so the two calls must stay paired
  // within the function.
  SetAsideFreeList(&Saved);
  CHAR16 *Copy = static_cast<CHAR16 *>(AllocateCopyPool((Line.size() + 1) * sizeof(CHAR16), Line.c_str()));
  EFI_STATUS Result = PrepareCommandLine(&Copy);
  if (Status != nullptr) {
    *Status = Result;
  }
  std::optional<std::u16string> Prepared;
  if (Copy != nullptr) {
    Prepared = std::u16string(reinterpret_cast<const char16_t *>(Copy));
    FreePool(Copy);
  }
  ReleaseCommandBuffers(&Saved);
  return Prepared;
}

PushedScript::PushedScript(const std::vector<std::pair<std::u16string, std::u16string>> &LoopVariables) {
  auto *Script = static_cast<SCRIPT_FILE *>(AllocateZeroPool(sizeof(SCRIPT_FILE)));
  // A zeroed list head is not a valid empty list, so both must be initialised before use.
  InitializeListHead(&Script->CommandList);
  InitializeListHead(&Script->SubstituteList);
  // The size is in bytes and includes the terminator: 9 characters of 2 bytes, 18 in all.
  Script->ScriptName = static_cast<CHAR16 *>(AllocateCopyPool(sizeof(u"test.nsh"), u"test.nsh"));
  for (const auto &[Name, Value] : LoopVariables) {
    auto *Variable = static_cast<ALIAS_ENTRY *>(AllocateZeroPool(sizeof(ALIAS_ENTRY)));
    Variable->Alias = static_cast<CHAR16 *>(AllocateCopyPool((Name.size() + 1) * sizeof(CHAR16), Name.c_str()));
    Variable->CommandString =
        static_cast<CHAR16 *>(AllocateCopyPool((Value.size() + 1) * sizeof(CHAR16), Value.c_str()));
    // Inserting at the tail keeps the caller's order. Alias holds the loop variable's name and
    // CommandString its value.
    InsertNodeAtTail(&Script->SubstituteList, &Variable->Link);
  }
  ShellCommandPushPopScript(Script);
}

PushedScript::~PushedScript() {
  // A null argument pops the top record, so nested objects must end in the reverse order of their
  // creation.
  ShellCommandPushPopScript(nullptr);
}

ShellSession::ShellSession(const std::vector<std::u16string> &Arguments) : Arguments_(Arguments) {
  std::filesystem::create_directories(Folder_ / "EFI" / "BOOT");
  // The file can be empty because Run only looks up its path; the running code is the test image.
  WriteFile("EFI/BOOT/Shell.efi", "");
  Machine_ =
      std::make_unique<Host::TestMachine>(WithSerial(Host::MachineConfig{.Volumes = {Folder_.String()}}), "Shell.efi");
}

ShellSession::~ShellSession() = default;

void ShellSession::WriteFile(const std::string &Relative, const std::string &Text) {
  WriteHostFile(Folder_ / Relative, Text);
}

void ShellSession::Type(const std::u16string &Text) {
  for (char16_t Char : Text) {
    Host::ConsoleKey Key;
    Key.UnicodeChar = Char;
    Machine_->Machine().Console().PushKey(Key);
  }
}

// In UEFI input, Escape is a scan code without a character, so Type cannot queue it.
void ShellSession::TypeEscape() {
  Host::ConsoleKey Key;
  Key.ScanCode = SCAN_ESC;
  Machine_->Machine().Console().PushKey(Key);
}

// Compares counts per size: 3 buffers of 64 bytes before and 5 after record 64 twice. Sizes whose
// count fell are ignored, and a freed buffer replaced by another of the same size does not show.
void ShellSession::CountLeaks(std::map<UINTN, size_t> &Before, std::map<UINTN, size_t> &After) {
  Leaked_.clear();
  for (const auto &[Size, Count] : After) {
    size_t Had = Before.count(Size) != 0 ? Before[Size] : 0;
    for (size_t Extra = Had; Extra < Count; Extra++) {
      Leaked_.push_back(Size);
    }
  }
}

EFI_STATUS ShellSession::Run() {
  // Taken before the constructors, so anything they allocate and their destructors do not free
  // counts as a leak.
  std::map<UINTN, size_t> Before = PoolBySize(*Machine_);
  RunLibraryConstructors(Machine_->ImageHandle(), Machine_->SystemTable());
  ResetShellInfo();
  RegisterSessionCommands();

  // The test image stands for the shell image loaded from the boot volume.
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage));
  // The record belongs to the machine and will point at buffers local to this call, so the whole
  // of it is saved and put back after the session.
  EFI_LOADED_IMAGE_PROTOCOL Original = *LoadedImage;
  std::u16string InVolume;
  LoadedImage->DeviceHandle =
      Machine_->Machine().Storage().FindVolume((Folder_ / "EFI" / "BOOT" / "Shell.efi").string(), &InVolume);
  if (LoadedImage->DeviceHandle == nullptr) {
    throw std::runtime_error("the boot volume is missing");
  }
  // With no device given, this allocates a path holding just the file's node; it is freed before
  // the second pool count.
  EFI_DEVICE_PATH_PROTOCOL *FilePath = FileDevicePath(nullptr, reinterpret_cast<const CHAR16 *>(InVolume.c_str()));
  LoadedImage->FilePath = FilePath;
  std::vector<std::u16string> Words{u"Shell.efi"};
  Words.insert(Words.end(), Arguments_.begin(), Arguments_.end());
  std::u16string Options = Joined(Words);
  LoadedImage->LoadOptions = const_cast<char16_t *>(Options.c_str());
  // Counted in bytes with the terminator: "Shell.efi" alone gives (9 + 1) * 2 = 20.
  LoadedImage->LoadOptionsSize = static_cast<UINT32>((Options.size() + 1) * sizeof(CHAR16));

  EFI_STATUS Status = RunShellSession(gImageHandle, gST);
  *LoadedImage = Original;
  FreePool(FilePath);
  // As for a real image, what the libraries keep for the image's life goes
  // with their destructors; only then is anything left a leak.
  RunLibraryDestructors(Machine_->ImageHandle(), Machine_->SystemTable());
  std::map<UINTN, size_t> After = PoolBySize(*Machine_);
  CountLeaks(Before, After);
  return Status;
}

std::string ShellSession::Transcript() const {
  return Machine_->Machine().Console().Transcript();
}

ShellCoreTest::ShellCoreTest(const ShellCoreLayout &Layout)
    : Volumes_(Layout.Volumes, Layout.BareDisks, Layout.DiskEntries),
      Machine(WithSerial(WithSerialPorts(Volumes_.Config(), Layout.SerialPorts))),
      Steps_(Layout.Steps) {}

void ShellCoreTest::SetUp() {
  Core_.StartForTest(Machine, Steps_);
  // The assertion in StartForTest returns from that function alone, so a failed start has to be
  // checked for here.
  if (HasFatalFailure()) {
    return;
  }
  ASSERT_EQ(RegisterCommands(), EFI_SUCCESS);
  // Marks again so that Output() leaves out whatever RegisterCommands printed.
  Core_.MarkOutput();
}

// GoogleTest calls this even after a fatal failure in SetUp, so the core may be only partly
// started; Stop copes with that.
void ShellCoreTest::TearDown() {
  // The command library's exit request and echo state outlive the machine.
  if (ShellCommandExitRequested()) {
    ShellCommandRequestExit(FALSE, 0);
  }
  ShellCommandSetEcho(TRUE);
  if (HasFailure()) {
    std::cerr << "console:\n" << Transcript() << "\n";
  }
  Core_.StopForTest();
}

void ShellCoreTest::WriteFile(size_t Volume, const std::string &Relative, const std::string &Bytes) {
  WriteHostFile(Folder(Volume) / Relative, Bytes);
}

std::string ShellCoreTest::ReadHostFile(size_t Volume, const std::string &Relative) const {
  // The namespace must be spelled out, since the member overloads hide the free function of the
  // same name.
  return ShellTest::ReadHostFile(Folder(Volume) / Relative);
}

bool ShellCoreTest::Exists(size_t Volume, const std::string &Relative) const {
  return std::filesystem::exists(Folder(Volume) / Relative);
}

void ShellCoreTest::CopyImage(const std::filesystem::path &Built, size_t Volume, const std::string &Relative) {
  CopyHostFile(Built, Folder(Volume) / Relative);
}

void ShellCoreTest::CopyImage(const std::string &Name, const std::string &Relative) {
  CopyImage("test-images/" + Name + ".efi", 0, Relative);
}

void ShellCoreTest::SetVariable(const std::u16string &Name, const std::u16string &Value) {
  // The helper asserts inside itself, so a failed store marks the test as failed but does not end
  // its body.
  SetShellVariable(Name.c_str(), Value.c_str());
}

void ShellCoreTest::SetAlias(const std::u16string &Command, const std::u16string &Alias) {
  SetShellAlias(Command.c_str(), Alias.c_str());
}

std::optional<std::u16string> ShellCoreTest::Variable(const std::u16string &Name) {
  return ShellVariable(Name.c_str());
}

EFI_STATUS ShellCoreTest::Run(const std::u16string &Line, EFI_STATUS *CommandStatus) {
  return Core_.RunLine(Line, CommandStatus);
}

std::string ShellCoreTest::Transcript() {
  return Machine.Machine().Console().Transcript();
}

std::u16string ShellCoreTest::TakePool(CHAR16 *Text) {
  if (Text == nullptr) {
    return u"(null)";
  }
  std::u16string Copy(reinterpret_cast<const char16_t *>(Text));
  // EXPECT is used because a fatal assertion cannot return from a function that yields a value.
  // The text is copied first, as the buffer is gone after this.
  EXPECT_EQ(Machine.BootServices()->FreePool(Text), EFI_SUCCESS);
  return Copy;
}

size_t ShellCoreTest::PoolBuffers() {
  // This is more than a query: strings the shell still kept on this list become invalid, so tests
  // must copy what they need beforehand.
  ShellCommandFreeBuffers(&ShellInfoObject.BufferToFreeList.Link);
  return ShellTest::PoolBuffers(Machine);
}

}  // namespace ShellTest

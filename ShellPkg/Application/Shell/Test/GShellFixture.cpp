/*
 * Starts the shell core inside the test process, registers a set of small commands and runs
 * command lines against them. SetUp goes from the library constructors through the protocols,
 * environment and mappings to the command registrations, each step building on earlier ones, and
 * TearDown takes the parts down and clears the global state. The commands read their arguments
 * from gShellParameters and print to the console. Run notes the transcript length in Mark_ before
 * it executes a line, and Output returns what was added since, so the two are used as a pair.
 */
#include "GShellFixture.h"

#include <HostPkg/Console.h>
#include <HostPkg/Serial.h>
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "ShellCommandLine.h"
#include "ShellEnvVar.h"
#include "ShellExecute.h"
#include "ShellParametersProtocol.h"
#include "ShellProtocol.h"

namespace GShellTest {

namespace {

// Does not check the range: Index must be below Argc.
std::u16string Argument(UINTN Index) {
  return reinterpret_cast<const char16_t *>(gShellParameters->Argv[Index]);
}

// Without an argument the number is 0, so a bare "fail" returns success.
UINT64 FirstNumber() {
  return gShellParameters->Argc < 2 ? 0 : ShellParseUintn(gShellParameters->Argv[1]);
}

// The text goes in as the value of %s, not as the format, so a percent sign in an argument is
// printed as it is.
VOID PrintText(const std::u16string &Text) {
  ShellPrintFormat(-1, -1, u"%s", reinterpret_cast<const CHAR16 *>(Text.c_str()));
}

SHELL_STATUS EFIAPI SayCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  std::u16string Text;
  // Starts at 1 because Argv[0] is the command's own name.
  for (UINTN Index = 1; Index < gShellParameters->Argc; Index++) {
    Text += (Index > 1 ? u" " : u"") + Argument(Index);
  }
  PrintText(Text + u"\r\n");
  return SHELL_SUCCESS;
}

// The brackets show where each argument begins and ends: the two arguments "a b" and "c" print as
// [a b][c], which SayCommand could not tell from three.
SHELL_STATUS EFIAPI ArgsCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  std::u16string Text;
  for (UINTN Index = 1; Index < gShellParameters->Argc; Index++) {
    Text += u"[" + Argument(Index) + u"]";
  }
  PrintText(Text + u"\r\n");
  return SHELL_SUCCESS;
}

// Registered as both "fail" and "if", so the two words differ only in how the shell treats them.
SHELL_STATUS EFIAPI FailCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return (SHELL_STATUS)FirstNumber();
}

SHELL_STATUS EFIAPI QuitCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ShellCommandRequestExit(FALSE, FirstNumber());
  return (SHELL_STATUS)FirstNumber();
}

// Returns success whatever the number, so a test that sees N knows it came through the exit
// request and not from the command's own status.
SHELL_STATUS EFIAPI LeaveCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ShellCommandRequestExit(TRUE, FirstNumber());
  return SHELL_SUCCESS;
}

// Anything but exactly one argument, "-on" or "-off", leaves the state as it is and is not
// reported.
SHELL_STATUS EFIAPI EchoCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (gShellParameters->Argc == 2 && Argument(1) == u"-off") {
    ShellCommandSetEcho(FALSE);
  } else if (gShellParameters->Argc == 2 && Argument(1) == u"-on") {
    ShellCommandSetEcho(TRUE);
  }
  return SHELL_SUCCESS;
}

// Gathers the whole input before decoding, since a read may end in the middle of a 16-bit
// character.
SHELL_STATUS EFIAPI CatCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  std::vector<UINT8> Bytes;
  UINT8 Chunk[256];
  for (;;) {
    // Size goes in as the room available and comes back as the bytes read, so it is set again on
    // each pass. An error ends the loop just as the end of the input does.
    UINTN Size = sizeof(Chunk);
    if (EFI_ERROR(gShellProtocol->ReadFile(gShellParameters->StdIn, &Size, Chunk)) || Size == 0) {
      break;
    }
    Bytes.insert(Bytes.end(), Chunk, Chunk + Size);
  }
  std::u16string Text;
  // FF FE is the tag 0xFEFF with its low byte first, the order in which the pairs below are joined
  // as well.
  if (Bytes.size() >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xFE) {
    Text = u"unicode:";
    // An odd last byte is left out: of FF FE 61 00 62 only 61 00 becomes a character, "a", because
    // at index 4 no second byte follows.
    for (size_t Index = 2; Index + 1 < Bytes.size(); Index += 2) {
      Text += static_cast<char16_t>(Bytes[Index] | (Bytes[Index + 1] << 8));
    }
  } else {
    Text = u"ascii:";
    for (UINT8 Byte : Bytes) {
      Text += static_cast<char16_t>(Byte);
    }
  }
  // No line end is added, so the output shows exactly how the input ended. A zero character would
  // cut the text short, as PrintText passes a terminated string.
  PrintText(Text);
  return SHELL_SUCCESS;
}

// Prints "argc none" when no script is running, otherwise a line such as "argc 2".
SHELL_STATUS EFIAPI DepthCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  SCRIPT_FILE *Script = ShellCommandTopScript();
  std::u16string Text = u"argc " + (Script == nullptr ? std::u16string(u"none") : std::u16string());
  if (Script != nullptr) {
    for (char Digit : std::to_string(Script->Argc)) {
      Text += static_cast<char16_t>(Digit);
    }
  }
  PrintText(Text + u"\r\n");
  return SHELL_SUCCESS;
}

CONST CHAR16 *EFIAPI TestManFileName(VOID) {
  return u"GShellTest";
}

}  // namespace

// Each 16-bit unit outside ASCII becomes one "?", so a surrogate pair gives two.
std::string Narrow(const std::u16string &Text) {
  std::string Out;
  for (char16_t Char : Text) {
    Out += Char < 0x80 ? static_cast<char>(Char) : '?';
  }
  return Out;
}

// Machine is built from Volume's path, so Volume has to be declared before it in the class:
// members are initialised in order of declaration.
ShellCoreTest::ShellCoreTest() : Machine(Host::MachineConfig{.Volumes = {Volume.String()}}) {}

void ShellCoreTest::SetUp() {
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
  ShellInfoObject = SHELL_INFO{};
  // A zeroed list head is not an empty list, so each one is initialised before anything can walk
  // or append to it.
  InitializeListHead(&ShellInfoObject.BufferToFreeList.Link);
  InitializeListHead(&ShellInfoObject.CommandHistory.Link);
  InitializeListHead(&ShellInfoObject.SplitList.Link);
  InitializeListHead(&ShellInfoObject.OldShellList);
  ShellInfoObject.HiiHandle = HiiAddPackages(&gShellFileGuid, Machine.ImageHandle(), ShellStrings, nullptr);
  // A failed ASSERT ends SetUp early, but TearDown still runs, which is why it checks each pointer
  // before releasing it.
  ASSERT_NE(ShellInfoObject.HiiHandle, nullptr);
  ASSERT_EQ(InstallParametersInterface(&ShellInfoObject.NewShellParametersProtocol, &ShellInfoObject.RootShell),
            EFI_SUCCESS);
  ASSERT_EQ(InstallShellInterface(&ShellInfoObject.NewEfiShellProtocol), EFI_SUCCESS);
  ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS);
  ASSERT_EQ(ShellCommandInitialize(), EFI_SUCCESS);
  ASSERT_EQ(InitShellVariableList(), EFI_SUCCESS);
  ASSERT_EQ(ShellCommandCreateInitialMappings(), EFI_SUCCESS);
  // Needs the mappings made just above, as fs0: is unknown until then.
  ASSERT_EQ(ShellInfoObject.NewEfiShellProtocol->SetCurDir(nullptr, u"fs0:\\"), EFI_SUCCESS);
  struct Row {
    const CHAR16 *Name;
    SHELL_COMMAND_HANDLER Handler;
  };
  const Row Rows[] = {{u"say", SayCommand},   {u"args", ArgsCommand}, {u"fail", FailCommand},
                      {u"if", FailCommand},   {u"quit", QuitCommand}, {u"leave", LeaveCommand},
                      {u"echo", EchoCommand}, {u"cat", CatCommand},   {u"depth", DepthCommand}};
  for (const Row &Command : Rows) {
    ASSERT_EQ(ShellCommandRegister(Command.Name, Command.Handler, TestManFileName, 0, u"", TRUE, nullptr, 0),
              EFI_SUCCESS);
  }
  // Leaves start-up text out of Output even when a test has not called Run yet.
  Mark_ = Machine.Machine().Console().Transcript().size();
}

void ShellCoreTest::TearDown() {
  // The command library's exit request and echo state outlive the machine.
  if (ShellCommandExitRequested()) {
    ShellCommandRequestExit(FALSE, 0);
  }
  ShellCommandSetEcho(TRUE);
  if (!IsListEmpty(&ShellInfoObject.BufferToFreeList.Link)) {
    ShellCommandFreeBuffers(&ShellInfoObject.BufferToFreeList.Link);
  }
  if (ShellInfoObject.NewShellParametersProtocol != nullptr) {
    RemoveParametersInterface(ShellInfoObject.NewShellParametersProtocol);
  }
  if (ShellInfoObject.NewEfiShellProtocol != nullptr) {
    ShutDownShellInterface(ShellInfoObject.NewEfiShellProtocol);
  }
  if (ShellInfoObject.HiiHandle != nullptr) {
    HiiRemovePackages(ShellInfoObject.HiiHandle);
  }
  DropShellVariableList();
  // Runs after the shell's own parts are gone, because releasing them still goes through the
  // libraries.
  RunLibraryDestructors(Machine.ImageHandle(), Machine.SystemTable());
  // The structure is global; cleared, it holds no pointers into this machine when the next test
  // starts.
  ShellInfoObject = SHELL_INFO{};
  if (HasFailure()) {
    std::cerr << "console:\n"
              << Machine.Machine().Console().Transcript() << "\nserial log:\n"
              << Machine.Machine().Serial().Log() << "\n";
  }
}

void ShellCoreTest::WriteFile(const std::string &Relative, const std::string &Bytes) {
  std::filesystem::path Path = Volume / Relative;
  std::filesystem::create_directories(Path.parent_path());
  // Binary mode keeps line ends and tags byte for byte. The temporary stream closes at the end of
  // the statement, so the data is on disk before the shell looks.
  std::ofstream(Path, std::ios::binary) << Bytes;
}

void ShellCoreTest::CopyProbe(const std::string &Relative) {
  // Tests run in the build folder, where the fixture images are built.
  std::filesystem::path Target = Volume / Relative;
  std::filesystem::create_directories(Target.parent_path());
  std::filesystem::copy_file("test-images/ShellProbe.efi", Target, std::filesystem::copy_options::overwrite_existing);
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void ShellCoreTest::SetVariable(const char16_t *Name, const char16_t *Value) {
  ASSERT_EQ(StoreShellVariable(reinterpret_cast<const CHAR16 *>(Name), reinterpret_cast<const CHAR16 *>(Value), TRUE),
            EFI_SUCCESS);
}

void ShellCoreTest::SetAlias(const char16_t *Command, const char16_t *Alias) {
  ASSERT_EQ(
      StoreAliasVariable(reinterpret_cast<const CHAR16 *>(Command), reinterpret_cast<const CHAR16 *>(Alias), TRUE),
      EFI_SUCCESS);
}

// Returns a copy, and tells a variable that is not set (no value) from one that is set but empty.
std::optional<std::u16string> ShellCoreTest::Variable(const char16_t *Name) {
  CONST CHAR16 *Value = ShellInfoObject.NewEfiShellProtocol->GetEnv(reinterpret_cast<const CHAR16 *>(Name));
  if (Value == nullptr) {
    return std::nullopt;
  }
  return std::u16string(reinterpret_cast<const char16_t *>(Value));
}

// Buffers already waiting to be freed are set aside in Saved while the line runs, and both calls
// must get the same Saved. The return value is the status of executing the line, while the
// command's own goes to CommandStatus.
EFI_STATUS ShellCoreTest::Run(const std::u16string &Line, EFI_STATUS *CommandStatus) {
  Mark_ = Machine.Machine().Console().Transcript().size();
  LIST_ENTRY Saved;
  SetAsideFreeList(&Saved);
  EFI_STATUS Status = ExecuteCommandLine(reinterpret_cast<const CHAR16 *>(Line.c_str()), CommandStatus);
  ReleaseCommandBuffers(&Saved);
  return Status;
}

std::string ShellCoreTest::Output() {
  return Machine.Machine().Console().Transcript().substr(Mark_);
}

}  // namespace GShellTest

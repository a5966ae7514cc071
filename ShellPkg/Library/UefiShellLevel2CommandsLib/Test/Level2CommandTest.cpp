// reset, set, mkdir, cd, attrib and vol where a transcript cannot show
// enough: the firmware-UI request, variable volatility, break handling,
// exact statuses and the volume's numbers.
#include <Guid/GlobalVariable.h>
#include <HostPkg/Machine.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <sys/statvfs.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <optional>

#include "ShellEnvVar.h"
#include "Test/ExecuteFixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace ExecuteTests {
namespace {

// Runs the level 2 commands through a shell on a test machine and checks what they leave behind:
// statuses, printed text, firmware variables, the current directory and the host folder behind the
// volume. The tests share one fixture, whose RunCommand reduces a status to the number the command
// returned. Several are tables of cases, and these differ in how they treat state: the reset and
// cd tables restore their starting point before each case, while the label table of vol builds on
// the case before it. The small helpers convert text and read or write numeric global variables.
const CHAR16 *C(const char16_t *Text) {
  return reinterpret_cast<const CHAR16 *>(Text);
}

// The same attributes with which reset writes OsIndications. UEFI refuses to rewrite an existing
// variable with different ones, so a value placed here beforehand must carry them for the
// command's write to succeed.
constexpr UINT32 kBootVariable =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Keeps a missing variable apart from one that holds 0: the reset cases need to tell "never
// written" from "written as zero". Any read error also gives nullopt.
std::optional<UINT64> GlobalNumber(const char16_t *Name) {
  UINT64 Value = 0;
  UINTN Size = sizeof(Value);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(C(Name)), &gEfiGlobalVariableGuid, nullptr, &Size, &Value))) {
    return std::nullopt;
  }
  return Value;
}

// A failed assertion leaves only this helper; the calling test goes on with the failure recorded.
void SetGlobalNumber(const char16_t *Name, UINT64 Value) {
  ASSERT_EQ(
      gRT->SetVariable(const_cast<CHAR16 *>(C(Name)), &gEfiGlobalVariableGuid, kBootVariable, sizeof(Value), &Value),
      EFI_SUCCESS);
}

// Adds to the shell fixture what these tests ask again and again. The volume is a folder on the
// host, so files can be checked there without going through the shell.
class Level2CommandTest : public ShellCoreTest {
 protected:
  // Runs Line; the command's own status.
  EFI_STATUS RunCommand(const std::u16string &Line) {
    EFI_STATUS CommandStatus = EFI_SUCCESS;
    // Two results are kept apart: Run reports whether the shell could execute the line,
    // CommandStatus what the command returned. A refused command still has to give EFI_SUCCESS
    // here.
    EXPECT_EQ(Run(Line, &CommandStatus), EFI_SUCCESS) << Narrow(Line);
    // The shell widens a command's status to an error code; compare the
    // command's own number.
    return CommandStatus & 0xFFFFFFFF;
  }
  std::string Cwd() {
    CONST CHAR16 *Dir = ShellInfoObject.NewEfiShellProtocol->GetCurDir(nullptr);
    // A null directory becomes a visible text, so that a comparison fails with a readable message.
    return Dir == nullptr ? "<none>" : Narrow(reinterpret_cast<const char16_t *>(Dir));
  }
  bool Exists(const std::string &Relative) { return std::filesystem::exists(Volume.Path() / Relative); }
};

// One reset line with the variables before and after it. ExitCode selects the kind of check: a
// nonzero one expects the machine to stop and compares Message exactly, while 0 expects the
// command to return and looks for Message within its output.
struct ResetCase {
  const char16_t *Line;
  std::optional<UINT64> Supported;  // OsIndicationsSupported
  std::optional<UINT64> Before;     // OsIndications before the command
  int ExitCode;                     // 0: the command returns
  const char *Message;              // of the reset, or what the command printed
  EFI_STATUS Status;                // when it returns
  std::optional<UINT64> After;      // OsIndications afterwards
};

// Each case runs from a known pair of variables and ends by reading OsIndications, whichever way
// the command went. The refused lines with -fwui show that the request is not written unless a
// reset follows.
TEST_F(Level2CommandTest, ResetPassesTypeAndReasonAndAsksForTheFirmwareUiOnlyWhenItResets) {
  // The exit codes tell the types apart: 10 is cold, 11 warm and 12 shutdown. With 4 already in
  // OsIndications the request adds bit 0 and gives 5, so other bits survive; in the refused case
  // that starts with 2, the value stays 2.
  const ResetCase Cases[] = {
      {u"reset", {}, {}, 10, "reset: cold", 0, {}},
      {u"reset -c \"power cycle\"", {}, {}, 10, "reset: cold (power cycle)", 0, {}},
      {u"reset -w restarting", {}, {}, 11, "reset: warm (restarting)", 0, {}},
      {u"reset -s", {}, {}, 12, "reset: shutdown", 0, {}},
      {u"reset -s bye", {}, {}, 12, "reset: shutdown (bye)", 0, {}},
      {u"reset -fwui", 1, {}, 10, "reset: cold", 0, 1},
      {u"reset -fwui -w", 1, 4, 11, "reset: warm", 0, 5},
      {u"reset -fwui", 0, {}, 10, "reset: cold", 0, {}},       // not offered: a plain reset
      {u"reset -fwui", {}, {}, 0, "", SHELL_UNSUPPORTED, {}},  // the support cannot be read
      {u"reset -fwui -w -s", 1, {}, 0, "Too many arguments", SHELL_INVALID_PARAMETER, {}},
      {u"reset -fwui -s -c", 1, 2, 0, "Too many arguments", SHELL_INVALID_PARAMETER, 2},
      {u"reset -fwui extra", 1, {}, 0, "Too many arguments", SHELL_INVALID_PARAMETER, {}},
      {u"reset -w two words", {}, {}, 0, "Too many arguments", SHELL_INVALID_PARAMETER, {}},
      {u"reset -q", {}, {}, 0, "Unknown flag - '-q'", SHELL_INVALID_PARAMETER, {}},
  };
  for (const ResetCase &Case : Cases) {
    SCOPED_TRACE(Narrow(Case.Line));
    // A size of 0 deletes the variable, so nothing carries over from the case before. The result
    // is ignored because the variable may not exist yet.
    gRT->SetVariable(const_cast<CHAR16 *>(C(u"OsIndicationsSupported")), &gEfiGlobalVariableGuid, 0, 0, nullptr);
    gRT->SetVariable(const_cast<CHAR16 *>(C(u"OsIndications")), &gEfiGlobalVariableGuid, 0, 0, nullptr);
    if (Case.Supported) {
      SetGlobalNumber(u"OsIndicationsSupported", *Case.Supported);
    }
    if (Case.Before) {
      SetGlobalNumber(u"OsIndications", *Case.Before);
    }
    if (Case.ExitCode != 0) {
      // A reset does not return: the test machine reports it as an exception, and getting past Run
      // means that no reset took place.
      try {
        Run(Case.Line);
        ADD_FAILURE() << "no reset";
      } catch (const Host::MachineTerminated &Stop) {
        EXPECT_EQ(Stop.ExitCode, Case.ExitCode);
        EXPECT_EQ(std::string(Stop.what()), Case.Message);
      }
    } else {
      EXPECT_EQ(RunCommand(Case.Line), Case.Status);
      EXPECT_THAT(Output(), HasSubstr(Case.Message));
    }
    // Comparing optionals also checks absence: an empty After demands that the variable does not
    // exist.
    EXPECT_EQ(GlobalNumber(u"OsIndications"), Case.After);
  }
}

// Reads the attributes through GetEnvEx, because the value alone looks the same for a volatile and
// a stored variable.
TEST_F(Level2CommandTest, SetStoresVolatileOnlyWithTheFlagAndReportsRefusals) {
  EXPECT_EQ(RunCommand(u"set -v tmp 1"), SHELL_SUCCESS);
  EXPECT_EQ(RunCommand(u"set keep 2"), SHELL_SUCCESS);
  UINT32 Attributes = 0;
  EXPECT_EQ(Variable(u"tmp"), u"1");
  ASSERT_NE(ShellInfoObject.NewEfiShellProtocol->GetEnvEx(C(u"tmp"), &Attributes), nullptr);
  EXPECT_EQ(Attributes & EFI_VARIABLE_NON_VOLATILE, 0u);
  ASSERT_NE(ShellInfoObject.NewEfiShellProtocol->GetEnvEx(C(u"keep"), &Attributes), nullptr);
  EXPECT_NE(Attributes & EFI_VARIABLE_NON_VOLATILE, 0u);

  EXPECT_EQ(RunCommand(u"set -d keep"), SHELL_SUCCESS);
  EXPECT_EQ(Variable(u"keep"), std::nullopt);

  // A read-only variable can be neither deleted nor set.
  EXPECT_EQ(RunCommand(u"set -d cwd"), SHELL_DEVICE_ERROR);
  EXPECT_THAT(Output(), HasSubstr("Environment Variable 'cwd' could not be deleted."));
  // Gets the refusal straight from the library, so the test expects whatever error the shell gives
  // for cwd instead of fixing a number. Both sides are cut to 32 bits, as RunCommand does.
  EFI_STATUS Refused = ShellSetEnvValue(C(u"cwd"), C(u"x"), TRUE);
  ASSERT_TRUE(EFI_ERROR(Refused));
  EXPECT_EQ(RunCommand(u"set cwd x"), Refused & 0xFFFFFFFF);
  EXPECT_THAT(Output(), HasSubstr("Unable to set cwd"));
}

// Directories are made from left to right and those made before a failure stay: d exists
// afterwards, x is the file that stops the command, and y is never reached.
TEST_F(Level2CommandTest, MkDirStopsAtTheFirstNameThatExists) {
  WriteFile("x", "file");
  EXPECT_EQ(RunCommand(u"mkdir a b c"), SHELL_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_directory(Volume.Path() / "a"));
  EXPECT_TRUE(std::filesystem::is_directory(Volume.Path() / "c"));
  EXPECT_EQ(RunCommand(u"mkdir d x y"), SHELL_INVALID_PARAMETER);
  EXPECT_THAT(Output(), HasSubstr("Directory 'x' already exists."));
  EXPECT_TRUE(Exists("d"));
  EXPECT_FALSE(Exists("y"));
  EXPECT_EQ(RunCommand(u"mkdir a"), SHELL_INVALID_PARAMETER);
  // A missing parent is a failure to create, with a status of its own, and not the "already
  // exists" case.
  EXPECT_EQ(RunCommand(u"mkdir nothere\\deeper"), SHELL_ACCESS_DENIED);
  EXPECT_THAT(Output(), HasSubstr("Directory 'nothere\\deeper' unable to create."));
  EXPECT_EQ(RunCommand(u"mkdir"), SHELL_INVALID_PARAMETER);
}

// One argument of cd, tried from fs0:\efi\tools. Cwd is compared whole and Shown as a part of the
// output, so a refused case also proves that the directory did not move.
struct CdCase {
  const char16_t *Argument;
  const char *Cwd;    // afterwards
  const char *Shown;  // part of what was printed
  EFI_STATUS Status;
};

// Covers relative, rooted and mapped paths, each alone and from the same start. The directories
// must exist first, since cd refuses a name that is not a directory; create_directories makes the
// parents as well.
TEST_F(Level2CommandTest, CdFollowsTheWorkedForms) {
  std::filesystem::create_directories(Volume.Path() / "efi" / "tools" / "boot");
  std::filesystem::create_directories(Volume.Path() / "x" / "y");
  std::filesystem::create_directories(Volume.Path() / "a");
  std::filesystem::create_directories(Volume.Path() / "efi" / "tools" / "sub");
  std::filesystem::create_directories(Volume.Path() / "with blank");
  // The shell reports the mapping in upper case and the root without its
  // '\\'.
  const CdCase Cases[] = {
      {u"", "FS0:\\efi\\tools", "FS0:\\efi\\tools\n", SHELL_SUCCESS},
      {u"..", "FS0:\\efi", "FS0:\\efi\n", SHELL_SUCCESS},
      {u"\\", "FS0:", "FS0:\n", SHELL_SUCCESS},
      {u"boot", "FS0:\\efi\\tools\\boot", "FS0:\\efi\\tools\\boot\n", SHELL_SUCCESS},
      {u"\\x\\y", "FS0:\\x\\y", "FS0:\\x\\y\n", SHELL_SUCCESS},
      {u"fs0:sub", "FS0:\\efi\\tools\\sub", "FS0:\\efi\\tools\\sub\n", SHELL_SUCCESS},
      {u"FS0:\\a", "FS0:\\a", "FS0:\\a\n", SHELL_SUCCESS},
      {u"fs0:", "FS0:\\efi\\tools", "FS0:\\efi\\tools\n", SHELL_SUCCESS},
      {u"..\\..\\..\\..", "FS0:", "FS0:\n", SHELL_SUCCESS},  // never above the root
      {u"\"..\\..\\with blank\"", "FS0:\\with blank", "FS0:\\with blank\n", SHELL_SUCCESS},
      {u"fs1:\\a", "FS0:\\efi\\tools", "cd: No mapping found.", SHELL_NOT_FOUND},
      {u"missing", "FS0:\\efi\\tools", "'FS0:\\efi\\tools\\missing' is not a directory.", SHELL_NOT_FOUND},
      {u"a b", "FS0:\\efi\\tools", "Too many arguments.", SHELL_INVALID_PARAMETER},
      {u"-z", "FS0:\\efi\\tools", "Unknown flag - '-z'", SHELL_INVALID_PARAMETER},
  };
  for (const CdCase &Case : Cases) {
    SCOPED_TRACE(Narrow(Case.Argument));
    // Puts every case back at the same start, whatever directory the last one left behind.
    ASSERT_EQ(ShellInfoObject.NewEfiShellProtocol->SetCurDir(nullptr, C(u"fs0:\\efi\\tools")), EFI_SUCCESS);
    std::u16string Line = std::u16string(u"cd ") + Case.Argument;
    EXPECT_EQ(RunCommand(Line), Case.Status);
    EXPECT_THAT(Output(), HasSubstr(Case.Shown));
    EXPECT_EQ(Cwd(), Case.Cwd);
  }
}

// The missing file comes first on the line, so its status has to outlast the later success; the
// listing that follows proves that x.txt was still changed.
TEST_F(Level2CommandTest, AttribKeepsTheFirstFailureAndChangesWhatItFinds) {
  WriteFile("x.txt", "x");
  EXPECT_EQ(RunCommand(u"attrib +s missing.txt x.txt"), SHELL_NOT_FOUND);
  EXPECT_THAT(Output(), HasSubstr("Cannot open file - 'missing.txt'"));
  EXPECT_EQ(RunCommand(u"attrib x.txt"), SHELL_SUCCESS);
  // A is already set on the new file, and S is what the first command added.
  EXPECT_THAT(Output(), HasSubstr("Attrib:  AS   x.txt"));
  // Read-only first, then hidden on top of it, then both cleared at once.
  EXPECT_EQ(RunCommand(u"attrib +r x.txt"), SHELL_SUCCESS);
  // One call takes R away and adds H. The listing then reads ASH: A and S are untouched, R is gone
  // and H is new.
  EXPECT_EQ(RunCommand(u"attrib -r +h x.txt"), SHELL_SUCCESS);
  EXPECT_EQ(RunCommand(u"attrib x.txt"), SHELL_SUCCESS);
  EXPECT_THAT(Output(), HasSubstr("Attrib:  ASH  x.txt"));
  // The same letter both added and removed is a conflict, whereas different letters, as above, are
  // not.
  EXPECT_EQ(RunCommand(u"attrib +r -r x.txt"), SHELL_INVALID_PARAMETER);
  EXPECT_THAT(Output(), HasSubstr("Parameters conflict."));
}

// A break ends only the listing it interrupts, but it still decides the command's status.
TEST_F(Level2CommandTest, AttribStopsAListingAtABreakAndReturnsAborted) {
  WriteFile("a.txt", "a");
  WriteFile("b.txt", "b");
  WriteFile("c.txt", "c");
  // Signalled before the command starts, so the break is already pending at its first check and no
  // timing is involved.
  gBS->SignalEvent(ShellInfoObject.NewEfiShellProtocol->ExecutionBreak);
  // The pattern matches all three files. With its list cut off after a.txt, c.txt can only come
  // from the second argument.
  EXPECT_EQ(RunCommand(u"attrib *.txt c.txt"), SHELL_ABORTED);
  std::string Shown = Output();
  EXPECT_THAT(Shown, HasSubstr("a.txt"));
  EXPECT_THAT(Shown, Not(HasSubstr("b.txt"))) << "the break ends the first list";
  EXPECT_THAT(Shown, HasSubstr("c.txt")) << "the next argument still follows";
}

// Compares the numbers with the host file system that holds the volume's folder, then takes the
// label through accepted and refused changes. The order matters, since the label lasts from one
// command to the next.
TEST_F(Level2CommandTest, VolShowsAndChangesTheLabel) {
  // The struct keyword is needed because statvfs also names the function called below.
  struct statvfs Host {};
  ASSERT_EQ(statvfs(Volume.Path().c_str(), &Host), 0);
  // f_blocks counts units of f_frsize, not of f_bsize. The product is formed in 64 bits so that a
  // large disk does not overflow a narrower type.
  const std::string Total = std::to_string(static_cast<UINT64>(Host.f_blocks) * Host.f_frsize);
  const std::string Unit = std::to_string(Host.f_bsize);
  std::filesystem::create_directories(Volume.Path() / "dir");

  EXPECT_EQ(RunCommand(u"vol"), SHELL_SUCCESS);
  std::string Shown = Output();
  EXPECT_THAT(Shown, HasSubstr("Volume " + Volume.Path().filename().string() + " (rw)\n"));
  EXPECT_THAT(Shown, HasSubstr("\n" + Total + " bytes total disk space\n"));
  // The free space is matched by its text alone, as other activity on the host can change the
  // number between the two readings.
  EXPECT_THAT(Shown, HasSubstr(" bytes available on disk\n" + Unit + " bytes in each allocation unit\n"));

  // Each line starts from the label the one before it left: the last sets nothing and must still
  // show ABCDEFGHIJK. That name has 11 characters, and the refused list below begins with one of
  // 12.
  const std::pair<const char16_t *, const char *> Labels[] = {
      {u"vol -n A", "Volume A (rw)"},
      {u"vol fs0:\\dir -n MY.DISK", "Volume MY.DISK (rw)"},  // grows the record
      {u"vol -d", "Volume  (rw)"},
      {u"vol -n ABCDEFGHIJK", "Volume ABCDEFGHIJK (rw)"},
      {u"vol fs0:\\dir", "Volume ABCDEFGHIJK (rw)"},
  };
  for (const auto &[Line, Expected] : Labels) {
    EXPECT_EQ(RunCommand(Line), SHELL_SUCCESS) << Narrow(Line);
    EXPECT_THAT(Output(), HasSubstr(Expected)) << Narrow(Line);
  }
  // All of these must fail before the label is touched; the final vol of the test checks that
  // together for the whole list.
  const std::pair<const char16_t *, const char *> Refused[] = {
      {u"vol -n ABCDEFGHIJKL", "Bad value - 'ABCDEFGHIJKL' for flag - '-n'"},
      {u"vol -n \"MY DISK\"", "Invalid argument - 'MY DISK'"},
      {u"vol -n a:b", "Invalid argument - 'a:b'"},
      {u"vol -d -n X", "Flags conflict with - '-d' and '-n'"},
      {u"vol -n", "Missing argument for flag - '-n'"},
      {u"vol a b", "Too many arguments."},
  };
  for (const auto &[Line, Expected] : Refused) {
    EXPECT_EQ(RunCommand(Line), SHELL_INVALID_PARAMETER) << Narrow(Line);
    EXPECT_THAT(Output(), HasSubstr(Expected)) << Narrow(Line);
  }
  // An unknown mapping fails when the volume is opened, so it gives a different status from the
  // argument errors above. The message shows the name with a backslash added.
  EXPECT_EQ(RunCommand(u"vol fs9:"), SHELL_ACCESS_DENIED);
  EXPECT_THAT(Output(), HasSubstr("Cannot open file - 'fs9:\\'"));
  EXPECT_EQ(RunCommand(u"vol"), SHELL_SUCCESS);
  EXPECT_THAT(Output(), HasSubstr("Volume ABCDEFGHIJK (rw)")) << "refused labels change nothing";
}

}  // namespace
}  // namespace ExecuteTests

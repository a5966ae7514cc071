// The level-3 commands in-process: what the end-to-end cases cannot show
// (chunk boundaries of type, file times and read-only files of touch,
// breaks, the help name list) and tables of argument cases.
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleTextOut.h>

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Shell.h"
#include "ShellCoreFixture/ShellCoreFixture.h"

// Declared here so that the name list can be tested directly, without running help.
EFI_STATUS HelpInsertSortedName(IN OUT CHAR16 **List, IN OUT UINTN *Size, IN CONST CHAR16 *Name);

using ::testing::HasSubstr;
using ::testing::Not;

namespace Level3Test {
namespace {

using ShellTest::Narrow;

// The level-3 commands of the library and no test commands: the shell
// core's own test commands include an echo, which the library's
// registration of echo would refuse.
class Level3CommandTest : public ShellTest::ShellCoreTest {
 protected:
  // Another name for the fixture's folder, which the tests fill and inspect from the host side.
  const Host::TestFolder &Volume = Folder();

  // Runs Line and returns the "lasterror" it left.
  std::u16string RunStatus(const std::u16string &Line) {
    // Running a line succeeds even when its command fails; the command's own status is read from
    // the variable.
    EXPECT_EQ(Run(Line), EFI_SUCCESS) << Narrow(Line);
    return Variable(u"lasterror").value_or(u"unset");
  }
  // Signals the break event before a command is started, so the command meets it at its first
  // check.
  void Break() { ASSERT_EQ(gBS->SignalEvent(ShellInfoObject.NewEfiShellProtocol->ExecutionBreak), EFI_SUCCESS); }
  std::filesystem::file_time_type Stamp(const std::string &Relative) {
    return std::filesystem::last_write_time(Volume / Relative);
  }
  // Gives a file an old time, so that a stamp is seen.
  void MakeOld(const std::string &Relative) {
    // 24 * 3000 hours is 3000 days, far enough back that a new stamp differs whatever the time
    // resolution of the host's file system.
    std::filesystem::last_write_time(Volume / Relative,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 3000));
  }
};

std::string Repeat(char Char, size_t Count) {
  return std::string(Count, Char);
}

// ---- type ----

struct TypeCase {
  const char *Name;
  std::string Bytes;
  const char16_t *Options;
  std::string Shown;
};

TEST_F(Level3CommandTest, TypePrintsTextAsTheModeAndMarkDecide) {
  // The bytes of U+FEFF in little-endian order, which mark a file as UCS-2.
  const std::string Mark = "\xFF\xFE";
  // Strings with embedded zero bytes need explicit lengths, or they would end at the first zero.
  // In the first case tab, 0x80, 0x7F and 0x01 each become a dot, while 0x7E, the last printable
  // ASCII character, is kept.
  const TypeCase Cases[] = {
      {"ascii controls", std::string("a\tb\x80\x7E\x7F\x01z", 8), u"", "a.b.~..z\n"},
      {"line ends", "x\ny\r\nz", u"", "x\ny\nz\n"},
      {"leading line feed", "\nq", u"", "\nq\n"},
      {"ucs2 by mark", Mark + std::string("h\0\n\0\x01\0", 6), u"", "h\n.\n"},
      {"ucs2 forced without mark", std::string("o\0k\0", 4), u"-u ", "ok\n"},
      {"ucs2 forced keeps mark out", Mark + std::string("o\0", 2), u"-u ", "o\n"},
      {"ascii forced shows mark as dots", Mark + "ab", u"-a ", "..ab\n"},
      {"odd last byte ignored", Mark + std::string("o\0k", 3), u"", "o\n"},
      {"empty file", "", u"", "\n"},
  };
  for (const TypeCase &Case : Cases) {
    WriteFile("t.bin", Case.Bytes);
    // The options carry their own trailing space, so an empty one gives plain "type t.bin". Each
    // round overwrites the same file.
    EXPECT_EQ(RunStatus(std::u16string(u"type ") + Case.Options + u"t.bin"), u"0x0") << Case.Name;
    EXPECT_EQ(Output(), Case.Shown) << Case.Name;
  }
}

// 4095 letters and a line feed make 4096 bytes, exactly one chunk. The output ends with the file's
// own line feed and the single one that type adds.
TEST_F(Level3CommandTest, TypeReadsAWholeChunkTwiceAndEndsWithOneLine) {
  WriteFile("full.txt", Repeat('a', 4095) + "\n");
  EXPECT_EQ(RunStatus(u"type full.txt"), u"0x0");
  EXPECT_EQ(Output(), Repeat('a', 4095) + "\n\n");
}

TEST_F(Level3CommandTest, TypeKeepsTheModeAcrossChunksAndDropsAMarkAtAChunkStart) {
  // 2048 characters fill the first chunk; the second starts with a mark,
  // which every chunk is tested for.
  std::string Bytes = "\xFF\xFE";
  // The mark and 2047 letters of two bytes each make 4096 bytes, so the next mark starts exactly
  // at the chunk boundary.
  for (int Index = 0; Index < 2047; Index++) {
    Bytes += std::string("b\0", 2);
  }
  Bytes += "\xFF\xFE";
  Bytes += std::string("c\0", 2);
  WriteFile("two.txt", Bytes);
  EXPECT_EQ(RunStatus(u"type two.txt"), u"0x0");
  // Neither mark shows, and the "c" after the second is still read as UCS-2.
  EXPECT_EQ(Output(), Repeat('b', 2047) + "c\n");
}

// One pattern expands to a file, a directory and a file. The directory sets the status to 0xE, not
// found, yet the file after it is still printed.
TEST_F(Level3CommandTest, TypeGoesOnWithinAListButReportsTheFirstFailure) {
  WriteFile("w/a.txt", "one");
  std::filesystem::create_directories(Volume / "w" / "b.dir");
  WriteFile("w/c.txt", "two");
  EXPECT_EQ(RunStatus(u"type w\\[abc].*"), u"0xE");
  EXPECT_EQ(Output(), "one\ntype: 'b.dir' is a directory\ntwo\n");
}

// Unlike entries of one list, separate arguments stop at a failure: "a.txt" exists but is not
// shown.
TEST_F(Level3CommandTest, TypeAfterAFailurePrintsNoLaterArgument) {
  WriteFile("a.txt", "one");
  std::filesystem::create_directories(Volume / "d");
  EXPECT_EQ(RunStatus(u"type d a.txt"), u"0xE");
  EXPECT_EQ(Output(), "type: 'd' is a directory\n");
}

// A pattern without matches prints a message but leaves the status at 0x0, so the next argument is
// still handled.
TEST_F(Level3CommandTest, TypeOfAPatternThatMatchesNothingGoesOn) {
  WriteFile("a.txt", "one");
  EXPECT_EQ(RunStatus(u"type none*.txt a.txt"), u"0x0");
  EXPECT_EQ(Output(), "type: File not found - 'none*.txt'\none\n");
}

TEST_F(Level3CommandTest, TypeRefusesBadArguments) {
  // Too few arguments, conflicting flags and an unknown flag all end in 0x2, the invalid-parameter
  // status.
  const struct {
    const char16_t *Line;
    const char *Shown;
  } Cases[] = {
      {u"type", "type: Too few arguments\n"},
      {u"type -a -u x", "type: Invalid argument - '-a & -u'\n"},
      {u"type -z x", "type: Unknown flag - '-z'\n"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), u"0x2") << Narrow(Case.Line);
    EXPECT_EQ(Output(), Case.Shown);
  }
}

TEST_F(Level3CommandTest, TypeStopsAtABreakAndReportsIt) {
  // Three chunks long, so stopping after one is distinct from reaching the end.
  WriteFile("big.txt", Repeat('x', 3 * 4096));
  Break();
  // 0x15 is 21, the aborted status.
  EXPECT_EQ(RunStatus(u"type big.txt"), u"0x15");
  // The first chunk is printed before the break is seen.
  EXPECT_EQ(Output(), Repeat('x', 4096) + "\n");
}

TEST_F(Level3CommandTest, TypeOfAStreamWrittenFileSkipsItsTag) {
  // Output redirected to a file is UCS-2 behind the tag, as a pipe's
  // memory file is; typing it back shows the text only.
  WriteFile("a.txt", "piped");
  EXPECT_EQ(RunStatus(u"type a.txt > out.txt"), u"0x0");
  std::ifstream Written(Volume / "out.txt", std::ios::binary);
  std::string Bytes((std::istreambuf_iterator<char>(Written)), std::istreambuf_iterator<char>());
  ASSERT_GE(Bytes.size(), 2u);
  // The tag must be in the file itself, or the check below would not show that type leaves it out.
  EXPECT_EQ(Bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(RunStatus(u"type out.txt"), u"0x0");
  // The first line feed was written into the file by the redirected type, the second is added by
  // the type that reads it back.
  EXPECT_EQ(Output(), "piped\n\n");
}

// ---- touch ----

TEST_F(Level3CommandTest, TouchStampsFilesAndWithRTheirTrees) {
  // A single file, a file inside a directory and one a level deeper, so that plain and recursive
  // stamping can be told apart.
  const char *Names[] = {"f.txt", "tree/in.txt", "tree/sub/deep.txt"};
  std::vector<std::filesystem::file_time_type> Old;
  for (const char *Name : Names) {
    WriteFile(Name, "x");
    MakeOld(Name);
    Old.push_back(Stamp(Name));
  }
  EXPECT_EQ(RunStatus(u"touch f.txt tree"), u"0x0");
  EXPECT_NE(Stamp(Names[0]), Old[0]);
  // Without -r only the directory itself is stamped.
  EXPECT_EQ(Stamp(Names[1]), Old[1]);
  // The same directory with -r reaches both levels below it.
  EXPECT_EQ(RunStatus(u"touch -r tree"), u"0x0");
  EXPECT_NE(Stamp(Names[1]), Old[1]);
  EXPECT_NE(Stamp(Names[2]), Old[2]);
  // Successful stamping prints nothing.
  EXPECT_EQ(Output(), "");
}

TEST_F(Level3CommandTest, TouchLeavesReadOnlyFilesAndStampsTheirNeighbours) {
  const char *Names[] = {"ro/a.txt", "ro/b.txt", "ro/c.txt"};
  std::vector<std::filesystem::file_time_type> Old;
  for (const char *Name : Names) {
    WriteFile(Name, "x");
    MakeOld(Name);
    Old.push_back(Stamp(Name));
  }
  // Without the owner's write permission the host file appears read-only to the shell.
  std::filesystem::permissions(Volume / Names[1], std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(RunStatus(u"touch -r ro"), u"0x0");
  EXPECT_NE(Stamp(Names[0]), Old[0]);
  EXPECT_EQ(Stamp(Names[1]), Old[1]);
  // This file is listed after the read-only one, so its new time shows that the walk went on.
  EXPECT_NE(Stamp(Names[2]), Old[2]);
  // The read-only file is named once and fails nothing.
  EXPECT_EQ(Output(), "touch: Cannot open file - '\\ro\\b.txt'\n");
  // Named directly, it fails nothing either.
  EXPECT_EQ(RunStatus(u"touch ro\\b.txt ro\\a.txt"), u"0x0");
  EXPECT_EQ(Stamp(Names[1]), Old[1]);
  // RunTouch names a failed argument by file name alone, while the recursive walk above uses the
  // full path.
  EXPECT_EQ(Output(), "touch: Cannot open file - 'b.txt'\n");
  std::filesystem::permissions(Volume / Names[1], std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

TEST_F(Level3CommandTest, TouchStopsAtABreakAndReportsIt) {
  WriteFile("a.txt", "a");
  MakeOld("a.txt");
  const auto Old = Stamp("a.txt");
  Break();
  // RunTouch checks for a break before it stamps a file, so the time below must be unchanged.
  EXPECT_EQ(RunStatus(u"touch a.txt"), u"0x15");
  EXPECT_EQ(Stamp("a.txt"), Old);
}

TEST_F(Level3CommandTest, TouchOfNothingMatchingGoesOn) {
  WriteFile("a.txt", "a");
  MakeOld("a.txt");
  const auto Old = Stamp("a.txt");
  // The unmatched pattern comes first, so a new time on "a.txt" shows that it did not stop the
  // command.
  EXPECT_EQ(RunStatus(u"touch no*.txt a.txt"), u"0x0");
  EXPECT_EQ(Output(), "touch: File not found - 'no*.txt'\n");
  EXPECT_NE(Stamp("a.txt"), Old);
}

// ---- help ----

TEST_F(Level3CommandTest, HelpNameListIsSortedWithoutCaseAndKeepsDuplicates) {
  CHAR16 *List = nullptr;
  UINTN Size = 0;
  // Covers insertion at the front, middle and end, an empty name that must be ignored, and "MID",
  // which equals "mid" without case and must land behind it.
  for (const CHAR16 *Name : {u"mid", u"Zed", u"", u"alpha", u"MID", u"beta"}) {
    EXPECT_EQ(HelpInsertSortedName(&List, &Size, Name), EFI_SUCCESS);
  }
  EXPECT_EQ(HelpInsertSortedName(&List, &Size, nullptr), EFI_SUCCESS);
  std::vector<std::u16string> Names;
  for (UINTN Position = 0; Position < Size / sizeof(CHAR16) && List[Position] != 0;
       Position += StrLen(&List[Position]) + 1) {
    Names.emplace_back(reinterpret_cast<const char16_t *>(&List[Position]));
  }
  const std::vector<std::u16string> Expected = {u"alpha", u"beta", u"mid", u"MID", u"Zed"};
  EXPECT_EQ(Names, Expected);
  // 18 letters and 5 terminators make 23 characters, or 46 bytes: the size is exact, with no extra
  // terminator at the end.
  EXPECT_EQ(Size, (StrLen(u"alphabetamidMIDZed") + 5) * sizeof(CHAR16));
  FreePool(List);
}

TEST_F(Level3CommandTest, HelpStatusFollowsWhatWasFound) {
  // 0xE is not found and 0x2 an invalid parameter. The last line gives all three page selectors at
  // once, the one combination RunHelp refuses.
  const struct {
    const char16_t *Line;
    const char16_t *Status;
  } Cases[] = {
      {u"help", u"0x0"},
      {u"help ver", u"0x0"},
      {u"help special", u"0x0"},
      {u"help nosuch", u"0xE"},
      {u"help a b", u"0x2"},
      {u"help -q", u"0x2"},
      {u"help x -usage -section NAME -verbose", u"0x2"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), Case.Status) << Narrow(Case.Line);
  }
}

TEST_F(Level3CommandTest, HelpStopsAtABreakAndReportsIt) {
  Break();
  EXPECT_EQ(RunStatus(u"help"), u"0x15");
  // The break is seen before the first name is printed, so no command appears, not even one that
  // sorts early.
  EXPECT_THAT(Output(), Not(HasSubstr("alias")));
}

// ---- small commands ----

TEST_F(Level3CommandTest, SmallCommandsRefuseBadArguments) {
  // The cls values lie just past the limits: 8 is over 7 and 16 over 15. For pause, 0x3 is the
  // unsupported status, since no script is running.
  const struct {
    const char16_t *Line;
    const char16_t *Status;
    const char *Shown;
  } Cases[] = {
      {u"cls 1 2 3", u"0x2", "cls: Too many arguments\n"},
      {u"cls 8", u"0x2", "cls: Invalid argument - '8'\n"},
      {u"cls 1 16", u"0x2", "cls: Invalid argument - '16'\n"},
      {u"cls -sfo x", u"0x2", "cls: Too many arguments\n"},
      {u"getmtc 1", u"0x2", "getmtc: Too many arguments\n"},
      {u"ver -s -terse", u"0x2", "ver: Flags conflict with - '-t or -terse' and '-s'\n"},
      {u"ver -5", u"0x2", "ver: Unknown flag - '-5'\n"},
      {u"pause", u"0x3", "The command 'pause' is not allowed outside of a script\n"},
      {u"alias nosuch", u"0x2", "alias: Invalid argument - 'nosuch'\n"},
      {u"alias a b c", u"0x2", "alias: Too many arguments\n"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), Case.Status) << Narrow(Case.Line);
    EXPECT_EQ(Output(), Case.Shown) << Narrow(Case.Line);
  }
}

TEST_F(Level3CommandTest, ClsSetsTheAttributeFromItsArguments) {
  const struct {
    const char16_t *Line;
    INT32 Attribute;
  } Cases[] = {{u"cls 1 15", 0x1F}, {u"cls 2", 0x2F}, {u"cls 0 0A", 0x0A}, {u"cls 7 7", 0x77}, {u"cls 0 7", 0x07}};
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), u"0x0") << Narrow(Case.Line);
    EXPECT_EQ(gST->ConOut->Mode->Attribute, Case.Attribute) << Narrow(Case.Line);
  }
}

TEST_F(Level3CommandTest, GetMtcCountsUp) {
  EXPECT_EQ(RunStatus(u"getmtc"), u"0x0");
  const std::string First = Output();
  EXPECT_EQ(RunStatus(u"getmtc"), u"0x0");
  const std::string Second = Output();
  // 16 hexadecimal digits and a line feed.
  ASSERT_EQ(First.size(), 17u);
  // The texts are compared as base-16 numbers.
  EXPECT_GT(std::stoull(Second, nullptr, 16), std::stoull(First, nullptr, 16));
}

// The failed help leaves 0xE, and both echo lines must keep it: "-5" is printed as text, while
// "-q" is refused as a flag.
TEST_F(Level3CommandTest, EchoDoesNotChangeLastError) {
  EXPECT_EQ(RunStatus(u"help nosuch"), u"0xE");
  EXPECT_EQ(RunStatus(u"echo -5"), u"0xE");
  EXPECT_EQ(RunStatus(u"echo -q"), u"0xE");
  EXPECT_EQ(Output(), "echo: Unknown flag - '-q'\n");
}

}  // namespace
}  // namespace Level3Test

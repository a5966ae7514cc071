// ls, parse, date, time and timezone where a transcript cannot show enough:
// listings with chosen file times, exact statuses, a break during the
// listing, the line reader's buffer contract, a clock that fails, and pool
// left behind by the commands.
#include <HostPkg/Machine.h>
#include <HostPkg/Memory.h>
#include <fcntl.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>

#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../Parse.h"
#include "Test/ExecuteFixture.h"
#include "../TimeDate.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace ExecuteTests {
namespace {

// Runs ls, parse, date, time and timezone in an in-process shell and checks their status, their
// output, the clock they set and the pool they leave; the line reader, the unescaping and the
// digit check are also called directly. Files, their times and their attributes are prepared on
// the host side of the volume, and a command then sees them through the shell. RunCommand gives
// the command's status, and Output is read after it for the text. Lines within a test build on
// each other, as the clock keeps what an earlier line stored.
const CHAR16 *C(const char16_t *Text) {
  return reinterpret_cast<const CHAR16 *>(Text);
}

class LsParseTimeTest : public ShellCoreTest {
 protected:
  // Runs Line and returns the command's own SHELL_STATUS (the shell
  // hands it back as an error-coded status).
  UINTN RunCommand(const std::u16string &Line) {
    EFI_STATUS CommandStatus = EFI_SUCCESS;
    // Two statuses are in play: this one says that the shell ran the line, and stays EFI_SUCCESS
    // when the command itself fails; the command's own result arrives in CommandStatus.
    EXPECT_EQ(Run(Line, &CommandStatus), EFI_SUCCESS) << Narrow(Line);
    // Clearing the top bit gives back the shell's number: SHELL_NOT_FOUND arrives as the top bit
    // plus 14 and leaves as 14, while success stays 0.
    return (UINTN)(CommandStatus & ~MAX_BIT);
  }
  // Adds up the pool blocks that have no owner and those owned by the test's image. It counts
  // blocks and not bytes, so a block replaced by one of another size leaves the result unchanged.
  size_t PoolCount() {
    return Machine.Machine().Memory().PoolSizesOwnedBy(nullptr).size() +
           Machine.Machine().Memory().PoolSizesOwnedBy(Machine.ImageHandle()).size();
  }
  // The file's modification time set to Stamp; the listing's text for it.
  std::string Stamp(const std::string &Relative, time_t Stamp) {
    // The first entry is the access time and the second the modification time; both are set to the
    // same second.
    timespec Times[2] = {{Stamp, 0}, {Stamp, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, (Volume.Path() / Relative).c_str(), Times, 0), 0);
    tm Local{};
    // The expected text is built in the host's local time, so the tests do not depend on the zone
    // they run in.
    localtime_r(&Stamp, &Local);
    char Text[96];
    // tm_mon counts from 0 and tm_year from 1900, hence the additions. On a host in UTC, 946684800
    // has month 0 and year 100 and gives "01/01/2000  00:00".
    std::snprintf(Text, sizeof(Text), "%02d/%02d/%04d  %02d:%02d", Local.tm_mon + 1, Local.tm_mday,
                  Local.tm_year + 1900, Local.tm_hour, Local.tm_min);
    return Text;
  }
  // Keeps the EFI attribute byte in an extended attribute of the host file, creating or replacing
  // it. The host's file system has to support user attributes. A failed ASSERT leaves just this
  // helper, so the calling test goes on without the attribute.
  void SetRecordedAttributes(const std::string &Relative, UINT8 Attributes) {
    ASSERT_EQ(setxattr((Volume.Path() / Relative).c_str(), "user.zel.attributes", &Attributes, 1, 0), 0);
  }
  // Takes the write permission from owner, group and others and leaves the rest, so 0644 becomes
  // 0444. The read-only mark that ls shows is set up this way and not through the recorded
  // attribute byte.
  void MakeReadOnly(const std::string &Relative) {
    std::filesystem::permissions(Volume.Path() / Relative,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
  }
  // Reads the clock through the runtime service instead of a command's output, so a setter is
  // judged by what it stored.
  EFI_TIME Clock() {
    EFI_TIME Time{};
    EXPECT_EQ(gRT->GetTime(&Time, nullptr), EFI_SUCCESS);
    return Time;
  }
};

TEST_F(LsParseTimeTest, LsListsTimesSizesAndTotalsOfOneLevel) {
  WriteFile("dir/big.bin", std::string(1234567, 'x'));
  WriteFile("dir/tool.EFI", "ab");
  std::filesystem::create_directories(Volume.Path() / "dir/sub");
  const std::string BigTime = Stamp("dir/big.bin", 1683356880);   // 2023-05-06
  const std::string ToolTime = Stamp("dir/tool.EFI", 946684800);  // 2000-01-01
  const std::string SubTime = Stamp("dir/sub", 1262304000);       // 2010-01-01

  EXPECT_EQ(RunCommand(u"ls dir"), SHELL_SUCCESS);
  std::string Shown = Output();
  // Time, the directory mark in 5, the read-only mark, the size in 11
  // columns with a blank before it, two blanks, the name.
  EXPECT_THAT(Shown, HasSubstr("Directory of: FS0:\\dir\\\n"));
  // The seven blanks are the place of " <DIR> ". Thirteen columns follow: the read-only mark, a
  // blank and the size in eleven, so 1,234,567 with its nine characters gets two more blanks in
  // front.
  EXPECT_THAT(Shown, HasSubstr(BigTime + "       " + "    1,234,567  big.bin\n"));
  EXPECT_THAT(Shown, HasSubstr(ToolTime + "       " + "            2  tool.EFI\n"));
  EXPECT_THAT(Shown, HasSubstr(SubTime + " <DIR> " + "            0  sub\n"));
  // The files add up to 1,234,567 + 2 = 1,234,569 bytes. Three directories are counted although
  // the test makes just sub inside dir.
  EXPECT_THAT(Shown, HasSubstr("          2 File(s)   1,234,569 bytes\n          3 Dir(s)\n"));
}

// Hidden and system entries count neither in the listing nor in its totals
// unless "-a" asks for them; the letters select entries having them all.
TEST_F(LsParseTimeTest, LsAttributeFiltersSelectEntriesAndStatuses) {
  // The sizes run from 1 to 5 bytes, so a total hints at which files were counted: plain and ro
  // make 6, and all five make 15.
  WriteFile("f/plain.txt", "1");
  WriteFile("f/hidden.txt", "22");
  WriteFile("f/system.txt", "333");
  WriteFile("f/both.txt", "4444");
  WriteFile("f/ro.txt", "55555");
  // The archive bit is what sets this file apart from both.txt: "-aha" asks for hidden and archive
  // together and must find this one alone.
  SetRecordedAttributes("f/hidden.txt", EFI_FILE_HIDDEN | EFI_FILE_ARCHIVE);
  SetRecordedAttributes("f/system.txt", EFI_FILE_SYSTEM);
  SetRecordedAttributes("f/both.txt", EFI_FILE_HIDDEN | EFI_FILE_SYSTEM);
  MakeReadOnly("f/ro.txt");

  struct Case {
    const char16_t *Line;
    UINTN Status;
    const char *Shown;   // every name listed, in order, joined by '|'
    const char *Totals;  // the files line of the totals, or "" for none
  };
  // Letters after "-a" narrow the choice, so "-ahs" leaves the one file that is both hidden and
  // system. Case and repetition make no difference, as "-AH" and "-arr" show. A selection that
  // matches nothing still prints zero totals with SHELL_NOT_FOUND, while an unknown letter is
  // refused with no totals.
  const Case Cases[] = {
      {u"ls f\\*.txt", SHELL_SUCCESS, "plain.txt|ro.txt", "2 File(s)           6 bytes"},
      {u"ls -a f\\*.txt", SHELL_SUCCESS, "both.txt|hidden.txt|plain.txt|ro.txt|system.txt",
       "5 File(s)          15 bytes"},
      {u"ls -ar f\\*.txt", SHELL_SUCCESS, "ro.txt", "1 File(s)           5 bytes"},
      {u"ls -arr f\\*.txt", SHELL_SUCCESS, "ro.txt", "1 File(s)           5 bytes"},
      {u"ls -AH f\\*.txt", SHELL_SUCCESS, "both.txt|hidden.txt", "2 File(s)           6 bytes"},
      {u"ls -ahs f\\*.txt", SHELL_SUCCESS, "both.txt", "1 File(s)           4 bytes"},
      {u"ls -aha f\\*.txt", SHELL_SUCCESS, "hidden.txt", "1 File(s)           2 bytes"},
      {u"ls -aadhrs f\\*.txt", SHELL_NOT_FOUND, "", "0 File(s)           0 bytes"},
      {u"ls -ax f", SHELL_INVALID_PARAMETER, "", ""},
      {u"ls -aq f", SHELL_INVALID_PARAMETER, "", ""},
  };
  const char *All[] = {"plain.txt", "hidden.txt", "system.txt", "both.txt", "ro.txt"};
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Narrow(Row.Line));
    EXPECT_EQ(RunCommand(Row.Line), Row.Status);
    std::string Shown = Output();
    // Bars around the names keep one name from being found inside another. An empty Shown gives
    // "||", in which no name is found, so the row expects no file to be listed.
    std::string Expected = std::string("|") + Row.Shown + "|";
    for (const char *Name : All) {
      // A listed name follows two blanks and ends its line; a name elsewhere in the output, such
      // as in a message, does not count.
      bool Listed = Shown.find(std::string("  ") + Name + "\n") != std::string::npos;
      EXPECT_EQ(Listed, Expected.find(std::string("|") + Name + "|") != std::string::npos) << Name << "\n" << Shown;
    }
    if (*Row.Totals != '\0') {
      EXPECT_THAT(Shown, HasSubstr(Row.Totals));
    } else {
      EXPECT_THAT(Shown, Not(HasSubstr("File(s)")));
    }
  }
}

TEST_F(LsParseTimeTest, LsEntersHiddenDirectoriesButHidesTheirEntry) {
  WriteFile("top/.keep", "k");
  WriteFile("top/cache/inside.efi", "efi");
  SetRecordedAttributes("top/cache", EFI_FILE_HIDDEN);
  // The hidden attribute is on cache and not on the file inside it, so the recursion has to go
  // through cache to reach a match. The plain listing of top further down must still leave the
  // entry out.
  EXPECT_EQ(RunCommand(u"ls -r top\\*.efi"), SHELL_SUCCESS);
  std::string Shown = Output();
  EXPECT_THAT(Shown, HasSubstr("Directory of: FS0:\\top\\cache\\\n"));
  EXPECT_THAT(Shown, HasSubstr("inside.efi"));
  EXPECT_EQ(RunCommand(u"ls top"), SHELL_SUCCESS);
  EXPECT_THAT(Output(), Not(HasSubstr("cache")));
}

// A break seen during the work ends the listing without totals or the
// not-found message, and the status says so.
TEST_F(LsParseTimeTest, LsStopsAtABreakAndReturnsAborted) {
  WriteFile("b/one.txt", "1");
  WriteFile("b/sub/two.txt", "2");
  // The event is signalled before the line starts, so the break is already waiting when ls begins
  // its work. two.txt lies one level down, and its absence shows that the recursion was cut short.
  gBS->SignalEvent(ShellInfoObject.NewEfiShellProtocol->ExecutionBreak);
  EXPECT_EQ(RunCommand(u"ls -r b"), SHELL_ABORTED);
  std::string Shown = Output();
  EXPECT_THAT(Shown, Not(HasSubstr("File(s)")));
  EXPECT_THAT(Shown, Not(HasSubstr("File Not Found")));
  EXPECT_THAT(Shown, Not(HasSubstr("two.txt")));
}

TEST_F(LsParseTimeTest, LsListsAFileByItsFullName) {
  WriteFile("x.txt", "x");
  ASSERT_EQ(ShellInfoObject.NewEfiShellProtocol->SetCurDir(nullptr, C(u"fs0:\\")), EFI_SUCCESS);
  EXPECT_EQ(RunCommand(u"ls fs0:\\x.txt"), SHELL_SUCCESS);
  EXPECT_THAT(Output(), HasSubstr("x.txt"));
}

TEST_F(LsParseTimeTest, LsStandardFormatHasOneVolumeRecordAndNoTotals) {
  WriteFile("s/a.txt", "abc");
  WriteFile("s/d/b.txt", "de");
  EXPECT_EQ(RunCommand(u"ls -r -sfo s"), SHELL_SUCCESS);
  std::string Shown = Output();
  // Position 0 means that nothing, not even a blank line, may come before the first record.
  EXPECT_EQ(Shown.find("ShellCommand,\"ls\"\nVolumeInfo,\""), 0u) << Shown;
  // The first and the last occurrence are the same just when there is one, although the listing
  // covers both s and s\d.
  EXPECT_EQ(Shown.find("VolumeInfo"), Shown.rfind("VolumeInfo"));
  EXPECT_THAT(Shown, HasSubstr("FileInfo,\"FS0:\\s\\a.txt\",\"3\","));
  EXPECT_THAT(Shown, HasSubstr("FileInfo,\"FS0:\\s\\d\\b.txt\",\"2\","));
  EXPECT_THAT(Shown, Not(HasSubstr("Directory of")));
  EXPECT_THAT(Shown, Not(HasSubstr("File(s)")));
}

TEST_F(LsParseTimeTest, ParseThroughAPipeSkipsTheTagAndKeepsStatuses) {
  WriteFile("p/a.txt", "abc");
  // Column 2 is the path, the first field after the record's name, and is printed without the
  // quotes it has in the listing.
  EXPECT_EQ(RunCommand(u"ls -sfo p\\a.txt | parse FileInfo 2"), SHELL_SUCCESS);
  EXPECT_EQ(Output(), "FS0:\\p\\a.txt\n");
  EXPECT_EQ(RunCommand(u"ls -sfo p\\a.txt | parse ShellCommand 1 -s 1"), SHELL_SUCCESS);
  EXPECT_EQ(Output(), "");
  // Ten fields: column 11 is the last, 12 is missing, 13 is beyond. The
  // listing saved to a file (UCS-2 with its tag) reads the same.
  EXPECT_EQ(RunCommand(u"ls -sfo p\\a.txt > fs0:\\p.sfo"), SHELL_SUCCESS);
  EXPECT_EQ(RunCommand(u"parse fs0:\\p.sfo FileInfo 2"), SHELL_SUCCESS);
  EXPECT_EQ(Output(), "FS0:\\p\\a.txt\n");
  EXPECT_EQ(RunCommand(u"parse fs0:\\p.sfo FileInfo 12"), SHELL_INVALID_PARAMETER);
  EXPECT_THAT(Output(), HasSubstr("Missing argument for flag - 'Column Index'"));
  EXPECT_EQ(RunCommand(u"parse fs0:\\p.sfo FileInfo 13"), SHELL_SUCCESS);
  EXPECT_EQ(Output(), "");
}

TEST_F(LsParseTimeTest, ParseUnescapeTable) {
  struct Case {
    const char16_t *In;
    const char16_t *Out;
  } const Cases[] = {
      {u"plain", u"plain"}, {u"^\"q^\"", u"\"q\""}, {u"a^^b", u"a^b"}, {u"^x", u"^x"},
      {u"^", u"^"},         {u"^^^\"", u"^\""},     {u"", u""},        {u"end^", u"end^"},
  };
  for (const Case &Row : Cases) {
    // A caret goes when a quote or another caret follows, and stays before other characters or at
    // the end. In ^^^" the first two give ^ and the third with the quote gives ", so the result is
    // ^". The result is a new pool string that the caller frees.
    CHAR16 *Out = ParseUnescape(C(Row.In));
    ASSERT_NE(Out, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Out)), Row.Out) << Narrow(Row.In);
    FreePool(Out);
  }
  EXPECT_EQ(ParseUnescape(nullptr), nullptr);
}

// The reader reports the size a line needs and rewinds so that the caller
// can read it again; carriage returns at the end are dropped.
TEST_F(LsParseTimeTest, ParseLineReaderSizesRewindsAndTrims) {
  std::u16string Text = u"first\r\nsecond line\n";
  // The text is written as raw two-byte characters with no tag in front, so the first line starts
  // at position 0, which the rewind check below relies on.
  WriteFile("lines.txt", std::string(reinterpret_cast<const char *>(Text.data()), Text.size() * 2));
  SHELL_FILE_HANDLE Handle = nullptr;
  ASSERT_EQ(ShellOpenFileByName(C(u"fs0:\\lines.txt"), &Handle, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);

  CHAR16 Small[4] = {};
  // The size is in bytes both ways: 8 go in, and 14 come out for the six characters of "first\r"
  // and the terminator. The carriage return counts here although the finished line is returned
  // without it.
  UINTN Size = sizeof(Small);
  EXPECT_EQ(ParseReadStdInLine(Handle, Small, &Size, FALSE), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 7u * sizeof(CHAR16)) << "first\\r and the terminator";
  // Starts at 1, so a call that failed to write the position could not pass for a rewind to 0.
  UINT64 Position = 1;
  EXPECT_EQ(ShellGetFilePosition(Handle, &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 0u) << "rewound for a second try";

  // The reads from here on follow the file position, each taking up where the one before stopped,
  // so their order matters. The line comes in pool that the caller frees.
  CHAR16 *Line = ParseReadStdInLineAlloc(Handle);
  ASSERT_NE(Line, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Line)), u"first");
  FreePool(Line);
  Line = ParseReadStdInLineAlloc(Handle);
  ASSERT_NE(Line, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Line)), u"second line");
  FreePool(Line);
  // At the end of the input the reader returns an empty string and not null, and that string has
  // to be freed as well.
  Line = ParseReadStdInLineAlloc(Handle);
  ASSERT_NE(Line, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Line)), u"") << "the end of the input";
  FreePool(Line);

  Size = 0;
  EXPECT_EQ(ParseReadStdInLine(nullptr, nullptr, &Size, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ParseReadStdInLine(Handle, nullptr, nullptr, FALSE), EFI_INVALID_PARAMETER);
  ShellCloseFile(&Handle);
}

TEST_F(LsParseTimeTest, ParseFileErrorsAndArgumentCounts) {
  std::filesystem::create_directories(Volume.Path() / "dir");
  struct Case {
    const char16_t *Line;
    UINTN Status;
    const char *Message;
  } const Cases[] = {
      {u"parse nothere.txt T 2", SHELL_NOT_FOUND, "Cannot open file - 'nothere.txt'"},
      {u"parse dir T 2", SHELL_NOT_FOUND, "'dir' is not a file."},
      {u"parse a b", SHELL_INVALID_PARAMETER, "Too few arguments."},
      {u"parse a b c d", SHELL_INVALID_PARAMETER, "Too many arguments."},
      {u"parse -x a b c", SHELL_INVALID_PARAMETER, "Unknown flag - '-x'"},
  };
  // A directory gives the same SHELL_NOT_FOUND as a missing file, so the message is what tells
  // them apart. parse takes exactly three arguments here besides flags; two and four are refused.
  for (const Case &Row : Cases) {
    EXPECT_EQ(RunCommand(Row.Line), Row.Status) << Narrow(Row.Line);
    EXPECT_THAT(Output(), HasSubstr(Row.Message)) << Narrow(Row.Line);
  }
}

TEST_F(LsParseTimeTest, IsSeparatedDigitsTable) {
  struct Case {
    const char16_t *Text;
    CHAR16 Separator;
    // Least number of separators, with the most in Max: for 2 and 2, "1/2/3" fits, "1/2" has one
    // too few and "1/2/3/4" one too many.
    UINTN Min;
    UINTN Max;
    // Allows one minus sign in front; a second one is refused even then.
    BOOLEAN Minus;
    BOOLEAN Result;
  } const Cases[] = {
      {u"1/2/3", L'/', 2, 2, FALSE, TRUE}, {u"1/2", L'/', 2, 2, FALSE, FALSE},   {u"1/2/3/4", L'/', 2, 2, FALSE, FALSE},
      {u"/1/2", L'/', 2, 2, FALSE, FALSE}, {u"1//", L'/', 2, 2, FALSE, TRUE},    {u"1-2-3", L'/', 2, 2, FALSE, FALSE},
      {u"-5:30", L':', 1, 1, TRUE, TRUE},  {u"-5:30", L':', 1, 1, FALSE, FALSE}, {u"--5:30", L':', 1, 1, TRUE, FALSE},
      {u"9", L':', 1, 2, FALSE, FALSE},    {u"9:3a", L':', 1, 2, FALSE, FALSE},  {u"", L':', 0, 2, FALSE, FALSE},
  };
  // A field may be empty after a separator, so "1//" passes, but the text may not begin with one.
  // An empty text is refused even when no separator is required.
  for (const Case &Row : Cases) {
    EXPECT_EQ(IsSeparatedDigits(C(Row.Text), Row.Separator, Row.Min, Row.Max, Row.Minus), Row.Result)
        << Narrow(Row.Text);
  }
}

// Numbers too large for their field are refused instead of wrapping into a
// value the clock would accept; the clock keeps what it had.
TEST_F(LsParseTimeTest, OversizedFieldsAreRefusedAndLeaveTheClock) {
  EXPECT_EQ(RunCommand(u"date 1/31/2024"), SHELL_SUCCESS);
  EXPECT_EQ(RunCommand(u"time 10:20:30 -tz 60"), SHELL_SUCCESS);
  // Cut down to its field, each number would look valid: 257 becomes 1 and 276 becomes 20 in eight
  // bits, and the year 67560 becomes 2024 in sixteen. The zone -34:07 comes to 34 * 60 + 7 = 2047,
  // the value that stands for an unspecified zone in EFI_TIME.
  const char16_t *Refused[] = {u"date 257/4/2024", u"date 1/257/2024", u"date 1/4/67560",    u"time 265:00",
                               u"time 10:276",     u"time -d 257",     u"timezone -s 5:286", u"timezone -s -34:07"};
  for (const char16_t *Line : Refused) {
    EXPECT_EQ(RunCommand(Line), SHELL_INVALID_PARAMETER) << Narrow(Line);
  }
  // Read once after all the refused lines, so a single one that got through to the clock would
  // show against the values set at the start.
  EFI_TIME Time = Clock();
  EXPECT_EQ(Time.Year, 2024);
  EXPECT_EQ(Time.Month, 1);
  EXPECT_EQ(Time.Day, 31);
  EXPECT_EQ(Time.Hour, 10);
  EXPECT_EQ(Time.Minute, 20);
  // The clock holds the zone with the opposite sign to the one typed, so "-tz 60" is stored as
  // -60.
  EXPECT_EQ(Time.TimeZone, -60);
  EXPECT_EQ(Time.Daylight, 0);
}

TEST_F(LsParseTimeTest, SettersStoreWhatTheyPromise) {
  EXPECT_EQ(RunCommand(u"time 9:30:15 -tz 60 -d 3"), SHELL_SUCCESS);
  EFI_TIME Time = Clock();
  EXPECT_EQ(Time.Hour, 9);
  EXPECT_EQ(Time.Minute, 30);
  EXPECT_EQ(Time.Second, 15);
  EXPECT_EQ(Time.TimeZone, -60);
  EXPECT_EQ(Time.Daylight, 3);
  // Hours and minutes become minutes with the sign turned: -7:00 is -420 and is stored as 420, and
  // 5:45 is 345 and is stored as -345.
  EXPECT_EQ(RunCommand(u"timezone -s -7:00"), SHELL_SUCCESS);
  EXPECT_EQ(Clock().TimeZone, 420);
  EXPECT_EQ(RunCommand(u"timezone -s 5:45"), SHELL_SUCCESS);
  EXPECT_EQ(Clock().TimeZone, -345);
  // _LOC stores 2047, EFI's value for an unspecified zone. The refused line after it must leave
  // that value in place.
  EXPECT_EQ(RunCommand(u"time -tz _LOC"), SHELL_SUCCESS);
  EXPECT_EQ(Clock().TimeZone, 2047);
  EXPECT_EQ(RunCommand(u"time -tz abc"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Clock().TimeZone, 2047);
  // A two-digit year of 24 means 2024, a leap year, so 29 February is accepted.
  EXPECT_EQ(RunCommand(u"date 2/29/24"), SHELL_SUCCESS);
  Time = Clock();
  EXPECT_EQ(Time.Year, 2024);
  EXPECT_EQ(Time.Month, 2);
  EXPECT_EQ(Time.Day, 29);
  // date replaces the day, month and year and carries over the other fields that "time 9:30:15 -tz
  // 60 -d 3" stored.
  EXPECT_EQ(Time.Hour, 9) << "the time of day stays";
  EXPECT_EQ(Time.Daylight, 3);
}

// Takes the place of the runtime service in gRT, so it must keep that service's signature and
// EFIAPI calling convention.
EFI_STATUS EFIAPI FailingGetTime(EFI_TIME *, EFI_TIME_CAPABILITIES *) {
  return EFI_DEVICE_ERROR;
}

// A clock that cannot be read: the commands that need it say so; showing
// ends with a device error, while setting date or zone reports its value as
// invalid, as every failed setting does; ls only warns and still lists.
TEST_F(LsParseTimeTest, AClockThatFailsIsReported) {
  WriteFile("c.txt", "c");
  // The service table is shared, so the real function has to be put back at the end. The checks in
  // between are EXPECTs, which let the test reach that line; an ASSERT that failed would return
  // early and leave the clock broken.
  EFI_GET_TIME Saved = gRT->GetTime;
  gRT->GetTime = FailingGetTime;
  const struct {
    const char16_t *Line;
    UINTN Status;
  } Cases[] = {{u"date", SHELL_DEVICE_ERROR},     {u"date 1/2/2024", SHELL_INVALID_PARAMETER},
               {u"time", SHELL_DEVICE_ERROR},     {u"time 9:30", SHELL_DEVICE_ERROR},
               {u"timezone", SHELL_DEVICE_ERROR}, {u"timezone -s 1:00", SHELL_INVALID_PARAMETER}};
  for (const auto &Case : Cases) {
    // The status is kept first and the output copied once, so both checks below look at the same
    // run.
    UINTN Status = RunCommand(Case.Line);
    std::string Shown = Output();
    EXPECT_THAT(Shown, HasSubstr("UEFI function 'gRT->GetTime' returned: Device Error")) << Narrow(Case.Line);
    EXPECT_EQ(Status, Case.Status) << Narrow(Case.Line);
  }
  EXPECT_EQ(RunCommand(u"date"), SHELL_DEVICE_ERROR);
  Output();
  EXPECT_EQ(RunCommand(u"ls c.txt"), SHELL_SUCCESS);
  std::string Shown = Output();
  EXPECT_THAT(Shown, HasSubstr("'gRT->GetTime' returned: Device Error"));
  EXPECT_THAT(Shown, HasSubstr("c.txt"));
  gRT->GetTime = Saved;
}

// The second run of each line leaves the pool as it found it (the first may
// create shell state such as "lasterror").
TEST_F(LsParseTimeTest, CommandsLeaveNoPoolBehind) {
  WriteFile("l/a.txt", "abc");
  WriteFile("l/sub/b.efi", "e");
  // Unlike a listing redirected by the shell, this file is plain single-byte text.
  WriteFile("l/list.sfo", "ShellCommand,\"ls\"\r\nFileInfo,\"x\",\"1\"\r\n");
  // Failing lines are here as well, since an early return is where a block is easily left behind:
  // an unknown letter, a missing file, month 13, a zone out of range. In list.sfo "x" is column 2
  // and "1" column 3, so column 4 asks for one that is missing.
  const char16_t *Lines[] = {
      u"ls l",
      u"ls -r l",
      u"ls -sfo -r l",
      u"ls -a l\\*.zip",
      u"ls -ax",
      u"ls l\\a.txt",
      u"ls -sfo l | parse FileInfo 2",
      u"parse l\\list.sfo FileInfo 2",
      u"parse l\\list.sfo FileInfo 4",
      u"parse nothere T 1",
      u"date",
      u"date -sfo",
      u"date 1/2/2024",
      u"date 13/2/2024",
      u"time",
      u"time -d",
      u"time 9:30 -tz 60",
      u"time -tz 9999",
      u"timezone",
      u"timezone -f",
      u"timezone -l",
      u"timezone -s 5:30",
      u"timezone -s 5:31",
  };
  for (const char16_t *Line : Lines) {
    RunCommand(Line);
    // Taken between the two runs, so state that the first run created is already in the count and
    // a block leaked by the second makes it one higher.
    size_t Before = PoolCount();
    RunCommand(Line);
    EXPECT_EQ(PoolCount(), Before) << "pool left by " << Narrow(Line);
    Output();
  }
}

}  // namespace
}  // namespace ExecuteTests

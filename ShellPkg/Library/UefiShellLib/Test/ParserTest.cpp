// The parameter parser against the shell double: the arguments reach the
// parser through the shell-parameters protocol as a command's would.
#include <HostPkg/Memory.h>
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../../../Test/ShellDouble/ShellDoubleFixture.h"

extern "C++" {
#include <Library/BaseLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>
}

namespace {

// Each test places an argument vector on the shell double, runs ShellParamParse over it and checks
// the package through the library's lookup functions. The Parser fixture carries the state: Parse
// fills Package and Problem, the helpers read them and TearDown frees them. ParserCases sends a
// list of short command lines down the same path, while the last two tests call the parser
// directly to compare pool counts. All of them use this table, which ends with a null name and
// OptionKindEnd.
const SHELL_OPTION_ROW kTable[] = {
    {u"-r", OptionFlag},         {u"-n", OptionValue}, {u"-d", OptionDoubleValue},
    {u"-opt", OptionRestOfLine}, {u"-q", OptionFlag},  {u"-a", OptionPrefix},
    {u"-s", OptionSignedValue},  {u"/b", OptionFlag},  {nullptr, OptionKindEnd},
};

// Turns a null into readable text so that it stays distinct from an empty string: "-a" with
// nothing after it gives an empty value, but "-n" with nothing after it gives "<null>".
std::u16string Shown(const CHAR16 *Value) {
  return Value == nullptr ? u"<null>" : std::u16string(Value);
}

// Owns Package and Problem for the length of one test. A test that frees Package itself must also
// set it to null, or TearDown frees it a second time.
class Parser : public ShellTest::ShellDoubleTest {
 protected:
  Parser() : ShellDoubleTest({.Volumes = 0}) {}
  void TearDown() override {
    // Package may still be null here, after a failed parse or an empty argument vector, and is
    // passed on without a check.
    ShellParamFreePackage(Package);
    if (Problem != nullptr) {
      FreePool(Problem);
    }
    ShellDoubleTest::TearDown();
  }

  // The arguments must be set first, because the parser takes them from the protocol and not from
  // a parameter. Each call overwrites Package, so a test that parses twice has to free the first
  // result in between.
  EFI_STATUS Parse(const std::vector<std::u16string> &Arguments, BOOLEAN AllowNumbers = FALSE,
                   const SHELL_OPTION_ROW *Table = kTable) {
    Shell->SetArguments(Arguments);
    return ShellParamParse(Table, &Package, &Problem, TRUE, AllowNumbers);
  }
  // "<null>" does not prove that an option is absent: a flag that was given, or a value option
  // left without its value, reads the same. Use ShellParamHasFlag to tell whether it was there.
  std::u16string Value(const CHAR16 *Key) { return Shown(ShellParamGetValue(Package, Key)); }
  std::u16string Positional(UINTN Position) { return Shown(ShellParamGetPositional(Package, Position)); }

  LIST_ENTRY *Package = nullptr;
  CHAR16 *Problem = nullptr;
};

TEST_F(Parser, SortsFlagsValuesAndPositionalArguments) {
  ASSERT_EQ(Parse({u"cmd", u"-r", u"-n", u"5", u"a", u"b"}), EFI_SUCCESS);
  EXPECT_TRUE(ShellParamHasFlag(Package, u"-r"));
  EXPECT_FALSE(ShellParamHasFlag(Package, u"-q"));
  EXPECT_EQ(Value(u"-r"), u"<null>");
  EXPECT_EQ(Value(u"-n"), u"5");
  EXPECT_EQ(Positional(0), u"cmd");
  EXPECT_EQ(Positional(1), u"a");
  EXPECT_EQ(Positional(2), u"b");
  EXPECT_EQ(Positional(3), u"<null>");
  // The command name counts as position 0, so "cmd", "a" and "b" make three; "5" belongs to "-n"
  // and is not counted.
  EXPECT_EQ(ShellParamCountPositional(Package), 3u);
  EXPECT_EQ(Problem, nullptr);
}

TEST_F(Parser, QuotedArgumentStaysOneValue) {
  // The shell has resolved the quotes: "a b" arrives as one entry.
  ASSERT_EQ(Parse({u"cmd", u"-n", u"a b", u"x y"}), EFI_SUCCESS);
  EXPECT_EQ(Value(u"-n"), u"a b");
  EXPECT_EQ(Positional(1), u"x y");
  EXPECT_EQ(ShellParamCountPositional(Package), 2u);
}

TEST_F(Parser, RepeatedOptionAnswersWithItsLastOccurrence) {
  ASSERT_EQ(Parse({u"cmd", u"-n", u"1", u"-N", u"2", u"-r", u"-r"}), EFI_SUCCESS);
  // "-N" matches the "-n" row, so both spellings are one option and the later "2" wins over "1".
  EXPECT_EQ(Value(u"-n"), u"2");
  EXPECT_TRUE(ShellParamHasFlag(Package, u"-R"));
  EXPECT_EQ(ShellParamCountPositional(Package), 1u);
}

TEST_F(Parser, RowsMatchWithoutRegardToCaseButBuiltinFlagsDoNot) {
  // "-?" and "-b" have no row in the table and are still accepted. The leading character is part
  // of a name, so "-b" and "/B" are different options.
  ASSERT_EQ(Parse({u"cmd", u"-R", u"-?", u"-b", u"/B"}), EFI_SUCCESS);
  EXPECT_TRUE(ShellParamHasFlag(Package, u"-r"));
  EXPECT_TRUE(ShellParamHasFlag(Package, u"-?"));
  EXPECT_TRUE(ShellParamHasFlag(Package, u"/b"));
  // "-b" switched page break on.
  EXPECT_TRUE(Shell->PageBreakEnabled());
  ShellParamFreePackage(Package);
  Package = nullptr;
  // Neither a row nor a built-in flag matches: "/b" differs in its first character and "-b" in
  // case.
  EXPECT_EQ(Parse({u"cmd", u"-B"}), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(Shown(Problem), u"-B");
}

// One command line and its expected outcome. Rows that expect failure fill the key and position
// fields with placeholders, and rows that expect success leave Problem empty; the test does not
// read those.
struct Case {
  std::vector<std::u16string> Arguments;
  BOOLEAN AllowNumbers;
  EFI_STATUS Status;
  // For success: the key asked and its value, a positional and its text.
  const CHAR16 *Key;
  std::u16string KeyValue;
  UINTN Position;
  std::u16string PositionValue;
  // For failure: the argument reported.
  std::u16string Problem;
};

class ParserCases : public Parser, public ::testing::WithParamInterface<Case> {};

TEST_P(ParserCases, ClassifiesEachArgument) {
  const Case &C = GetParam();
  ASSERT_EQ(Parse(C.Arguments, C.AllowNumbers), C.Status);
  // The lookups run only on success, since Key is null in the failure rows.
  if (C.Status == EFI_SUCCESS) {
    ASSERT_NE(Package, nullptr);
    EXPECT_EQ(Value(C.Key), C.KeyValue);
    EXPECT_EQ(Positional(C.Position), C.PositionValue);
    EXPECT_EQ(Problem, nullptr);
  } else {
    // A failed parse must hand back no package, so a caller has only the problem string to free.
    EXPECT_EQ(Package, nullptr);
    EXPECT_EQ(Shown(Problem), C.Problem);
  }
}

// Fields follow the order of Case. For example, "-d a b c" gives "-d" the value "a b", joined by a
// blank, and leaves "c" as position 1. In "-n -r a" the declared "-r" ends the wait for a value,
// so "-n" has none and "a" becomes position 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserCases,
    ::testing::Values(
        // Undeclared flags, also where a value was awaited.
        Case{{u"cmd", u"-x"}, FALSE, EFI_VOLUME_CORRUPTED, nullptr, u"", 0, u"", u"-x"},
        Case{{u"cmd", u"+x"}, FALSE, EFI_VOLUME_CORRUPTED, nullptr, u"", 0, u"", u"+x"},
        Case{{u"cmd", u"-n", u"-5"}, FALSE, EFI_VOLUME_CORRUPTED, nullptr, u"", 0, u"", u"-5"},
        Case{{u"cmd", u"-n", u"-z"}, TRUE, EFI_VOLUME_CORRUPTED, nullptr, u"", 0, u"", u"-z"},
        // Numbers are values or positional arguments only when allowed.
        Case{{u"cmd", u"-n", u"-5"}, TRUE, EFI_SUCCESS, u"-n", u"-5", 0, u"cmd", u""},
        Case{{u"cmd", u"-5"}, TRUE, EFI_SUCCESS, u"-n", u"<null>", 1, u"-5", u""},
        Case{{u"cmd", u"-"}, TRUE, EFI_SUCCESS, u"-n", u"<null>", 1, u"-", u""},
        Case{{u"cmd", u"-"}, FALSE, EFI_VOLUME_CORRUPTED, nullptr, u"", 0, u"", u"-"},
        // Escaped flag characters and forward-slash paths.
        Case{{u"cmd", u"^-x"}, FALSE, EFI_SUCCESS, u"-n", u"<null>", 1, u"-x", u""},
        Case{{u"cmd", u"/tmp"}, FALSE, EFI_VOLUME_CORRUPTED, nullptr, u"", 0, u"", u"/tmp"},
        Case{{u"cmd", u"^/tmp"}, FALSE, EFI_SUCCESS, u"-n", u"<null>", 1, u"/tmp", u""},
        Case{{u"cmd", u"^a"}, FALSE, EFI_SUCCESS, u"-n", u"<null>", 1, u"^a", u""},
        // A value option followed by a declared option or by nothing.
        Case{{u"cmd", u"-n", u"-r", u"a"}, FALSE, EFI_SUCCESS, u"-n", u"<null>", 1, u"a", u""},
        Case{{u"cmd", u"-n"}, FALSE, EFI_SUCCESS, u"-n", u"<null>", 0, u"cmd", u""},
        // Two values, and what is there when the line ends early.
        Case{{u"cmd", u"-d", u"a", u"b", u"c"}, FALSE, EFI_SUCCESS, u"-d", u"a b", 1, u"c", u""},
        Case{{u"cmd", u"-d", u"a"}, FALSE, EFI_SUCCESS, u"-d", u"a", 0, u"cmd", u""},
        // The rest of the line up to the next declared option.
        Case{{u"cmd", u"-opt", u"a", u"b", u"c", u"-q", u"d"}, FALSE, EFI_SUCCESS, u"-opt", u"a b c", 1, u"d", u""},
        Case{{u"cmd", u"-opt", u"a", u"b", u"-x"}, FALSE, EFI_VOLUME_CORRUPTED, nullptr, u"", 0, u"", u"-x"},
        // Prefix rows: the rest of the argument is the value.
        Case{{u"ls", u"-ahs"}, FALSE, EFI_SUCCESS, u"-a", u"hs", 0, u"ls", u""},
        Case{{u"ls", u"-a"}, FALSE, EFI_SUCCESS, u"-a", u"", 0, u"ls", u""},
        Case{{u"ls", u"-AHS"}, FALSE, EFI_SUCCESS, u"-a", u"HS", 0, u"ls", u""},
        // Signed values take time-like numbers only when numbers are allowed.
        Case{{u"cmd", u"-s", u"-5:00"}, TRUE, EFI_SUCCESS, u"-s", u"-5:00", 0, u"cmd", u""},
        Case{{u"cmd", u"-s", u"-5:00"}, FALSE, EFI_VOLUME_CORRUPTED, nullptr, u"", 0, u"", u"-5:00"},
        Case{{u"cmd", u"-n", u"-5:00"}, TRUE, EFI_VOLUME_CORRUPTED, nullptr, u"", 0, u"", u"-5:00"}));

TEST_F(Parser, PrefixItemIsNamedByTheWholeArgument) {
  ASSERT_EQ(Parse({u"ls", u"-ahs"}), EFI_SUCCESS);
  EXPECT_TRUE(ShellParamHasFlag(Package, u"-a"));
  // A shorter key finds the item because the stored name "-ahs" begins with it; "-ahsx" is longer
  // than the name and finds nothing.
  EXPECT_TRUE(ShellParamHasFlag(Package, u"-ah"));
  EXPECT_FALSE(ShellParamHasFlag(Package, u"-ahsx"));
  // Relies on the option standing at the head of the list, although "ls" comes before it in the
  // arguments.
  auto *Item = BASE_CR(GetFirstNode(Package), PARSED_PARAM, Link);
  EXPECT_EQ(Shown(Item->Name), u"-ahs");
  EXPECT_EQ(Item->Type, UINT32(OptionPrefix));
  // Options have no place among the positional arguments, which this value marks.
  EXPECT_EQ(Item->OriginalPosition, MAX_UINTN);
}

TEST_F(Parser, UnknownFlagMessageNamesCommandAndArgument) {
  ASSERT_EQ(Parse({u"cmd", u"a", u"-zz"}), EFI_VOLUME_CORRUPTED);
  // Drops earlier output so that the comparison below sees the message alone.
  Shell->ClearOutput();
  // The message a command prints from its string package.
  EXPECT_EQ(ShellPrintFormat(-1, -1, u"%H%s%N: Unknown flag - '%H%s%N'\r\n", u"cmd", Problem), EFI_SUCCESS);
  // %H and %N add no characters to the captured text.
  EXPECT_EQ(Shell->Output(), u"cmd: Unknown flag - '-zz'\r\n");
}

TEST_F(Parser, EmptyArgumentVectorGivesNoPackage) {
  // Success does not guarantee a package, so the lookup functions have to accept null, as checked
  // below.
  ASSERT_EQ(Parse({}), EFI_SUCCESS);
  EXPECT_EQ(Package, nullptr);
  EXPECT_FALSE(ShellParamHasFlag(Package, u"-r"));
  EXPECT_EQ(ShellParamGetValue(Package, u"-n"), nullptr);
  EXPECT_EQ(ShellParamGetPositional(Package, 0), nullptr);
  EXPECT_EQ(ShellParamCountPositional(Package), 0u);
}

TEST_F(Parser, FailedParseFreesEveryItemItMade) {
  Shell->SetArguments({u"cmd", u"a", u"-r", u"-n", u"5", u"-opt", u"x", u"y", u"-x"});
  // Counted after SetArguments, so that anything allocated for the arguments is already in the
  // baseline.
  size_t Before = PoolCount();
  // Passing null for the problem string keeps the reported argument from adding a buffer to the
  // count. The bad "-x" comes last, so positional, flag and value items precede the failure.
  ASSERT_EQ(ShellParamParse(kTable, &Package, nullptr, FALSE, FALSE), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(Package, nullptr);
  // The pending "-opt" item with its values is gone too.
  EXPECT_EQ(PoolCount(), Before);
}

TEST_F(Parser, FreedPackageReturnsAllItsMemory) {
  Shell->SetArguments({u"cmd", u"a", u"-r", u"-n", u"5", u"-d", u"x", u"y", u"-ax", u"-opt", u"p", u"q"});
  size_t Before = PoolCount();
  ASSERT_EQ(ShellParamParse(kTable, &Package, nullptr, FALSE, FALSE), EFI_SUCCESS);
  // Without this check the final comparison would also hold for a parse that allocated nothing.
  EXPECT_GT(PoolCount(), Before);
  ShellParamFreePackage(Package);
  Package = nullptr;
  EXPECT_EQ(PoolCount(), Before);
}

}  // namespace

// Splitting command lines into arguments: blanks, quotes, '^' escapes, and
// the helpers that find an argument's end.
#include <HostPkg/Memory.h>
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C++" {
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>

#include "ShellParametersProtocol.h"
}

namespace {

// One row of the split table. Arguments is checked on failing rows as well, because the splitter
// hands back what it collected before the error: `echo "abc` gives EFI_INVALID_PARAMETER together
// with the single argument echo.
struct SplitCase {
  const char *Name;
  std::u16string Line;
  BOOLEAN StripQuotes;
  EFI_STATUS Status;
  std::vector<std::u16string> Arguments;
};

// Machine is a member, so it is built before SetUp and outlives TearDown; the library constructors
// and destructors both run against a live image handle and system table.
class ArgumentSplit : public ::testing::Test {
 protected:
  void SetUp() override { RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable()); }
  void TearDown() override { RunLibraryDestructors(Machine.ImageHandle(), Machine.SystemTable()); }

  // Adds up the pool buffers booked to no owner and those booked to the image, so a leak shows
  // whichever of the two it is charged to. Only the difference between two calls means anything,
  // not the number itself.
  size_t PoolBuffers() {
    auto &Memory = Machine.Machine().Memory();
    return Memory.PoolSizesOwnedBy(nullptr).size() + Memory.PoolSizesOwnedBy(Machine.ImageHandle()).size();
  }

  // Takes the vector apart, freeing every string and the array.
  static std::vector<std::u16string> Take(CHAR16 **Argv, UINTN Argc) {
    // Each string is copied before its buffer is freed, so the result stays valid afterwards. A
    // null Argv is accepted only with an Argc of 0, since the loop reads the array before the null
    // check below.
    std::vector<std::u16string> Result;
    for (UINTN Index = 0; Index < Argc; Index++) {
      Result.emplace_back(Argv[Index]);
      FreePool(Argv[Index]);
    }
    // The array is a buffer of its own and has to go even when it holds no strings.
    if (Argv != nullptr) {
      FreePool(Argv);
    }
    return Result;
  }

  Host::TestMachine Machine;
};

TEST_F(ArgumentSplit, SplitsEachLineAsTheRulesSay) {
  const SplitCase Cases[] = {
      {"several blanks", u"ls  -a   b", TRUE, EFI_SUCCESS, {u"ls", u"-a", u"b"}},
      {"blanks and tabs at the ends", u" \t ls a \t ", TRUE, EFI_SUCCESS, {u"ls", u"a"}},
      {"a tab inside is ordinary", u"a\tb c", TRUE, EFI_SUCCESS, {u"a\tb", u"c"}},
      {"quoted blank, stripped", u"echo \"a b\"", TRUE, EFI_SUCCESS, {u"echo", u"a b"}},
      {"quoted blank, kept", u"echo \"a b\"", FALSE, EFI_SUCCESS, {u"echo", u"\"a b\""}},
      {"text after the closing quote", u"\"a b\"c d", TRUE, EFI_SUCCESS, {u"a bc", u"d"}},
      {"quote then text", u"\"a\"b", TRUE, EFI_SUCCESS, {u"ab"}},
      {"two quoted stretches", u"x\"a b\"y\"c d\"", TRUE, EFI_SUCCESS, {u"xa byc d"}},
      {"escaped blank", u"echo a^ b", TRUE, EFI_SUCCESS, {u"echo", u"a b"}},
      {"escaped escape", u"echo x^^y", TRUE, EFI_SUCCESS, {u"echo", u"x^y"}},
      {"escaped quote is text", u"echo ^\"a b", TRUE, EFI_SUCCESS, {u"echo", u"\"a", u"b"}},
      {"escaped quote kept as text", u"echo ^\"a", FALSE, EFI_SUCCESS, {u"echo", u"\"a"}},
      {"escaped quote inside quotes", u"\"a^\"b\"", TRUE, EFI_SUCCESS, {u"a\"b"}},
      {"escape at the end", u"echo a^", TRUE, EFI_SUCCESS, {u"echo", u"a"}},
      {"lone escape", u"^", TRUE, EFI_SUCCESS, {u""}},
      {"unclosed quote", u"echo \"abc", TRUE, EFI_INVALID_PARAMETER, {u"echo"}},
      {"unclosed after an escaped one", u"a ^\"b \"c", TRUE, EFI_INVALID_PARAMETER, {u"a", u"\"b"}},
      {"empty quotes", u"a \"\" b", TRUE, EFI_SUCCESS, {u"a", u"", u"b"}},
  };
  for (const SplitCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    size_t Before = PoolBuffers();
    CHAR16 **Argv = nullptr;
    // A junk count makes sure the call writes Argc on failure too: left at 99, it would send Take
    // far outside the array.
    UINTN Argc = 99;
    EXPECT_EQ(SplitIntoArguments(Case.Line.c_str(), Case.StripQuotes, &Argv, &Argc), Case.Status);
    EXPECT_EQ(Take(Argv, Argc), Case.Arguments);
    // Compared after Take has freed the result, so any temporary buffer the splitter kept, on
    // success or on failure, makes the count too high.
    EXPECT_EQ(PoolBuffers(), Before);
  }
}

TEST_F(ArgumentSplit, EmptyAndBlankLinesGiveNoArguments) {
  // Both outputs start with values no correct call would leave, so the checks prove that a null
  // line sets them instead of returning early with them untouched.
  CHAR16 **Argv = reinterpret_cast<CHAR16 **>(1);
  UINTN Argc = 7;
  EXPECT_EQ(SplitIntoArguments(nullptr, TRUE, &Argv, &Argc), EFI_SUCCESS);
  EXPECT_EQ(Argc, 0u);
  EXPECT_EQ(Argv, nullptr);
  Argc = 7;
  EXPECT_EQ(SplitIntoArguments(u"", TRUE, &Argv, &Argc), EFI_SUCCESS);
  EXPECT_EQ(Argc, 0u);
  EXPECT_EQ(Argv, nullptr);

  // A line of blanks is split: an empty array, not NULL.
  EXPECT_EQ(SplitIntoArguments(u"    ", TRUE, &Argv, &Argc), EFI_SUCCESS);
  EXPECT_EQ(Argc, 0u);
  EXPECT_NE(Argv, nullptr);
  // The array for a blank line is a real allocation although Argc is 0, so a caller that frees
  // only when Argc is above 0 would leak it.
  FreePool(Argv);
}

// The walker is both input and output: a successful call leaves it just behind the argument taken,
// and the next call skips the blanks from there. A failed call sets it to NULL, so it must be set
// again before further use.
TEST_F(ArgumentSplit, TakeNextArgumentWalksAndStops) {
  CHAR16 Line[] = u"  one \"t w\"o ^^x";
  CHAR16 Storage[32] = {};
  CHAR16 *Buffer = Storage;
  CHAR16 *Walker = Line;
  ASSERT_EQ(TakeNextArgument(&Walker, &Buffer, sizeof(Storage), TRUE), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Storage), u"one");
  // Two blanks fill indexes 0 and 1 and "one" fills 2 to 4, which leaves the walker on index 5.
  EXPECT_EQ(Walker, Line + 5);  // the blank after it
  ASSERT_EQ(TakeNextArgument(&Walker, &Buffer, sizeof(Storage), FALSE), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Storage), u"\"t w\"o");
  ASSERT_EQ(TakeNextArgument(&Walker, &Buffer, sizeof(Storage), TRUE), EFI_SUCCESS);
  // The two carets shrink to one because the first escapes the second.
  EXPECT_EQ(std::u16string(Storage), u"^x");
  EXPECT_EQ(*Walker, 0);
  // At the terminator there is no argument left, and that is reported as an error, not as an empty
  // argument. A loop over a line therefore has to look at *Walker before it calls again.
  EXPECT_EQ(TakeNextArgument(&Walker, &Buffer, sizeof(Storage), TRUE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Walker, nullptr);

  CHAR16 Open[] = u"\"abc";
  Walker = Open;
  // An unclosed quote has its own status here, while SplitIntoArguments reports the same condition
  // as EFI_INVALID_PARAMETER.
  EXPECT_EQ(TakeNextArgument(&Walker, &Buffer, sizeof(Storage), TRUE), EFI_NOT_FOUND);
  EXPECT_EQ(Walker, nullptr);

  // A buffer shorter than the argument gets a terminated prefix.
  CHAR16 Long[] = u"abcdefgh";
  // Filled without any NUL, so the terminator found below must come from the call. The size is
  // passed in bytes: 8 bytes are four characters, three of text and the NUL. Truncation is not
  // visible in the status, which stays EFI_SUCCESS.
  CHAR16 Small[4] = {u'z', u'z', u'z', u'z'};
  CHAR16 *SmallBuffer = Small;
  Walker = Long;
  EXPECT_EQ(TakeNextArgument(&Walker, &SmallBuffer, sizeof(Small), TRUE), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Small), u"abc");

  CHAR16 *NullWalker = nullptr;
  EXPECT_EQ(TakeNextArgument(&NullWalker, &Buffer, sizeof(Storage), TRUE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(TakeNextArgument(nullptr, &Buffer, sizeof(Storage), TRUE), EFI_INVALID_PARAMETER);
  // The failed calls left Walker NULL; pointing it at text again makes the missing buffer the only
  // bad argument in the next two calls.
  Walker = Line;
  CHAR16 *NullBuffer = nullptr;
  EXPECT_EQ(TakeNextArgument(&Walker, &NullBuffer, sizeof(Storage), TRUE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(TakeNextArgument(&Walker, nullptr, sizeof(Storage), TRUE), EFI_INVALID_PARAMETER);
}

TEST_F(ArgumentSplit, FindHelpersHonourEscapesAndQuotes) {
  struct EndCase {
    std::u16string Text;
    long End;  // -1: NULL
  };
  // The end is the index of the first blank that is neither escaped nor quoted, or of the
  // terminator. In `a"^"" b` the quote at 1 opens, the one at 3 is escaped, the one at 4 closes,
  // and the blank at 5 ends the argument.
  const EndCase Ends[] = {
      {u"abc def", 3}, {u"abc", 3},        {u"a^ b c", 4}, {u"\"a b\" c", 5}, {u"\"a b\"x c", 6},
      {u"\"a b", -1},  {u"a\"^\"\" b", 5}, {u"^\"a b", 3}, {u"", 0},
  };
  for (const EndCase &Case : Ends) {
    SCOPED_TRACE(std::string(Case.Text.begin(), Case.Text.end()));
    CHAR16 *End = FindArgumentEnd(Case.Text.c_str());
    if (Case.End < 0) {
      EXPECT_EQ(End, nullptr);
    } else {
      EXPECT_EQ(End, Case.Text.c_str() + Case.End);
    }
  }

  // The bars sit at 2 and 4 and the terminator at 6. With '^' as escape the bar at 2 is skipped;
  // an escape of 0 switches escaping off, so it counts. Without a match the result is the
  // terminator, not NULL.
  const CHAR16 *Text = u"a^|b|c";
  EXPECT_EQ(FindFirstOfSet(Text, u"|", u'^'), Text + 4);
  EXPECT_EQ(FindFirstOfSet(Text, u"|", 0), Text + 2);
  EXPECT_EQ(FindFirstOfSet(Text, u"xyz", u'^'), Text + 6);
  // The escape has only the NUL behind it. The search must stop at index 3 and not step over the
  // terminator as if it were an escaped character.
  const CHAR16 *Trailing = u"ab^";
  EXPECT_EQ(FindFirstOfSet(Trailing, u"|", u'^'), Trailing + 3);
}

}  // namespace

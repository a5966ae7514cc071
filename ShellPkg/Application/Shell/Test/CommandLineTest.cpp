// The buffer list, the history and the preparation of command lines.
#include <gtest/gtest.h>

#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleTextOut.h>

#include <string>
#include <vector>

#include "ShellCoreFixture/ShellCoreFixture.h"
#include "ShellCommandLine.h"
#include "ShellParametersProtocol.h"

namespace {

using ShellTest::CoreShell;

// A null pointer reads as empty text, so checks made through this helper cannot tell the two
// apart.
std::u16string Text(const CHAR16 *Value) {
  return Value == nullptr ? u"" : reinterpret_cast<const char16_t *>(Value);
}

// Copies the terminator too. The functions under test take a pointer to the line, and the tests
// free it with FreePool, so it has to come from the pool.
CHAR16 *PoolCopy(const std::u16string &Value) {
  return static_cast<CHAR16 *>(AllocateCopyPool((Value.size() + 1) * sizeof(CHAR16), Value.c_str()));
}

// Lists the lines from the oldest to the newest. The cast from node to entry holds only while the
// link is the first member of BUFFER_LIST_ENTRY.
std::vector<std::u16string> History() {
  std::vector<std::u16string> Lines;
  LIST_ENTRY *Head = &ShellInfoObject.CommandHistory.Link;
  for (LIST_ENTRY *Node = GetFirstNode(Head); !IsListHead(Head, Node); Node = GetNextNode(Head, Node)) {
    Lines.push_back(Text(static_cast<CHAR16 *>(reinterpret_cast<BUFFER_LIST_ENTRY *>(Node)->Buffer)));
  }
  return Lines;
}

size_t FreeListLength() {
  size_t Count = 0;
  LIST_ENTRY *Head = &ShellInfoObject.BufferToFreeList.Link;
  for (LIST_ENTRY *Node = GetFirstNode(Head); !IsListHead(Head, Node); Node = GetNextNode(Head, Node)) {
    Count++;
  }
  return Count;
}

// The arguments the command runner would see for a prepared line.
std::vector<std::u16string> Split(const std::u16string &Line) {
  CHAR16 **Argv = nullptr;
  UINTN Argc = 0;
  // Quotes are stripped, so a test compares what a command receives and need not know how the line
  // was quoted or escaped.
  EXPECT_EQ(SplitIntoArguments(reinterpret_cast<const CHAR16 *>(Line.c_str()), TRUE, &Argv, &Argc), EFI_SUCCESS);
  std::vector<std::u16string> Words;
  for (UINTN Index = 0; Index < Argc; Index++) {
    Words.push_back(Text(Argv[Index]));
    FreePool(Argv[Index]);
  }
  if (Argv != nullptr) {
    FreePool(Argv);
  }
  return Words;
}

TEST(CommandLinePreparation, StripOuterBlanksRemovesBlanksAndTabsAtBothEndsOnly) {
  CoreShell Shell;
  struct Case {
    std::u16string In, Out;
  } Cases[] = {
      {u"", u""}, {u"   ", u""}, {u" \t ls \t", u"ls"}, {u"ls  -a", u"ls  -a"}, {u"\tx\ty\t", u"x\ty"}, {u"a ", u"a"},
  };
  for (const Case &Row : Cases) {
    CHAR16 *Line = PoolCopy(Row.In);
    CHAR16 *Before = Line;
    EXPECT_EQ(StripOuterBlanks(&Line), EFI_SUCCESS);
    // The text moves to the front of the buffer and the pointer stays. Had it been advanced past
    // the blanks, the FreePool below would get an address the pool did not hand out.
    EXPECT_EQ(Line, Before) << "edited in place";
    EXPECT_EQ(Text(Line), Row.Out) << ShellTest::Narrow(Row.In);
    FreePool(Line);
  }
}

TEST(CommandLinePreparation, FindUnescapedTextSkipsOccurrencesAfterCaret) {
  CoreShell Shell;
  struct Case {
    std::u16string Source, Find;
    bool Escape;
    int Offset;  // -1: not found
  } Cases[] = {
      {u"a%b", u"%", true, 1}, {u"a^%b%", u"%", true, 4}, {u"a^%b%", u"%", false, 2},  {u"^%", u"%", true, -1},
      {u"%x", u"%", true, 0},  {u"abc", u"\"", true, -1}, {u"^\"x\"", u"\"", true, 3},
  };
  // In `a^%b%` the percents are at 2 and 4. With escapes honoured the one behind the caret is
  // passed over and 4 is found; without them the answer is 2. When only an escaped match exists,
  // as in `^%`, the result is NULL.
  for (const Case &Row : Cases) {
    const CHAR16 *Source = reinterpret_cast<const CHAR16 *>(Row.Source.c_str());
    CHAR16 *Found = FindUnescapedText(Source, reinterpret_cast<const CHAR16 *>(Row.Find.c_str()), Row.Escape);
    int Offset = Found == nullptr ? -1 : static_cast<int>(Found - Source);
    EXPECT_EQ(Offset, Row.Offset) << ShellTest::Narrow(Row.Source);
  }
  EXPECT_EQ(FindUnescapedText(nullptr, u"%", TRUE), nullptr);
}

TEST(CommandLinePreparation, VariableNamesAreLettersDigitsAndUnderscoresNotStartingWithADigit) {
  CoreShell Shell;
  struct Case {
    std::u16string Text;
    bool Name;
  } Cases[] = {
      {u"%path%", true}, {u"%_x9%", true},  {u"%%", false},   {u"%9a%", false},
      {u"%a b%", false}, {u"%a-b%", false}, {u"%Z_z%", true},
  };
  for (const Case &Row : Cases) {
    const CHAR16 *Begin = reinterpret_cast<const CHAR16 *>(Row.Text.c_str());
    // Points at the closing percent, not behind it. For `%%` it is the character right after
    // Begin, so there is no name between them and the answer is no.
    const CHAR16 *End = Begin + Row.Text.size() - 1;
    EXPECT_EQ(IsVariableNameBetweenPercents(Begin, End), Row.Name) << ShellTest::Narrow(Row.Text);
  }
}

TEST(CommandLinePreparation, HistoryKeepsTheLast32Lines) {
  CoreShell Shell;
  // The counts below are written for a limit of 32, so a changed setting fails here first.
  ASSERT_EQ(PcdGet16(PcdShellMaxHistoryCommandCount), 32);
  for (int Index = 1; Index <= 33; Index++) {
    std::u16string Line = u"line ";
    Line += char16_t(u'0' + Index / 10);
    Line += char16_t(u'0' + Index % 10);
    RememberHistoryLine(reinterpret_cast<const CHAR16 *>(Line.c_str()));
    EXPECT_EQ(History().size(), static_cast<size_t>(Index < 32 ? Index : 32));
  }
  std::vector<std::u16string> Lines = History();
  ASSERT_EQ(Lines.size(), 32u);
  EXPECT_EQ(Lines.front().substr(Lines.front().size() - 2), u"02") << "the oldest line went";
  EXPECT_EQ(Lines.back().substr(Lines.back().size() - 2), u"33");
}

TEST(CommandLinePreparation, EachLevelFreesWhatItsOwnLineCollected) {
  CoreShell Shell;
  // Null is handed back without being queued; the list holds exactly one entry after the next
  // buffer is added.
  EXPECT_EQ(KeepUntilCommandEnd(nullptr), nullptr);
  VOID *Outer = AllocatePool(8);
  ASSERT_EQ(KeepUntilCommandEnd(Outer), Outer);
  ASSERT_EQ(FreeListLength(), 1u);

  LIST_ENTRY Saved;
  // Moves the outer level's entries to Saved and leaves the global list empty, so the two buffers
  // kept next belong to the inner level alone. Saved must stay in place until the matching
  // release.
  SetAsideFreeList(&Saved);
  EXPECT_EQ(FreeListLength(), 0u);
  KeepUntilCommandEnd(AllocatePool(16));
  KeepUntilCommandEnd(AllocatePool(16));
  EXPECT_EQ(FreeListLength(), 2u);
  // Frees only the two inner buffers, then puts the saved entries back on the global list.
  ReleaseCommandBuffers(&Saved);

  // The outer level's buffer is back, and still alive (ASan would see a
  // use after free here).
  ASSERT_EQ(FreeListLength(), 1u);
  auto *Entry = reinterpret_cast<BUFFER_LIST_ENTRY *>(GetFirstNode(&ShellInfoObject.BufferToFreeList.Link));
  EXPECT_EQ(Entry->Buffer, Outer);
  // Touches the last of the 8 bytes, inside the buffer, so only a premature free can make it fail.
  static_cast<UINT8 *>(Entry->Buffer)[7] = 1;
}

TEST(CommandLinePreparation, AnEmptyListSetAsideComesBackEmpty) {
  CoreShell Shell;
  LIST_ENTRY Saved;
  // An empty list's head points to itself, so its links cannot be carried to another head as they
  // stand. Coming back empty shows that this case is handled and that the inner buffer did not
  // stay queued.
  SetAsideFreeList(&Saved);
  KeepUntilCommandEnd(AllocatePool(4));
  ReleaseCommandBuffers(&Saved);
  EXPECT_TRUE(IsListEmpty(&ShellInfoObject.BufferToFreeList.Link));
}

// Worked examples and edge cases, with path, an alias dir for ls and a
// registered ls.
TEST(CommandLinePreparation, PreparationReplacesAliasesVariablesAndHelpRequests) {
  CoreShell Shell;
  ShellTest::RegisterSessionCommands();
  auto Ls = [](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> SHELL_STATUS { return SHELL_SUCCESS; };
  auto LsMan = [](VOID) -> CONST CHAR16 * { return u"ls"; };
  ASSERT_EQ(ShellCommandRegister(u"ls", Ls, LsMan, 0, ShellTest::kTestProfile, TRUE, nullptr, 0), EFI_SUCCESS);
  Shell.SetVariable(u"path", u".;fs0:\\efi");
  // Its value is also an alias, but `%word% x` ends as `dir x` and not `ls x`: aliases are looked
  // up before variables are expanded, and not again afterwards.
  Shell.SetVariable(u"word", u"dir");
  Shell.SetAlias(u"ls", u"dir");
  // This alias and the next form a chain. `again x` becomes `twice x` and stops there, so one line
  // gets a single alias replacement and a cycle cannot loop.
  Shell.SetAlias(u"say first", u"twice");
  Shell.SetAlias(u"twice", u"again");
  Shell.SetAlias(u"fail", u"say");  // a registered command beats an alias

  struct Case {
    std::u16string In, Out;
  } Cases[] = {
      {u"  say hi  ", u"say hi"},
      {u"ls -?", u"help ls -?"},
      {u"dir -?", u"help ls -?"},
      {u"say \"-?\"", u"help say \"-?\""},
      {u"say a-?", u"say a-?"},
      {u"say %path%", u"say .;fs0:\\efi"},
      {u"say ^%path^%", u"say %path%"},
      {u"say %nothere%", u"say"},
      {u"say 100%", u"say 100%"},
      {u"say \"%nothere%\"", u"say \"\""},
      {u"say \"abc %nothere% x", u"say \"abc  x"},
      {u"%nothere%", u"%nothere%"},
      {u"%word% x", u"dir x"},
      {u"dir", u"ls"},
      {u"twice x", u"say first x"},
      {u"again x", u"twice x"},
      {u"say\tdir", u"say\tdir"},
      {u"say a^#b", u"say a^#b"},
      {u"say %path%%path%", u"say .;fs0:\\efi.;fs0:\\efi"},
  };
  // The steps build on each other: `dir -?` first turns into `ls -?` and only then into `help ls
  // -?`. An unknown variable vanishes, and `say %nothere%` also loses the blank left at its end,
  // yet a line made of nothing but that reference stays as typed.
  for (const Case &Row : Cases) {
    // Starts as an error, so a status that was not filled in cannot pass for success.
    EFI_STATUS Status = EFI_DEVICE_ERROR;
    std::optional<std::u16string> Out = Shell.Prepare(Row.In, &Status);
    EXPECT_EQ(Status, EFI_SUCCESS) << ShellTest::Narrow(Row.In);
    ASSERT_TRUE(Out.has_value());
    EXPECT_EQ(ShellTest::Narrow(*Out), ShellTest::Narrow(Row.Out)) << "from " << ShellTest::Narrow(Row.In);
  }
}

// A value may bring in a reference to a variable listed after it; the line
// grows as far as the expansion needs instead of being cut short.
TEST(CommandLinePreparation, ExpansionIsNotCutShortByAValueThatBringsInMoreText) {
  CoreShell Shell;
  Shell.SetVariable(u"first", u"%second%");
  // Far longer than the reference it replaces, so a buffer sized from the original line or from
  // first's short value would be too small.
  std::u16string Long(300, u'x');
  Shell.SetVariable(u"second", Long.c_str());

  // Which of the two is listed first decides whether the reference is
  // expanded or dropped; either way nothing may be cut off.
  const CHAR16 *Names = ShellInfoObject.NewEfiShellProtocol->GetEnv(nullptr);
  bool FirstListedFirst = false;
  // The names come as one block, each ended by a NUL, with an empty name as the end mark. The step
  // of length plus one lands on the next name.
  for (const CHAR16 *Name = Names; Name != nullptr && *Name != 0; Name += StrLen(Name) + 1) {
    if (Text(Name) == u"first") {
      FirstListedFirst = true;
      break;
    }
    if (Text(Name) == u"second") {
      break;
    }
  }
  std::optional<std::u16string> Out = Shell.Prepare(u"say <%first%> <%second%>");
  ASSERT_TRUE(Out.has_value());
  // If first is handled first, its `%second%` is in the line when second's turn comes, and both
  // places get the 300 characters. If second goes first, the reference that first brings in later
  // has missed its turn and is dropped, which leaves `<>`.
  std::u16string Expected = FirstListedFirst ? u"say <" + Long + u"> <" + Long + u">" : u"say <> <" + Long + u">";
  EXPECT_EQ(*Out, Expected);
}

// A loop variable's value reaches the command as exactly one argument,
// whatever it holds, and is never expanded again.
TEST(CommandLinePreparation, LoopVariableValuesStayOneLiteralArgument) {
  CoreShell Shell;
  ShellTest::RegisterSessionCommands();
  // Would replace `%x%` if a loop value were scanned again after it had been put into the line.
  Shell.SetVariable(u"x", u"EXPANDED");
  const std::u16string Values[] = {
      u"plain.txt", u"a b.txt", u"%x%", u"%x",  u"100%", u"a^b", u"^%x^%", u"q\"t",
      u" lead",     u"tail\t",  u"",    u"x|y", u"%a",   u"\"",  u"^",     u"a\"b c\"d",
  };
  // The values hold the characters that quoting, escaping, expansion and splitting treat
  // specially. The prepared line may look quite different from the value; what counts is that
  // splitting gives it back exactly, including the empty one, which must still be an argument.
  for (const std::u16string &Value : Values) {
    ShellTest::PushedScript Script({{u"%a", Value}});
    std::optional<std::u16string> Out = Shell.Prepare(u"say %a end");
    ASSERT_TRUE(Out.has_value());
    std::vector<std::u16string> Words = Split(*Out);
    // Must stop the test, since the checks below index the second and third words.
    ASSERT_EQ(Words.size(), 3u) << ShellTest::Narrow(Value) << " became " << ShellTest::Narrow(*Out);
    EXPECT_EQ(Words[1], Value) << "line " << ShellTest::Narrow(*Out);
    EXPECT_EQ(Words[2], u"end");
  }
}

TEST(CommandLinePreparation, LoopVariablesAreReplacedInListOrderWithoutReachingIntoValues) {
  CoreShell Shell;
  // The value of %a is the name of the second variable. Replacing one after the other over the
  // whole line would give `two two`; the expected result keeps the first `%b` as text. The escaped
  // `^%b` also stays literal and loses only its caret.
  ShellTest::PushedScript Script({{u"%a", u"%b"}, {u"%b", u"two"}});
  std::optional<std::u16string> Out = Shell.Prepare(u"say %a %b ^%b");
  ASSERT_TRUE(Out.has_value());
  EXPECT_EQ(Split(*Out), (std::vector<std::u16string>{u"say", u"%b", u"two", u"%b"}));
}

TEST(CommandLinePreparation, LoopVariablesOutsideAScriptAreNotReplaced) {
  CoreShell Shell;
  // No script is active, so there is no loop variable to look up, and a single percent does not
  // form an environment reference either.
  std::optional<std::u16string> Out = Shell.Prepare(u"say %a");
  ASSERT_TRUE(Out.has_value());
  EXPECT_EQ(*Out, u"say %a");
}

TEST(CommandLinePreparation, HelpRewriteStopsAtAnUnclosedQuote) {
  CoreShell Shell;
  // The help flag lies inside a quote that is not closed, so it is not an argument of its own and
  // the line stays unchanged, still with EFI_SUCCESS.
  CHAR16 *Line = PoolCopy(u"say \"abc -?");
  EXPECT_EQ(RewriteHelpRequest(&Line), EFI_SUCCESS);
  EXPECT_EQ(Text(Line), u"say \"abc -?");
  FreePool(Line);
  Line = PoolCopy(u"-?");
  EXPECT_EQ(RewriteHelpRequest(&Line), EFI_SUCCESS);
  EXPECT_EQ(Text(Line), u"help -?");
  // The rewrite makes the line longer and may put another buffer in its place, so Line is freed
  // through the variable the call updated.
  FreePool(Line);
}

// A standard input that fills whatever room it is given, and may claim
// more than that.
struct GreedyInput {
  // Must stay the first member: Read gets a pointer to File and casts it back to the whole object.
  EFI_FILE_PROTOCOL File{};
  UINTN Claimed = 0;  // bytes reported beyond those given
  UINTN Given = 0;    // the size the last read was offered

  static EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
    auto *Self = reinterpret_cast<GreedyInput *>(This);
    Self->Given = *BufferSize;
    auto *Text = static_cast<CHAR16 *>(Buffer);
    // Fills the room to its last character and writes no terminator, so ending the text is left to
    // the caller.
    for (UINTN Index = 0; Index < *BufferSize / sizeof(CHAR16); Index++) {
      Text[Index] = u'x';
    }
    *BufferSize += Self->Claimed;
    return EFI_SUCCESS;
  }
};

class PromptRead : public testing::TestWithParam<UINTN> {};

// Runs one prompt against a reader that leaves no slack, once with an honest size and once with 64
// bytes too many. A caller that trusted the reported size would place its terminator 32 characters
// further on, outside the buffer.
TEST_P(PromptRead, StaysWithinItsBuffer) {
  {
    UINTN Claimed = GetParam();
    CoreShell Shell;
    UINTN Columns = 0, Rows = 0;
    // The expected buffer size follows from the console mode, one character per screen cell, so it
    // is asked for and not assumed.
    ASSERT_EQ(gST->ConOut->QueryMode(gST->ConOut, gST->ConOut->Mode->Mode, &Columns, &Rows), EFI_SUCCESS);
    GreedyInput Input;
    Input.File.Revision = EFI_FILE_PROTOCOL_REVISION;
    Input.File.Read = GreedyInput::Read;
    Input.Claimed = Claimed;
    EFI_SHELL_PARAMETERS_PROTOCOL *Params = ShellInfoObject.NewShellParametersProtocol;
    SHELL_FILE_HANDLE Saved = Params->StdIn;
    Params->StdIn = &Input.File;
    EFI_STATUS Status = PromptAndRunOneLine();
    // Restored before any check, because Input is declared after Shell and is destroyed first; the
    // shell must not be left with a pointer to it.
    Params->StdIn = Saved;

    EXPECT_EQ(Status, EFI_SUCCESS);
    // On a screen of 80 by 25, for instance, the buffer has 2000 characters and the read is
    // offered 1999 of them, or 3998 bytes.
    EXPECT_EQ(Input.Given, (Columns * Rows - 1) * sizeof(CHAR16)) << "room is left for the terminator";
    // The whole line ran as one (unknown) word of at most the buffer's
    // characters less one.
    EXPECT_EQ(ShellTest::StoredShellVariable(u"lasterror"), u"0xE");
    std::string Out = Shell.Machine().Machine().Console().Transcript();
    EXPECT_NE(Out.find("Shell> "), std::string::npos) << "no cwd: the plain prompt";
    // Together with the next check this fixes the length of the word: a run of all but one of the
    // buffer's characters is printed, and no longer run exists, even when the reader claims more.
    EXPECT_NE(Out.find(std::string(Columns * Rows - 1, 'x')), std::string::npos);
    EXPECT_EQ(Out.find(std::string(Columns * Rows, 'x')), std::string::npos);
  }
}

// A reader that fills the room exactly, and one that claims more than it
// was given.
INSTANTIATE_TEST_SUITE_P(Readers, PromptRead, testing::Values(UINTN(0), UINTN(64)));

}  // namespace

// The line editor through the headless console: keys in, line and screen
// out. Every read ends with Enter (or F7); a read that would wait for a key
// that never comes ends the machine, so no test can hang.
#include "FileObjectsFixture.h"

#include <set>

namespace {

// Queues keys on the console, runs one read, and compares both the returned line and the screen
// rows. Insert mode and the history live in ShellInfoObject and carry over from read to read, so
// tests with several cases reset what they depend on.
class LineEditorTest : public FileObjectsTests {
 protected:
  // A fresh screen with the cursor where a 6-column prompt leaves it.
  void FreshLine(UINTN Column = 6, UINTN RowIndex = 0) {
    // The editor takes the cursor position as the start of its line, so the screen is cleared
    // before the cursor is placed.
    gST->ConOut->ClearScreen(gST->ConOut);
    CursorAt(Column, RowIndex);
  }
  void ClearHistory() {
    ShellCommandFreeBuffers(&ShellInfoObject.CommandHistory.Link);
    // The head is part of ShellInfoObject and is used again, so it is made a valid empty list
    // after its entries are freed.
    InitializeListHead(&ShellInfoObject.CommandHistory.Link);
  }
  std::u16string ReadTyped(const std::string &Keys, UINTN BufferSize = 1024) {
    // The keys are queued before the read starts, because the read returns only when the line is
    // ended.
    Type(Keys);
    ReadResult Result = ReadLine(BufferSize);
    // An EXPECT is used because the fatal assertions cannot return from a function that has a
    // result.
    EXPECT_EQ(Result.Status, EFI_SUCCESS) << Keys;
    // Keys left over would be taken by the next read and spoil a later check.
    EXPECT_EQ(Console().QueuedKeys(), 0u) << "every key was read: " << Keys;
    return Result.Line;
  }
  // What the screen rows show of a line that starts at Column of Row.
  static std::vector<std::string> Layout(const std::string &Line, UINTN Column, UINTN Columns = 80) {
    std::string Cells = std::string(Column, ' ') + Line;
    std::vector<std::string> Rows;
    // From column 6, a 91-character line takes 97 cells: one full row of 80 and a second of 17.
    for (UINTN Start = 0; Start < Cells.size(); Start += Columns) {
      std::string Piece = Cells.substr(Start, Columns);
      // For a piece of blanks alone the search gives npos, and npos + 1 wraps to 0, so the whole
      // piece is erased. Trailing blanks are dropped to match what Row returns.
      Piece.erase(Piece.find_last_not_of(' ') + 1);
      Rows.push_back(Piece);
    }
    return Rows;
  }
};

// Each row runs on an empty line at column 6. In overwrite mode, "abc" with two Lefts and then XYZ
// replaces b and c and appends Z, giving "aXYZ". Moves past either end stop there, and Backspace
// at the start or Delete at the end does nothing.
TEST_F(LineEditorTest, EditingKeys) {
  struct Case {
    const char *Keys;
    const char16_t *Line;
  };
  const Case Cases[] = {
      {"abc{Left}{Left}X{Enter}", u"aXbc"},
      {"{Insert}abc{Left}{Left}X{Enter}", u"aXc"},
      {"{Insert}abc{Left}{Left}XYZ{Enter}", u"aXYZ"},
      {"abc{Home}X{Enter}", u"Xabc"},
      {"abc{Home}{End}X{Enter}", u"abcX"},
      {"abc{Home}{Right}{Right}X{Enter}", u"abXc"},
      {"abc{Right}{Right}{Left}{Left}{Left}{Left}{Left}Z{Enter}", u"Zabc"},
      {"abc{Backspace}{Enter}", u"ab"},
      {"abc{Left}{Backspace}{Enter}", u"ac"},
      {"{Backspace}{Delete}a{Enter}", u"a"},
      {"abc{Home}{Delete}{Enter}", u"bc"},
      {"abc{Delete}{Enter}", u"abc"},
      {"abc{Left}{Delete}d{Enter}", u"abd"},
      {"abc{Esc}de{Enter}", u"de"},
      {"a{Ctrl-A}{Ctrl-L}b{F1}{PgUp}{PgDn}c{Enter}", u"abc"},
  };
  for (const Case &Row_ : Cases) {
    // The Insert key toggles a mode that outlasts the read, so a row that used it would otherwise
    // change the next.
    ShellInfoObject.InsertMode = TRUE;
    ClearHistory();
    FreshLine();
    std::u16string Line = ReadTyped(Row_.Keys);
    EXPECT_EQ(Line, Row_.Line) << Row_.Keys;
    // Checks the screen as well as the buffer; the six blanks are the cells of the prompt that was
    // never printed.
    EXPECT_EQ(Row(0), "      " + Narrow(Row_.Line)) << Row_.Keys;
    EXPECT_EQ(Screen().CursorRow(), 1u) << "Enter moves to the next row: " << Row_.Keys;
  }
}

TEST_F(LineEditorTest, InsertModeLastsBeyondTheLine) {
  FreshLine();
  EXPECT_EQ(ReadTyped("{Insert}ab{Enter}"), u"ab");
  // The first read toggled the mode off, and the second never presses Insert: its Q lands on x
  // instead of pushing it right.
  EXPECT_FALSE(ShellInfoObject.InsertMode);
  FreshLine();
  EXPECT_EQ(ReadTyped("xyz{Home}Q{Enter}"), u"Qyz");
}

TEST_F(LineEditorTest, EscapeBlanksTheWholeLineAndReturnsToItsStart) {
  FreshLine();
  // From column 6, 100 characters fill 74 cells of the first row and 26 of the second. Escape is
  // pressed two cells before the end, so cells to the right of the cursor must be blanked too.
  std::string Long(100, 'w');
  EXPECT_EQ(ReadTyped(Long + "{Left}{Left}{Esc}ok{Enter}"), u"ok");
  EXPECT_EQ(Row(0), "      ok");
  EXPECT_EQ(Row(1), "") << "the wrapped part is blanked too";
}

TEST_F(LineEditorTest, LinesWrapPastTheScreenWidth) {
  FreshLine();
  std::string Text;
  for (int Index = 0; Index < 9; Index++) {
    Text += "0123456789";
  }
  // Typed across the edge, then edited on both rows.
  std::u16string Line = ReadTyped(Text + "{Home}X{End}Y{Left}{Left}{Backspace}{Enter}");
  // After Home X and End Y the line is X, 90 digits, Y. Two Lefts put the cursor on the last 9,
  // and Backspace removes the 8 before it. What remains is X, the first 88 digits, 9 and Y.
  std::string Expected = "X" + Text.substr(0, 88) + "9Y";
  EXPECT_EQ(Narrow(Line), Expected);
  std::vector<std::string> Rows = Layout(Expected, 6);
  // A fatal check, because both rows are indexed next.
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Row(0), Rows[0]);
  EXPECT_EQ(Row(1), Rows[1]);
}

TEST_F(LineEditorTest, LeftAndRightCrossTheRowBoundary) {
  FreshLine(78);
  // a and b fill the first row; c starts the second. Left three times goes
  // back to a on the row above, Right once to b.
  EXPECT_EQ(ReadTyped("abc{Left}{Left}{Left}{Right}Z{Enter}"), u"aZbc");
  // The cursor sat on b when Z was typed, so b moves on and starts the second row.
  EXPECT_EQ(Row(0), std::string(78, ' ') + "aZ");
  EXPECT_EQ(Row(1), "bc");

  // Backspace from the start of the second row removes the last cell of
  // the first; Delete there pulls the second row back.
  FreshLine(78);
  EXPECT_EQ(ReadTyped("abcd{Left}{Left}{Backspace}X{Enter}"), u"aXcd");
  // Two Lefts from the end stand on c, the first cell of the second row. Backspace steps up and
  // removes b, and X then takes its cell.
  EXPECT_EQ(Row(0), std::string(78, ' ') + "aX");
  EXPECT_EQ(Row(1), "cd");
  FreshLine(78);
  EXPECT_EQ(ReadTyped("abcd{Left}{Left}{Left}{Delete}{Delete}{Enter}"), u"ad");
  EXPECT_EQ(Row(0), std::string(78, ' ') + "ad");
  // Two Deletes leave a line that ends on the first row, so the cells it used on the second must
  // be blanked.
  EXPECT_EQ(Row(1), "");
}

// The line starts on the bottom row and needs 86 cells, so it wraps and scrolls. The editor must
// then count its start row one higher, or Home would put S on the wrong row.
TEST_F(LineEditorTest, ALineOnTheLastRowScrollsTheScreenAndStaysEditable) {
  FreshLine(6, 24);
  std::string Text(80, 'k');
  EXPECT_EQ(Narrow(ReadTyped(Text + "{Home}S{Enter}")), "S" + Text);
  // Typing scrolled once, and Enter's new line once more.
  std::vector<std::string> Rows = Layout("S" + Text, 6);
  EXPECT_EQ(Row(22), Rows[0]);
  EXPECT_EQ(Row(23), Rows[1]);
  EXPECT_EQ(Row(24), "");
}

TEST_F(LineEditorTest, TheLineIsLimitedByTheScreenLessItsStartColumn) {
  // 80 x 25 from column 6: 80 * 24 - 6 = 1914 cells; one is kept for the
  // terminator, so 1913 characters are taken.
  FreshLine();
  // One character more than is accepted, so the last must be dropped while the Enter after it
  // still works.
  std::string Many(1914, 'n');
  Type(Many + "{Enter}");
  // 4000 bytes would hold 2000 characters, so here the screen sets the limit and not the buffer.
  ReadResult Result = ReadLine(4000);
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  // The size is in bytes and leaves out the terminator.
  EXPECT_EQ(Result.Size, 1913u * 2);
  EXPECT_EQ(Result.Line, std::u16string(1913, u'n'));

  // In overwrite mode the last cell can still be typed over, not added to.
  FreshLine();
  // Left goes to the last n, which o replaces without lengthening the line. After End, p would
  // need a new cell and is dropped.
  Type(Many + "{Insert}{Left}o{End}p{Enter}");
  Result = ReadLine(4000);
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(Result.Line, std::u16string(1912, u'n') + u"o");
}

TEST_F(LineEditorTest, TheCallersBufferBoundsTheLine) {
  struct Case {
    UINTN BufferSize;
    const char16_t *Line;
  };
  // Half the bytes, rounded down, less one for the terminator: 4 bytes give 1 character, and 10
  // and 11 both give 4.
  for (const Case &Row_ : {Case{4, u"a"}, Case{10, u"abcd"}, Case{11, u"abcd"}}) {
    FreshLine();
    Type("abcdefg{Enter}");
    ReadResult Result = ReadLine(Row_.BufferSize);
    ASSERT_EQ(Result.Status, EFI_SUCCESS) << Row_.BufferSize;
    EXPECT_EQ(Result.Line, Row_.Line) << Row_.BufferSize;
  }
}

TEST_F(LineEditorTest, ATooSmallBufferAsksForFourBytes) {
  for (UINTN Given : {0u, 2u, 3u}) {
    // No key is queued, so the refusal has to come before the editor waits for one. Four bytes are
    // the least that hold one character and its terminator.
    ReadResult Result = ReadLine(Given);
    EXPECT_EQ(Result.Status, EFI_BUFFER_TOO_SMALL) << Given;
    EXPECT_EQ(Result.Size, 4u) << Given;
  }
}

TEST_F(LineEditorTest, HistoryUpAndDown) {
  struct Case {
    bool Empty;
    const char *Keys;
    const char16_t *Line;
  };
  // Up stops at the oldest entry and Down at the newest. Down before any recall gives the oldest.
  // A recalled entry replaces the whole line wherever the cursor was, and can be edited like typed
  // text.
  const Case Cases[] = {
      {true, "x{Up}{Enter}", u"x"},
      {true, "x{Down}{Enter}", u"x"},
      {false, "{Up}{Enter}", u"two"},
      {false, "{Up}{Up}{Enter}", u"one"},
      {false, "{Up}{Up}{Up}{Up}{Enter}", u"one"},
      {false, "{Up}{Up}{Down}{Enter}", u"two"},
      {false, "{Up}{Up}{Down}{Down}{Down}{Enter}", u"two"},
      {false, "{Down}{Enter}", u"one"},
      {false, "{Up}x{Enter}", u"twox"},
      {false, "abc{Left}{Left}{Up}{Home}>{Enter}", u">two"},
  };
  for (const Case &Row_ : Cases) {
    // The read of the previous row added its own line to the history, so the two entries are set
    // up afresh each time.
    ClearHistory();
    if (!Row_.Empty) {
      // Added oldest first, so "two" is what the first Up recalls.
      AddHistory(u"one");
      AddHistory(u"two");
    }
    FreshLine();
    EXPECT_EQ(ReadTyped(Row_.Keys), Row_.Line) << Row_.Keys;
    EXPECT_EQ(Row(0), "      " + Narrow(Row_.Line)) << Row_.Keys;
  }
}

TEST_F(LineEditorTest, RecallingAShortEntryBlanksWhatWasLeft) {
  AddHistory(u"ab");
  FreshLine();
  // Ten cells are in use and the recalled entry fills two, so the other eight must be blanked.
  EXPECT_EQ(ReadTyped("0123456789{Up}{Enter}"), u"ab");
  EXPECT_EQ(Row(0), "      ab");
}

TEST_F(LineEditorTest, ReadLinesEnterTheHistoryWhichKeepsTheNewest32) {
  for (int Index = 1; Index <= 40; Index++) {
    FreshLine();
    ReadTyped("line " + std::to_string(Index) + "{Enter}");
  }
  FreshLine();
  ReadTyped("{Enter}");
  std::vector<std::u16string> Lines = History();
  ASSERT_EQ(Lines.size(), 32u) << "an empty line is not kept";
  // 40 lines less the 32 kept drops the first eight.
  EXPECT_EQ(Lines.front(), u"line 9");
  EXPECT_EQ(Lines.back(), u"line 40");
  FreshLine();
  EXPECT_EQ(ReadTyped("{Up}{Up}{Enter}"), u"line 39");
}

TEST_F(LineEditorTest, F7ListsTheHistoryAndPausesBeforeTheScreenOverflows) {
  // Adding entries directly does not cut them to 32, which gives a list longer than one 25-row
  // screen.
  for (int Index = 1; Index <= 40; Index++) {
    AddHistory(u"cmd" + std::u16string(1, u'a' + Index % 26));
  }
  FreshLine();
  Type("ab{F7}{Enter}");
  ReadResult Result = ReadLine();
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(Result.Size, 4u) << "the size still reports the line before F7";
  EXPECT_EQ(Result.Line.substr(0, 1), std::u16string(1, u'\0')) << "the line is empty";
  EXPECT_EQ(Console().QueuedKeys(), 0u) << "the pause took the Enter";
  EXPECT_EQ(History().size(), 40u) << "the list is not itself remembered";

  const std::string &Transcript = Console().Transcript();
  // Holds where each entry was printed, so At[0] belongs to entry 1 and At[23] to entry 24.
  std::vector<size_t> At;
  for (int Index = 1; Index <= 40; Index++) {
    char Label[8];
    // The number is padded to two places, so the label of entry 1 starts with a blank and cannot
    // be found inside that of entry 11.
    std::snprintf(Label, sizeof(Label), "%2d. cmd", Index);
    size_t Found = Transcript.find(Label);
    ASSERT_NE(Found, std::string::npos) << Label;
    At.push_back(Found);
  }
  size_t Pause = Transcript.find("Press ENTER to continue:");
  ASSERT_NE(Pause, std::string::npos);
  EXPECT_EQ(Transcript.find("Press ENTER to continue:", Pause + 1), std::string::npos) << "one pause for 40 rows";
  // One row for the leading new line, 24 entries... the pause comes before
  // the 25th entry, so the first page never scrolls off the 25-row screen.
  EXPECT_GT(Pause, At[23]);
  // The leading new line and 24 entries make 25 rows, so entry 25 has to wait for the key.
  EXPECT_LT(Pause, At[24]);
}

TEST_F(LineEditorTest, F7OnAnEmptyHistoryReturnsAnEmptyLine) {
  FreshLine();
  // F7 alone ends the read. No Enter is queued, so a pause for an empty list would wait for a key
  // that never comes.
  Type("{F7}");
  ReadResult Result = ReadLine();
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(Result.Size, 0u);
  EXPECT_TRUE(History().empty());
}

TEST_F(LineEditorTest, PageKeysScrollTheLoggerAndTheNextKeyReturnsToTheLiveScreen) {
  ASSERT_EQ(InstallConsoleLogger(3, &ShellInfoObject.ConsoleInfo), EFI_SUCCESS);
  // Clearing after the logger is in place gives the row checks below a known start.
  gST->ConOut->ClearScreen(gST->ConOut);
  for (int Index = 1; Index <= 60; Index++) {
    char Text[16];
    std::snprintf(Text, sizeof(Text), "L%02d\r\n", Index);
    std::u16string Wide(Text, Text + std::strlen(Text));
    gST->ConOut->OutputString(gST->ConOut, Wide.data());
  }
  // The lines were printed once already, so only output after this point can show that the page
  // keys redrew them.
  size_t Before = Console().Transcript().size();
  EXPECT_EQ(ReadTyped("ab{PgUp}{PgUp}{PgDn}c{Enter}"), u"abc") << "the page keys do not touch the line";
  std::string After = Console().Transcript().substr(Before);
  // Before paging, the live screen starts at L37, so L20 can appear again only from the logger's
  // history.
  EXPECT_NE(After.find("L20"), std::string::npos) << "the history was shown";
  // L60 was on row 23 with the cursor below it. Enter after "abc" scrolls once and moves both
  // lines up by one.
  EXPECT_EQ(Row(22), "L60") << "the live screen is back";
  EXPECT_EQ(Row(23), "abc");
  // The logger has to leave the console before its memory is freed, since output would otherwise
  // still pass through it.
  UninstallConsoleLogger(ShellInfoObject.ConsoleInfo);
  FreePool(ShellInfoObject.ConsoleInfo);
  ShellInfoObject.ConsoleInfo = nullptr;
}

// A console input that fails once the typed keys are used up.
struct FailingInput {
  // Hands out the prepared keys in order and then reports a device error on each further call,
  // where a real console would say that no key is ready yet.
  static EFI_STATUS EFIAPI Read(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, EFI_INPUT_KEY *Key) {
    if (Keys.empty()) {
      return EFI_DEVICE_ERROR;
    }
    *Key = Keys.front();
    Keys.erase(Keys.begin());
    return EFI_SUCCESS;
  }
  // Waiting on the key event always finds a key ready.
  static VOID EFIAPI Ready(EFI_EVENT Event, VOID *) { gBS->SignalEvent(Event); }
  // Static because the console calls Read without any context of the test's. It must be filled
  // before the read starts.
  static inline std::vector<EFI_INPUT_KEY> Keys;
};

TEST_F(LineEditorTest, AConsoleErrorDiscardsTheLine) {
  // Two good keys come first, so there is a partial line that the error must discard.
  FailingInput::Keys = {{0, u'a'}, {0, u'b'}};
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Saved = gST->ConIn;
  // A copy with two members changed keeps the rest of the console input working and leaves the
  // real one untouched.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Failing = *Saved;
  Failing.ReadKeyStroke = FailingInput::Read;
  // A wait event runs its notification when it is waited on, and Ready then signals it. The editor
  // is thus never blocked and reaches the failing read.
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, FailingInput::Ready, nullptr, &Failing.WaitForKey),
            EFI_SUCCESS);
  gST->ConIn = &Failing;
  FreshLine();
  // Filled with a non-zero pattern, so the zeros found later must have been written by the read.
  std::vector<CHAR16> Buffer(64, 0x5A5A);
  UINTN Size = Buffer.size() * sizeof(CHAR16);
  EFI_STATUS Status = gStdInFile.Read(&gStdInFile, &Size, Buffer.data());
  // Restored before the checks, so nothing later uses the local copy or its closed event.
  gST->ConIn = Saved;
  gBS->CloseEvent(Failing.WaitForKey);
  EXPECT_EQ(Status, EFI_DEVICE_ERROR);
  EXPECT_EQ(Size, 0u);
  // The two typed characters are cleared as well, so a caller that ignores the status finds an
  // empty string.
  EXPECT_EQ(Buffer[0], 0);
  EXPECT_EQ(Buffer[1], 0);
  EXPECT_TRUE(History().empty());
}

// Adds mapped volumes and a small tree: three names sharing a beginning for cycling, one with a
// blank for quoting, and a subdirectory holding both a file and directories.
class CompletionTest : public LineEditorTest {
 protected:
  void SetUp() override {
    LineEditorTest::SetUp();
    MapVolumes();
    MakeFile("ef1.txt");
    MakeFile("ef2.txt");
    MakeFile("efx.txt");
    MakeFile("my file.txt");
    MakeFile("sub/plain.txt");
    MakeDirectory("sub/inner");
    MakeDirectory("sub/other");
  }
  // What the Tab key cycles through after Typed, one read per step.
  std::vector<std::u16string> Cycle(const std::string &Typed, int Tabs) {
    std::vector<std::u16string> Lines;
    // A line can be read only once Enter ends it, so step N is a new read with N Tabs. The result
    // at an index is the line after index + 1 Tabs.
    for (int Count = 1; Count <= Tabs; Count++) {
      FreshLine();
      std::string Keys = Typed;
      for (int Index = 0; Index < Count; Index++) {
        Keys += "{Tab}";
      }
      Lines.push_back(ReadTyped(Keys + "{Enter}"));
      ClearHistory();
    }
    return Lines;
  }
};

TEST_F(CompletionTest, TabReplacesThePartAfterTheSeparatorAndCyclesThroughAllMatches) {
  std::vector<std::u16string> Lines = Cycle("ls fs0:\\ef", 4);
  // Compared as a set, because the order in which the directory lists its files is not fixed here.
  std::set<std::u16string> Seen(Lines.begin(), Lines.begin() + 3);
  EXPECT_EQ(Seen, (std::set<std::u16string>{u"ls fs0:\\ef1.txt", u"ls fs0:\\ef2.txt", u"ls fs0:\\efx.txt"}));
  EXPECT_EQ(Lines[3], Lines[0]) << "the fourth Tab starts over";
  // The screen still shows the last of the reads, the one with four Tabs.
  EXPECT_EQ(Row(0), "      " + Narrow(Lines[3]));
}

TEST_F(CompletionTest, WordsWithoutAMappingAreFoundInTheCurrentDirectory) {
  struct Case {
    const char *Keys;
    const char16_t *Line;
  };
  // A name with a blank is quoted, but only the part after the separator, so a typed backslash
  // stays in front of the quote. Without a match, Tab leaves the word and the cursor as they were.
  const Case Cases[] = {
      {"type my{Tab}{Enter}", u"type \"my file.txt\""},
      {"type \\my{Tab}{Enter}", u"type \\\"my file.txt\""},
      {"type sub\\pl{Tab}{Enter}", u"type sub\\plain.txt"},
      {"type zz{Tab}{Enter}", u"type zz"},
      {"type zz{Tab}q{Enter}", u"type zzq"},
  };
  for (const Case &Row_ : Cases) {
    FreshLine();
    EXPECT_EQ(ReadTyped(Row_.Keys), Row_.Line) << Row_.Keys;
    ClearHistory();
  }
}

TEST_F(CompletionTest, AnotherKeyEndsCompletion) {
  FreshLine();
  std::u16string First = ReadTyped("type my{Tab}{Enter}");
  // The blank after the completed name starts a new word, so the second completion leaves the
  // first one untouched.
  FreshLine();
  // After a key other than Tab, the next Tab completes the new word.
  EXPECT_EQ(ReadTyped("type my{Tab} ef1{Tab}{Enter}"), First + u" ef1.txt");
}

TEST_F(CompletionTest, CdOffersOnlyDirectoriesAndNeverDots) {
  ASSERT_EQ(EfiShellSetCurDir(nullptr, u"FS0:\\sub"), EFI_SUCCESS);
  std::vector<std::u16string> Lines = Cycle("cd ", 3);
  // Two different names and a third Tab that repeats the first show that plain.txt is not offered
  // after "cd".
  std::set<std::u16string> Seen(Lines.begin(), Lines.begin() + 2);
  EXPECT_EQ(Seen, (std::set<std::u16string>{u"cd inner", u"cd other"}));
  EXPECT_EQ(Lines[2], Lines[0]);

  // The same directory with another command also offers the file, which shows that the limit comes
  // from the word "cd".
  std::vector<std::u16string> Any = Cycle("type ", 4);
  std::set<std::u16string> All(Any.begin(), Any.begin() + 3);
  EXPECT_EQ(All, (std::set<std::u16string>{u"type inner", u"type other", u"type plain.txt"}));
  EXPECT_EQ(Any[3], Any[0]) << "no dot entries among the matches";
}

TEST_F(CompletionTest, CompletionStaysWithinTheLineLimit) {
  // An 18-byte buffer holds 8 characters and the terminator: the pattern
  // FS0:\ef* fits, the completed name is cut to the line.
  FreshLine();
  Type("ty ef{Tab}{Enter}");
  ReadResult Result = ReadLine(18);
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  // The name starts at index 3, so five characters of it fit: "ef1.txt" becomes "ef1.t". Character
  // 5 is not checked, as any of the three ef files may come first.
  ASSERT_EQ(Result.Line.size(), 8u);
  EXPECT_EQ(Result.Line.substr(0, 5), u"ty ef");
  EXPECT_EQ(Result.Line.substr(6), u".t");

  // With 12 bytes the pattern itself does not fit: nothing is offered.
  FreshLine();
  Type("ty ef{Tab}{Enter}");
  // Twelve bytes hold five characters and the terminator, just enough for the typed text but not
  // for the eight of the pattern.
  Result = ReadLine(12);
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(Result.Line, u"ty ef");
}

TEST_F(CompletionTest, CompletionStartFollowsTheLastBlankColonOrBackslash) {
  struct Case {
    const char16_t *Line;
    UINTN Start;
    EFI_STATUS Status;
  };
  // Start is the index of the first character a completion replaces. In "ls fs0:\ef" the backslash
  // is at 7, so it is 8. In "ls sub\" it equals the length: the word is empty and everything in
  // sub matches.
  const Case Cases[] = {
      {u"ls fs0:\\ef", 8, EFI_SUCCESS}, {u"ls ef", 3, EFI_SUCCESS},
      {u"ef", 0, EFI_SUCCESS},          {u"type \"my f", 0, EFI_NOT_FOUND},  // the quote is part of the word
      {u"ls sub\\", 7, EFI_SUCCESS},    {u"ls nothing", 3, EFI_NOT_FOUND},
  };
  for (const Case &Row_ : Cases) {
    EFI_SHELL_FILE_INFO *List = nullptr;
    // No row expects 99, so a start that was never written is noticed.
    UINTN Start = 99;
    std::u16string Line = Row_.Line;
    EXPECT_EQ(BuildCompletionList(Line.c_str(), Line.size(), 512, &List, &Start), Row_.Status) << Narrow(Line);
    if (Row_.Status == EFI_SUCCESS) {
      EXPECT_EQ(Start, Row_.Start) << Narrow(Line);
      ASSERT_NE(List, nullptr);
      EXPECT_FALSE(IsListEmpty(&List->Link));
      // A list that was found belongs to the caller, who must free it; after a failure the pointer
      // stays null and there is nothing to free.
      EfiShellFreeFileList(&List);
    } else {
      EXPECT_EQ(List, nullptr);
    }
  }
}

}  // namespace

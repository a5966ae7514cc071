// The console logger in front of the headless console: the history it
// records, scrolling back and forth, page breaks answered from the key
// script, "Q" stopping output, Ctrl-S holding it, and -noconsoleout.
#include <HostPkg/Console.h>
#include <HostPkg/ConsoleKeys.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "../../../Test/ShellDouble/ShellDouble.h"

extern "C++" {
#include <Library/HiiLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "ConsoleLogger.h"
}

namespace {

// Cuts each UTF-16 unit down to one char, so only ASCII text comes through unchanged; the strings
// compared in these tests are ASCII.
std::string Narrow(const std::u16string &Text) {
  return std::string(Text.begin(), Text.end());
}

// Each test calls Start itself, because the key script has to be chosen before the machine exists.
// Tests that loop over cases call Start and TearDown once per case, so every case gets an empty
// history and a fresh ShellInfoObject.
class LoggerTest : public ::testing::Test {
 protected:
  // A machine whose keys come from Keys (the key-script language), the
  // shell double for printing, the shell's strings, and the logger.
  void Start(const std::string &Keys = "") {
    // The temporary stream closes at the end of this statement, so the script is fully on disk
    // before the machine is built from Config.
    std::ofstream(Folder / "keys", std::ios::binary) << Keys;
    Host::MachineConfig Config;
    Config.KeysFile = (Folder / "keys").string();
    Machine = std::make_unique<Host::TestMachine>(Config);
    Shell = std::make_unique<ShellTest::ShellDouble>(*Machine);
    // Library constructors need the machine's image handle and system table, and they run before
    // ShellLibInitialize and the HII and boot services calls below.
    RunLibraryConstructors(Machine->ImageHandle(), Machine->SystemTable());
    ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS);
    ShellInfoObject.HiiHandle = HiiAddPackages(&gShellFileGuid, Machine->ImageHandle(), ShellStrings, nullptr);
    ASSERT_NE(ShellInfoObject.HiiHandle, nullptr);
    // The logger signals the ExecutionBreak event of this protocol when "Q" is answered, so the
    // page-break test can check the double's event.
    ShellInfoObject.NewEfiShellProtocol = Shell->Shell();
    // Has to be saved before the install, which replaces gST->ConOut.
    ConsoleBefore = gST->ConOut;
    ASSERT_EQ(InstallConsoleLogger(3, &Logger), EFI_SUCCESS);
    ASSERT_NE(Logger, nullptr);
  }

  // May run twice for one test, once from a case loop and once from gtest. The null checks and the
  // cleared ShellInfoObject make the second run do nothing. The order matters: the logger and the
  // string package go while the machine still runs, then the library destructors, then the double,
  // which was built on the machine, and the machine last.
  void TearDown() override {
    if (Logger != nullptr) {
      EXPECT_EQ(UninstallConsoleLogger(Logger), EFI_SUCCESS);
      // Uninstalling releases the history but leaves the CONSOLE_LOGGER structure itself, which
      // the caller has to free.
      FreePool(Logger);
      Logger = nullptr;
    }
    if (ShellInfoObject.HiiHandle != nullptr) {
      HiiRemovePackages(ShellInfoObject.HiiHandle);
    }
    if (Machine != nullptr) {
      RunLibraryDestructors(Machine->ImageHandle(), Machine->SystemTable());
    }
    // This object is global, so flags such as PageBreakEnabled, OutputHalted or NoConsoleOut set
    // by one test would otherwise still hold in the next.
    ShellInfoObject = SHELL_INFO{};
    Shell.reset();
    Machine.reset();
  }

  // Goes through gST->ConOut, hence through the logger once it is installed. Text is taken by
  // value because OutputString wants a non-const CHAR16 pointer.
  EFI_STATUS Print(std::u16string Text) { return gST->ConOut->OutputString(gST->ConOut, Text.data()); }
  // Returns void because gtest's ASSERT macros need that. Each line ends in CR LF, so the cursor
  // is left at column 0 of the row below the last line.
  void PrintLines(int First, int Last) {
    for (int Line = First; Line <= Last; Line++) {
      ASSERT_EQ(Print(u"line " + Wide(Line) + u"\r\n"), EFI_SUCCESS);
    }
  }
  static std::u16string Wide(int Number) {
    std::string Text = std::to_string(Number);
    return std::u16string(Text.begin(), Text.end());
  }

  // A history row's text without trailing blanks and NULs.
  std::string HistoryRow(UINTN Row) {
    // History rows are ColumnsPerScreen + 2 characters apart, the two extra cells lying behind the
    // visible text. With 80 columns, row 2 starts at index 164.
    const CHAR16 *Cells = Logger->Buffer + Row * (Logger->ColumnsPerScreen + 2);
    std::u16string Text(Cells, Logger->ColumnsPerScreen);
    while (!Text.empty() && (Text.back() == u' ' || Text.back() == 0)) {
      Text.pop_back();
    }
    return Narrow(Text);
  }
  const Host::ConsoleScreen &Screen() { return Machine->Machine().Console().Screen(); }
  // The transcript shows each CR LF as one line feed.
  std::string Transcript() { return Machine->Machine().Console().Transcript(); }
  static size_t Count(const std::string &Text, const std::string &Part) {
    size_t Found = 0;
    // The search resumes one character after each hit, so overlapping matches would count
    // separately.
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
      Found++;
    }
    return Found;
  }

  // Declared before the machine, so it is destroyed after it and the key file outlives its user.
  Host::TestFolder Folder{"d-logger"};
  std::unique_ptr<Host::TestMachine> Machine;
  std::unique_ptr<ShellTest::ShellDouble> Shell;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConsoleBefore = nullptr;
  CONSOLE_LOGGER *Logger = nullptr;
};

TEST_F(LoggerTest, InstallsInFrontOfTheConsoleWithThreeScreensOfHistory) {
  Start();
  EXPECT_EQ(gST->ConOut, &Logger->OurConOut);
  EXPECT_EQ(gST->ConsoleOutHandle, gImageHandle);
  EXPECT_EQ(Logger->OldConOut, ConsoleBefore);
  // The logger shares the console's Mode structure instead of copying it, so the cursor and
  // attribute read through gST->ConOut are the console's own.
  EXPECT_EQ(Logger->OurConOut.Mode, ConsoleBefore->Mode);
  EXPECT_EQ(Logger->ColumnsPerScreen, 80u);
  EXPECT_EQ(Logger->RowsPerScreen, 25u);
  // 3 screens of 25 rows with 82 two-byte characters each: 75 * 82 * 2 = 12300.
  EXPECT_EQ(Logger->BufferSize, 12300u);
  // Attributes have no extra cells per row: 75 rows * 80 columns * 4 bytes = 24000.
  EXPECT_EQ(Logger->AttribSize, 24000u);
  UINT32 Stored = gST->Hdr.CRC32;
  // The UEFI table checksum is calculated with its own field set to zero, so the field is cleared
  // for the calculation and put back afterwards.
  gST->Hdr.CRC32 = 0;
  UINT32 Computed = 0;
  gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &Computed);
  gST->Hdr.CRC32 = Stored;
  EXPECT_EQ(Stored, Computed);
  VOID *Installed = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(gImageHandle, &gEfiSimpleTextOutProtocolGuid, &Installed), EFI_SUCCESS);
  EXPECT_EQ(Installed, &Logger->OurConOut);

  ASSERT_EQ(UninstallConsoleLogger(Logger), EFI_SUCCESS);
  EXPECT_EQ(gST->ConOut, ConsoleBefore);
  EXPECT_EQ(Logger->Buffer, nullptr);
  EXPECT_EQ(gBS->HandleProtocol(gImageHandle, &gEfiSimpleTextOutProtocolGuid, &Installed), EFI_UNSUPPORTED);
  FreePool(Logger);
  // Tells TearDown that the logger is already uninstalled and freed.
  Logger = nullptr;
}

TEST_F(LoggerTest, HistoryFollowsTheLiveWindowAndScrollsWhenFull) {
  struct Case {
    int Lines;
    UINTN OriginalStartRow;
    UINTN CursorRow;
    std::string FirstRow;  // the oldest row kept
  };
  const Case Cases[] = {
      {10, 0, 10, "line 1"},
      {30, 6, 30, "line 1"},
      {74, 50, 74, "line 1"},
      {100, 50, 74, "line 27"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Lines);
    Start();
    PrintLines(1, C.Lines);
    EXPECT_EQ(Logger->OriginalStartRow, C.OriginalStartRow);
    EXPECT_EQ(Logger->CurrentStartRow, C.OriginalStartRow);
    EXPECT_EQ(UINTN(Logger->HistoryMode.CursorRow), C.CursorRow);
    EXPECT_EQ(HistoryRow(0), C.FirstRow);
    EXPECT_EQ(HistoryRow(C.CursorRow - 1), "line " + std::to_string(C.Lines));
    // The live window is what the screen shows.
    for (UINTN Row = 0; Row < 25; Row++) {
      EXPECT_EQ(HistoryRow(Logger->OriginalStartRow + Row), Screen().RowText(Row)) << Row;
    }
    TearDown();
  }
}

TEST_F(LoggerTest, RecordsWrapsBackspacesAndAttributes) {
  Start();
  gST->ConOut->SetAttribute(gST->ConOut, EFI_YELLOW);
  // 85 characters fill row 0 with 80 and carry 5 over to row 1.
  ASSERT_EQ(Print(std::u16string(85, u'a') + u"\r\n"), EFI_SUCCESS);
  gST->ConOut->SetAttribute(gST->ConOut, EFI_LIGHTGRAY);
  // The backspace only moves the cursor, so "X" replaces "c"; the carriage return goes to column
  // 0, where "Z" replaces "a". That leaves "ZbX".
  ASSERT_EQ(Print(u"abc\bX\rZ\r\n"), EFI_SUCCESS);
  EXPECT_EQ(HistoryRow(0), std::string(80, 'a'));
  EXPECT_EQ(HistoryRow(1), "aaaaa");
  EXPECT_EQ(HistoryRow(2), "ZbX");
  EXPECT_EQ(Logger->Attributes[0], EFI_YELLOW);
  // Attributes are indexed with 80 per row, unlike the text with 82, so this is row 1, column 4,
  // the last "a".
  EXPECT_EQ(Logger->Attributes[80 + 4], EFI_YELLOW);
  EXPECT_EQ(Logger->Attributes[160], EFI_LIGHTGRAY);
  for (UINTN Row = 0; Row < 3; Row++) {
    EXPECT_EQ(HistoryRow(Row), Screen().RowText(Row));
  }
}

TEST_F(LoggerTest, PageUpShowsEarlierOutputAndRestoreViewGoesBackToTheLiveScreen) {
  Start();
  gST->ConOut->SetAttribute(gST->ConOut, EFI_GREEN);
  PrintLines(1, 10);
  gST->ConOut->SetAttribute(gST->ConOut, EFI_LIGHTGRAY);
  PrintLines(11, 100);
  // As in the 100-line case above, the live window is rows 50 to 74, the furthest down it can be.
  ASSERT_EQ(Logger->OriginalStartRow, 50u);
  std::string Live = Screen().Text();
  UINTN CursorColumn = Screen().CursorColumn();
  UINTN CursorRow = Screen().CursorRow();

  // Half a screen back each time.
  ASSERT_EQ(ConsoleLoggerScroll(FALSE, 0, Logger), EFI_SUCCESS);
  // A count of 0 means half a screen: 25 / 2 = 12 rows, so 50 goes to 38 and then to 26.
  EXPECT_EQ(Logger->CurrentStartRow, 38u);
  ASSERT_EQ(ConsoleLoggerScroll(FALSE, 0, Logger), EFI_SUCCESS);
  EXPECT_EQ(Logger->CurrentStartRow, 26u);
  // History row 26 holds line 53 (rows 0.. hold lines 27..).
  EXPECT_EQ(Screen().RowText(0), "line 53");
  EXPECT_EQ(Screen().RowText(23), "line 76");
  EXPECT_FALSE(Screen().CursorVisible());

  // A full screen back stops at the oldest row.
  ASSERT_EQ(ConsoleLoggerScroll(FALSE, MAX_UINTN, Logger), EFI_SUCCESS);
  EXPECT_EQ(Logger->CurrentStartRow, 1u);
  ASSERT_EQ(ConsoleLoggerScroll(FALSE, MAX_UINTN, Logger), EFI_SUCCESS);
  EXPECT_EQ(Logger->CurrentStartRow, 0u);
  EXPECT_EQ(ConsoleLoggerScroll(FALSE, 5, Logger), EFI_SUCCESS);
  EXPECT_EQ(Logger->CurrentStartRow, 0u);
  EXPECT_EQ(Screen().RowText(0), "line 27");

  // Forward never passes the live window.
  ASSERT_EQ(ConsoleLoggerScroll(TRUE, 45, Logger), EFI_SUCCESS);
  EXPECT_EQ(Logger->CurrentStartRow, 45u);
  ASSERT_EQ(ConsoleLoggerScroll(TRUE, MAX_UINTN, Logger), EFI_SUCCESS);
  EXPECT_EQ(Logger->CurrentStartRow, 50u);
  EXPECT_EQ(Screen().Text(), Live);

  // Moves the view off the live window so that restoring it has something to undo. The cursor's
  // place and visibility must come back along with the text.
  ASSERT_EQ(ConsoleLoggerScroll(FALSE, 3, Logger), EFI_SUCCESS);
  ASSERT_EQ(ConsoleLoggerRestoreView(Logger), EFI_SUCCESS);
  EXPECT_EQ(Logger->CurrentStartRow, 50u);
  EXPECT_EQ(Screen().Text(), Live);
  EXPECT_EQ(Screen().CursorColumn(), CursorColumn);
  EXPECT_EQ(Screen().CursorRow(), CursorRow);
  EXPECT_TRUE(Screen().CursorVisible());
  // Restoring a view that is already live succeeds too.
  EXPECT_EQ(ConsoleLoggerRestoreView(Logger), EFI_SUCCESS);
}

TEST_F(LoggerTest, RedrawKeepsEachRunsAttribute) {
  Start();
  PrintLines(1, 30);
  gST->ConOut->SetAttribute(gST->ConOut, EFI_YELLOW);
  Print(u"warn");
  gST->ConOut->SetAttribute(gST->ConOut, EFI_WHITE);
  Print(u"ing\r\n");
  PrintLines(31, 40);
  // 30 lines, "warning" and 10 more lines put the cursor on row 41, so the window starts at 41 -
  // 24 = 17.
  ASSERT_EQ(Logger->OriginalStartRow, 17u);
  ASSERT_EQ(ConsoleLoggerScroll(FALSE, 10, Logger), EFI_SUCCESS);
  // "warning" is history row 30.
  UINTN ScreenRow = 30 - Logger->CurrentStartRow;
  ASSERT_EQ(Screen().RowText(ScreenRow), "warning");
  // The word was printed in two calls with different attributes: columns 0 to 3 are yellow, and
  // white starts at column 4. A redraw that used one attribute per row would fail here.
  EXPECT_EQ(Screen().Cell(0, ScreenRow).Attribute, EFI_YELLOW);
  EXPECT_EQ(Screen().Cell(3, ScreenRow).Attribute, EFI_YELLOW);
  EXPECT_EQ(Screen().Cell(4, ScreenRow).Attribute, EFI_WHITE);
  // Scrolled away, the console keeps the attribute it had.
  EXPECT_EQ(gST->ConOut->Mode->Attribute, EFI_WHITE);
  ASSERT_EQ(ConsoleLoggerRestoreView(Logger), EFI_SUCCESS);
}

TEST_F(LoggerTest, ClearScreenStartsTheLiveWindowAfresh) {
  Start();
  PrintLines(1, 30);
  ASSERT_EQ(gST->ConOut->ClearScreen(gST->ConOut), EFI_SUCCESS);
  EXPECT_EQ(UINTN(Logger->HistoryMode.CursorRow), 6u);
  EXPECT_EQ(Logger->HistoryMode.CursorColumn, 0);
  PrintLines(100, 101);
  EXPECT_EQ(HistoryRow(5), "line 6");
  EXPECT_EQ(HistoryRow(6), "line 100");
  EXPECT_EQ(HistoryRow(7), "line 101");
  EXPECT_EQ(HistoryRow(8), "");
  // Page up shows the older lines where they were, page down the new ones.
  ASSERT_EQ(ConsoleLoggerScroll(FALSE, 0, Logger), EFI_SUCCESS);
  EXPECT_EQ(Screen().RowText(0), "line 1");
  EXPECT_EQ(Screen().RowText(6), "line 100");
  ASSERT_EQ(ConsoleLoggerScroll(TRUE, 0, Logger), EFI_SUCCESS);
  EXPECT_EQ(Screen().RowText(0), "line 100");
  EXPECT_EQ(Screen().RowText(1), "line 101");
}

TEST_F(LoggerTest, SetCursorPositionMovesTheHistoryCursorWithinTheLiveWindow) {
  Start();
  PrintLines(1, 30);
  ASSERT_EQ(gST->ConOut->SetCursorPosition(gST->ConOut, 3, 2), EFI_SUCCESS);
  EXPECT_EQ(Logger->HistoryMode.CursorColumn, 3);
  EXPECT_EQ(UINTN(Logger->HistoryMode.CursorRow), 8u);
  Print(u"X");
  EXPECT_EQ(HistoryRow(8), "linX 9");
  EXPECT_EQ(Screen().RowText(2), "linX 9");
  // A move the console refuses leaves the history cursor alone.
  EXPECT_NE(gST->ConOut->SetCursorPosition(gST->ConOut, 200, 2), EFI_SUCCESS);
  // Column 4 is where printing "X" left the cursor.
  EXPECT_EQ(Logger->HistoryMode.CursorColumn, 4);
  ASSERT_EQ(gST->ConOut->EnableCursor(gST->ConOut, FALSE), EFI_SUCCESS);
  EXPECT_FALSE(Logger->HistoryMode.CursorVisible);
}

TEST_F(LoggerTest, ResetAndSetModeForwardAndRenewTheHistory) {
  Start();
  PrintLines(1, 30);
  // A mode the console refuses must not cost the history; only the successful change below empties
  // it.
  EXPECT_NE(gST->ConOut->SetMode(gST->ConOut, 99), EFI_SUCCESS);
  EXPECT_EQ(HistoryRow(0), "line 1");
  ASSERT_EQ(gST->ConOut->SetMode(gST->ConOut, 0), EFI_SUCCESS);
  EXPECT_EQ(Logger->OriginalStartRow, 0u);
  EXPECT_EQ(HistoryRow(0), "");
  // Fills the history again, so that the checks after Reset don't pass merely because SetMode had
  // emptied it.
  PrintLines(1, 30);
  ASSERT_EQ(gST->ConOut->Reset(gST->ConOut, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Logger->OriginalStartRow, 0u);
  EXPECT_EQ(Logger->CurrentStartRow, 0u);
  EXPECT_EQ(HistoryRow(0), "");
  UINTN Columns = 0;
  UINTN Rows = 0;
  EXPECT_EQ(gST->ConOut->QueryMode(gST->ConOut, 0, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, 80u);
  EXPECT_EQ(Rows, 25u);
}

TEST_F(LoggerTest, PageBreakPausesEveryScreenAndQStopsTheCommand) {
  // The first prompt is answered with Enter, the second with "q".
  Start("{Enter}q");
  ShellInfoObject.PageBreakEnabled = TRUE;
  EFI_STATUS Last = EFI_SUCCESS;
  int Printed = 0;
  for (int Line = 1; Line <= 60; Line++) {
    Last = Print(u"line " + Wide(Line) + u"\r\n");
    if (EFI_ERROR(Last)) {
      break;
    }
    Printed = Line;
  }
  // The 48th line's own call reports the "Q" given after it.
  EXPECT_EQ(Last, EFI_DEVICE_ERROR);
  EXPECT_EQ(Printed, 47);
  std::string Text = Transcript();
  EXPECT_EQ(Count(Text, "Press ENTER to continue or 'Q' break:"), 2u);
  EXPECT_LT(Text.find("line 24\n"), Text.find("Press ENTER"));
  EXPECT_LT(Text.find("Press ENTER"), Text.find("line 25\n"));
  EXPECT_NE(Text.find("line 48\n"), std::string::npos);
  EXPECT_EQ(Text.find("line 49"), std::string::npos);
  EXPECT_FALSE(Logger->OutputEnabled);
  EXPECT_TRUE(ShellInfoObject.PageBreakEnabled);
  // CheckEvent returns EFI_SUCCESS only for a signaled event, so this shows that "Q" also raised
  // the shell's execution break.
  EXPECT_EQ(gBS->CheckEvent(Shell->Shell()->ExecutionBreak), EFI_SUCCESS);
  // Everything after "Q" fails until the prompt loop enables output again.
  EXPECT_EQ(Print(u"more\r\n"), EFI_DEVICE_ERROR);
  // Does by hand what the prompt loop would do. RowsPrinted goes back to 0 so that paging starts a
  // new screen.
  Logger->OutputEnabled = TRUE;
  Logger->RowsPrinted = 0;
  EXPECT_EQ(Print(u"more\r\n"), EFI_SUCCESS);
}

TEST_F(LoggerTest, PagedRowsCountALineAsFullOneColumnEarly) {
  struct Case {
    size_t Characters;
    UINTN Rows;
  };
  // A row counts as full at 79 characters, and the line end adds one more: Rows = Characters / 79
  // + 1. So 78 gives 0 + 1 = 1, 79 gives 1 + 1 = 2 and 158 gives 2 + 1 = 3.
  const Case Cases[] = {{0, 1}, {78, 1}, {79, 2}, {80, 2}, {158, 3}};
  Start();
  ShellInfoObject.PageBreakEnabled = TRUE;
  for (const Case &C : Cases) {
    // Lets each case count from zero, and keeps the total below the 24 rows that would bring up a
    // prompt, for which no key is scripted.
    Logger->RowsPrinted = 0;
    ASSERT_EQ(Print(std::u16string(C.Characters, u'x') + u"\r\n"), EFI_SUCCESS);
    EXPECT_EQ(Logger->RowsPrinted, C.Rows) << C.Characters;
  }
  // Text without a line end still reaches the screen.
  ASSERT_EQ(Print(u"tail"), EFI_SUCCESS);
  EXPECT_EQ(Screen().RowText(Screen().CursorRow()), "tail");
}

TEST_F(LoggerTest, OneLongStringIsPagedToo) {
  Start("{Enter}");
  ShellInfoObject.PageBreakEnabled = TRUE;
  std::u16string Text;
  for (int Line = 1; Line <= 30; Line++) {
    Text += u"row " + Wide(Line) + u"\r\n";
  }
  // All 30 rows go out in a single call, so the logger has to split the string itself to pause
  // after row 24.
  ASSERT_EQ(Print(Text), EFI_SUCCESS);
  std::string Seen = Transcript();
  EXPECT_EQ(Count(Seen, "Press ENTER to continue or 'Q' break:"), 1u);
  EXPECT_LT(Seen.find("row 24\n"), Seen.find("Press ENTER"));
  EXPECT_LT(Seen.find("Press ENTER"), Seen.find("row 25\n"));
  EXPECT_NE(Seen.find("row 30\n"), std::string::npos);
  // The count starts again at the prompt, leaving rows 25 to 30.
  EXPECT_EQ(Logger->RowsPrinted, 6u);
}

TEST_F(LoggerTest, CtrlSHoldsOutputUntilAnotherKey) {
  struct Case {
    std::vector<Host::ConsoleKey> Keys;
    size_t KeysLeft;
  };
  const Case Cases[] = {
      // Any key releases the output and is used up.
      {{{SCAN_NULL, u'a', 0}, {SCAN_NULL, u'b', 0}}, 1},
      // Ctrl-S again (either form, either Ctrl) keeps holding.
      {{{SCAN_NULL, 0x13, EFI_LEFT_CONTROL_PRESSED}, {SCAN_NULL, u'x', 0}}, 0},
      {{{SCAN_NULL, u's', EFI_RIGHT_CONTROL_PRESSED}, {SCAN_NULL, u's', EFI_LEFT_CONTROL_PRESSED}, {SCAN_UP, 0, 0}}, 0},
      // Plain "s" is just a key.
      {{{SCAN_NULL, u's', 0}, {SCAN_NULL, u'y', 0}}, 1},
  };
  for (const Case &C : Cases) {
    Start();
    for (const Host::ConsoleKey &Key : C.Keys) {
      Machine->Machine().Console().PushKey(Key);
    }
    // Sets the halt directly, in place of the Ctrl-S key hook, which this fixture doesn't install.
    // The keys are queued first because Print doesn't return until one of them releases the
    // output.
    ShellInfoObject.OutputHalted = TRUE;
    ASSERT_EQ(Print(u"held\r\n"), EFI_SUCCESS);
    EXPECT_FALSE(ShellInfoObject.OutputHalted);
    // Shows how many keys the wait used up: a key behind the releasing one must stay queued for
    // the next reader.
    EXPECT_EQ(Machine->Machine().Console().QueuedKeys(), C.KeysLeft) << C.Keys.size();
    EXPECT_NE(Transcript().find("held\n"), std::string::npos);
    TearDown();
  }
}

TEST_F(LoggerTest, NoConsoleOutRefusesOutputButStillAnswersQueries) {
  Start();
  // Set after the logger is installed, so the flag has to be honoured at each call, not just at
  // installation.
  ShellInfoObject.ShellInitSettings.BitUnion.Bits.NoConsoleOut = 1;
  EXPECT_EQ(Print(u"hidden\r\n"), EFI_UNSUPPORTED);
  EXPECT_EQ(gST->ConOut->ClearScreen(gST->ConOut), EFI_UNSUPPORTED);
  EXPECT_EQ(gST->ConOut->SetCursorPosition(gST->ConOut, 1, 1), EFI_UNSUPPORTED);
  UINTN Columns = 0;
  UINTN Rows = 0;
  EXPECT_EQ(gST->ConOut->QueryMode(gST->ConOut, 0, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, 80u);
  EXPECT_EQ(gST->ConOut->SetAttribute(gST->ConOut, EFI_YELLOW), EFI_SUCCESS);
  EXPECT_EQ(gST->ConOut->EnableCursor(gST->ConOut, TRUE), EFI_SUCCESS);
  EXPECT_EQ(gST->ConOut->TestString(gST->ConOut, const_cast<CHAR16 *>(u"ok")), EFI_SUCCESS);
  EXPECT_EQ(Transcript().find("hidden"), std::string::npos);
  // Refused text must not enter the history either, or scrolling back would show it.
  EXPECT_EQ(HistoryRow(0), "");
}

}  // namespace

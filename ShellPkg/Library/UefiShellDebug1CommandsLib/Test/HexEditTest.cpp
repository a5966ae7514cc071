// hexedit in-process on the whole shell core: the buffer image against a
// byte-vector model, and whole editor runs on files, disks and memory whose
// results are checked with cmp, xxd and mtools, and whose screens are read
// back while the editor runs.
#include <HostPkg/Console.h>
#include <HostPkg/ConsoleSnapshot.h>
#include <HostPkg/Memory.h>
#include <HostPkg/Storage.h>
#include <Protocol/BlockIo.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "../HexEdit/HexEdit.h"
#include "Debug1CommandTest.h"

using ::testing::HasSubstr;

namespace Debug1Test {
namespace {

// Takes upper-case letters: 'A' gives 1 and 'Q' gives 17, the control codes a keyboard sends for
// them.
constexpr CHAR16 kCtrl(char Letter) {
  return static_cast<CHAR16>(Letter - 'A' + 1);
}

std::vector<Host::ConsoleKey> Typed(const std::u16string &Text) {
  std::vector<Host::ConsoleKey> Keys;
  for (char16_t Char : Text) {
    Keys.push_back({SCAN_NULL, Char, 0});
  }
  return Keys;
}

// A is taken by value and extended, so joining named constants such as kSaveFile leaves them
// unchanged.
std::vector<Host::ConsoleKey> operator+(std::vector<Host::ConsoleKey> A, const std::vector<Host::ConsoleKey> &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

std::vector<Host::ConsoleKey> Ctrl(char Letter) {
  return {{SCAN_NULL, kCtrl(Letter), 0}};
}

std::vector<Host::ConsoleKey> Scan(UINT16 Code, size_t Times = 1) {
  return std::vector<Host::ConsoleKey>(Times, {Code, CHAR_NULL, 0});
}

// Go To Offset (hexadecimal), then the digits typed there.
std::vector<Host::ConsoleKey> TypeAt(size_t Offset, const std::u16string &Digits) {
  // Room for the 16 digits of a 64-bit offset and the terminator. Offset 299 is typed as "12b";
  // with empty Digits the keys just move the cursor there.
  char Hex[24];
  std::snprintf(Hex, sizeof(Hex), "%zx", Offset);
  std::u16string Text(Hex, Hex + std::strlen(Hex));
  return Ctrl('G') + Typed(Text + u"\r") + Typed(Digits);
}

// Depends on nothing but its arguments, so a test can build the expected bytes again from the same
// Size and Seed. The Index / 7 term keeps bytes 256 apart from being equal, which a plain multiple
// of the index would make them; a block read from the wrong place then differs.
std::string Pattern(size_t Size, unsigned Seed) {
  std::string Bytes(Size, '\0');
  for (size_t Index = 0; Index < Size; Index++) {
    Bytes[Index] = static_cast<char>((Index * 37 + Seed * 11 + Index / 7) & 0xFF);
  }
  return Bytes;
}

// Converts character by character, which is right for the ASCII text used here.
std::u16string Widen(const std::string &Text) {
  return std::u16string(Text.begin(), Text.end());
}

// Single quotes keep the host shell from splitting or expanding a path; Path must not hold a
// single quote itself.
std::string Quote(const std::string &Path) {
  return "'" + Path + "'";
}

// A shell core whose console feeds the editor keys, reads the screen once
// they are all taken and the editor has drawn, and then types the keys
// that end it.
class HexEditTest : public Debug1CommandTest {
 protected:
  using Debug1CommandTest::Debug1CommandTest;

  void SetUp() override {
    Debug1CommandTest::SetUp();
    // The poller stays registered for the whole test. Outside Edit the stage is Idle and OnPoll
    // does nothing, so other commands run undisturbed.
    Machine.Machine().AddPoller([this](UINT64) { return OnPoll(); });
  }

  // Runs Line with Keys, reads the screen, then types Exit; the command's
  // status as lasterror holds it.
  std::u16string Edit(const std::u16string &Line, const std::vector<Host::ConsoleKey> &Keys,
                      const std::vector<Host::ConsoleKey> &Exit) {
    // A test may call Edit several times, and Capture appends rows, so the rows of the run before
    // have to go first.
    Screen_.clear();
    Exit_ = Exit;
    Quiet_ = 0;
    Stage_ = Stage::Typing;
    for (const auto &Key : Keys) {
      // All keys are queued before the command starts. The editor drains the queue by itself, and
      // OnPoll takes an empty queue as the sign that they were read.
      Machine.Machine().Console().PushKey(Key);
    }
    // Returns when the command has ended; the screen capture, BeforeExit and the exit keys all
    // happen inside this call, from OnPoll.
    const std::u16string Status = RunStatus(Line);
    Stage_ = Stage::Idle;
    // Lets tests index rows and ask for the last one even when the command failed before the
    // editor opened. A taller screen, such as 50 rows, keeps its size.
    Screen_.resize(std::max<size_t>(Screen_.size(), 25));
    return Status;
  }

  // Rows of the screen as the editor showed it, from 0 (blank rows when it
  // never showed).
  const std::vector<std::string> &Screen() const { return Screen_; }
  std::string StatusRow() const { return Screen_.empty() ? "" : Screen_.back(); }
  // The screen as a snapshot file would hold it, compared with
  // Test/Golden/NAME.screen (ZEL_UPDATE_GOLDEN=1 rewrites it).
  void ExpectGolden(const std::string &Name) {
    const std::string Path =
        std::string(ZEL_SOURCE_DIR) + "/ShellPkg/Library/UefiShellDebug1CommandsLib/Test/Golden/" + Name + ".screen";
    // Only the exact value "1" rewrites the file; the run then returns without comparing anything.
    const char *Update = std::getenv("ZEL_UPDATE_GOLDEN");
    if (Update != nullptr && std::string(Update) == "1") {
      std::ofstream(Path, std::ios::binary | std::ios::trunc) << Snapshot_;
      return;
    }
    // Both directions use binary mode, so the comparison is byte for byte with no line-end
    // conversion.
    std::ifstream In(Path, std::ios::binary);
    ASSERT_TRUE(In.good()) << "no golden screen " << Path << "; ZEL_UPDATE_GOLDEN=1 writes it";
    std::stringstream Expected;
    Expected << In.rdbuf();
    EXPECT_EQ(Snapshot_, Expected.str()) << "screen " << Name << " differs from its golden file";
  }
  // Called once the keys are taken, before the exit keys.
  std::function<void()> BeforeExit;

  std::string HostFile(const std::string &Name) { return ReadHostFile(Name); }
  std::string FilePath(const std::string &Name) { return (Folder() / Name).string(); }

 private:
  enum class Stage { Idle, Typing, Exiting };

  // The editor stalls once per pass before it draws; the second quiet
  // poll comes after a whole pass drew the last key's effects.
  bool OnPoll() {
    Host::ConsoleDevice &Console = Machine.Machine().Console();
    // A key still waiting restarts the count, so Quiet_ holds the number of polls in a row that
    // found the queue empty.
    if (Stage_ == Stage::Idle || Console.QueuedKeys() != 0) {
      Quiet_ = 0;
      return false;
    }
    // Quiet polls 1 and 2 return here; from the third on, the stage decides what happens.
    if (++Quiet_ < 3) {
      return false;
    }
    if (Stage_ == Stage::Typing) {
      // The order matters: the screen is stored first, then BeforeExit may change the machine, and
      // only then do the exit keys arrive. Status messages seen by the tests are therefore those
      // left by the main keys, not by the exit.
      Capture();
      if (BeforeExit) {
        BeforeExit();
      }
      for (const auto &Key : Exit_) {
        Console.PushKey(Key);
      }
      // Leaving Typing makes the capture and the exit keys happen once per run, and the count
      // starts afresh for the limit below.
      Stage_ = Stage::Exiting;
      Quiet_ = 0;
      return true;
    }
    // An editor that has taken its exit keys and still runs would hang the test, so the machine is
    // terminated after 100000 quiet polls. This also covers runs given no exit keys, where the
    // command is expected to fail before it opens the editor.
    if (Quiet_ > 100000) {
      Stage_ = Stage::Idle;
      Machine.Machine().Terminate(2, "hexedit did not end after its exit keys");
    }
    return false;
  }

  void Capture() {
    const Host::ConsoleScreen &Screen = Machine.Machine().Console().Screen();
    Snapshot_ = Host::ScreenSnapshot(Screen);
    for (UINTN Row = 0; Row < Screen.Rows(); Row++) {
      std::string Text;
      for (UINTN Column = 0; Column < Screen.Columns(); Column++) {
        // One character is stored per cell, with '?' for anything beyond ASCII, so an index into
        // the string equals the screen column. Snapshot_ is made from the screen itself and is not
        // affected by this.
        const CHAR16 Char = Screen.Cell(Column, Row).Char;
        Text.push_back(Char < 0x80 ? static_cast<char>(Char) : '?');
      }
      Screen_.push_back(Text);
    }
  }

  Stage Stage_ = Stage::Idle;
  // Polls in a row with no key queued, reset by a waiting key and on each change of stage to
  // typing or exiting.
  UINTN Quiet_ = 0;
  std::vector<Host::ConsoleKey> Exit_;
  std::vector<std::string> Screen_;
  std::string Snapshot_;
};

// Enough when nothing is unsaved; with unsaved edits the editor asks first, and kQuitUnsaved
// answers that question with "n".
const std::vector<Host::ConsoleKey> kQuit = Ctrl('Q');
const std::vector<Host::ConsoleKey> kQuitUnsaved = Ctrl('Q') + Typed(u"n");
// Save under the name read, then leave.
const std::vector<Host::ConsoleKey> kSaveFile = Ctrl('S') + Typed(u"\r");

// ---- the buffer image on its own ----

class HexBufferTest : public Debug1CommandTest {
 protected:
  void SetUp() override {
    Debug1CommandTest::SetUp();
    // The buffer code works on globals, so each test starts from a cleared editor and sets just
    // the fields it relies on: 25 rows by 80 columns, and the pointer at row 2, column 10, the
    // first digit of byte 0.
    mHexEditor = {};
    mHexEditor.ScreenSize = {25, 80};
    mHexEditor.PointerCell = {2, 10};
    ASSERT_EQ(StatusBarInit(), EFI_SUCCESS);
    ASSERT_EQ(HexBufferInit(), EFI_SUCCESS);
  }
  // Releases what the test left in the buffer, the clipboard and the status bar while the shell
  // core is still up; the base class goes last.
  void TearDown() override {
    HexBufferCleanup();
    HexClipboardCleanup();
    StatusBarCleanup();
    Debug1CommandTest::TearDown();
  }

  void Load(const std::string &Bytes) {
    // A failed ASSERT in a helper returns from the helper alone, and the calling test goes on.
    ASSERT_EQ(HexBufferReplaceImage(reinterpret_cast<const UINT8 *>(Bytes.data()), Bytes.size(), TRUE), EFI_SUCCESS);
  }
  std::string Bytes() {
    std::string Out(HexBufferGetSize(), '\0');
    EXPECT_EQ(HexBufferToBytes(reinterpret_cast<UINT8 *>(Out.data()), Out.size()), Out.size());
    return Out;
  }
  // Pass a scan code for movement keys, or 0 and a character for typed ones. Keys that have no
  // effect must report success too.
  void Key(UINT16 ScanCode, CHAR16 Char = 0) {
    EFI_INPUT_KEY Key = {ScanCode, Char};
    ASSERT_EQ(HexBufferHandleKey(&Key), EFI_SUCCESS);
  }
  // Rows and columns count from 1: offset 20 becomes row 2, column 5.
  void MoveTo(UINTN Offset) { HexBufferMoveTo(Offset / 16 + 1, Offset % 16 + 1, TRUE); }
  // The list is well formed: every line but the last full, the last not.
  void ExpectLines() {
    UINTN Count = 0;
    for (LIST_ENTRY *Link = mHexBuffer.ListHead->ForwardLink; Link != mHexBuffer.ListHead; Link = Link->ForwardLink) {
      const HEX_EDITOR_LINE *Line = HexLineFromLink(Link);
      Count++;
      if (Link->ForwardLink == mHexBuffer.ListHead) {
        EXPECT_LT(Line->Size, 16U);
      } else {
        EXPECT_EQ(Line->Size, 16U);
      }
    }
    EXPECT_EQ(Count, mHexBuffer.NumLines);
    // The line pointer and the row number describe the same place and have to change together.
    EXPECT_EQ(mHexBuffer.CurrentLine, HexLineNumber(mHexBuffer.BytePosition.Row));
  }
};

TEST_F(HexBufferTest, BytesMakeLinesWithRoomAfterTheLastByte) {
  // A full line is followed by an empty one, so 16 bytes take 2 lines and 32 take 3, while 15
  // still fit on 1. In general the count is Size / 16 + 1.
  const struct {
    size_t Size;
    UINTN Lines;
  } Cases[] = {{0, 1}, {1, 1}, {15, 1}, {16, 2}, {17, 2}, {32, 3}, {100, 7}};
  for (const auto &Case : Cases) {
    const std::string Data = Pattern(Case.Size, 3);
    // This goes below HexBufferReplaceImage, so the test does the surrounding work itself: it
    // frees the old lines first, then points CurrentLine and BytePosition at the start, which
    // ExpectLines compares.
    HexBufferFreeLines();
    ASSERT_EQ(HexBufferFromBytes(reinterpret_cast<const UINT8 *>(Data.data()), Data.size()), EFI_SUCCESS);
    mHexBuffer.CurrentLine = mHexBuffer.FirstLine;
    mHexBuffer.BytePosition = {1, 1};
    EXPECT_EQ(mHexBuffer.NumLines, Case.Lines) << Case.Size;
    EXPECT_EQ(HexBufferGetSize(), Case.Size);
    EXPECT_EQ(Bytes(), Data);
    ExpectLines();
  }
}

TEST_F(HexBufferTest, ToBytesCopiesPartOfALineWhenTheRoomEndsInsideIt) {
  Load(Pattern(40, 1));
  // The 40 bytes lie on lines of 16, 16 and 8, so room for 20 ends four bytes into the second
  // line.
  std::string Part(20, '\0');
  EXPECT_EQ(HexBufferToBytes(reinterpret_cast<UINT8 *>(Part.data()), Part.size()), 20U);
  EXPECT_EQ(Part, Pattern(40, 1).substr(0, 20));
}

// The replacement is a plain function pointer with no context argument, so the original function
// and the counter live outside the test.
EFI_TEXT_SET_CURSOR_POSITION gForwardCursorMove = nullptr;
UINTN gCursorMoves = 0;

EFI_STATUS EFIAPI CountCursorMove(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  ++gCursorMoves;
  // Passing the call on keeps the real cursor and ConOut->Mode up to date, which the test reads at
  // the end.
  return gForwardCursorMove(This, Column, Row);
}

// The editor polls and refreshes many times a second while idle; over a
// serial console every cursor move is an escape sequence, so a pass that
// changed nothing moves nothing, and one that moved the cursor moves it once.
TEST_F(HexBufferTest, AnIdleRefreshMovesNoCursor) {
  Load(std::string(40, 'a'));
  // The first draw happens before the counter is installed, so its cursor moves are not counted.
  mHexEditorFirst = TRUE;
  ASSERT_EQ(HexBufferRefresh(), EFI_SUCCESS);
  mHexEditorFirst = FALSE;
  gForwardCursorMove = gST->ConOut->SetCursorPosition;
  gST->ConOut->SetCursorPosition = CountCursorMove;
  gCursorMoves = 0;
  // Each pass backs up the state and refreshes with no key in between, as an idle editor would.
  for (int Pass = 0; Pass < 3; ++Pass) {
    ASSERT_EQ(HexBufferBackup(), EFI_SUCCESS);
    EXPECT_EQ(HexBufferRefresh(), EFI_SUCCESS);
  }
  const UINTN Idle = gCursorMoves;
  ASSERT_EQ(HexBufferBackup(), EFI_SUCCESS);
  Key(SCAN_RIGHT);
  EXPECT_EQ(HexBufferRefresh(), EFI_SUCCESS);
  // The counter is not reset after the idle passes. Since those must add 0, a total of 1 is the
  // single move caused by the Right key.
  const UINTN Moved = gCursorMoves;
  gST->ConOut->SetCursorPosition = gForwardCursorMove;
  EXPECT_EQ(Idle, 0U);
  EXPECT_EQ(Moved, 1U);
  // The console counts cells from 0 and the editor from 1, hence the subtraction.
  EXPECT_EQ(static_cast<UINTN>(gST->ConOut->Mode->CursorColumn), mHexBuffer.ScreenPosition.Column - 1);
  EXPECT_EQ(static_cast<UINTN>(gST->ConOut->Mode->CursorRow), mHexBuffer.ScreenPosition.Row - 1);
}

TEST_F(HexBufferTest, TypingReplacesBytesAndAppendsAtTheEnd) {
  Load("");
  // The first digit appends 0x04 and the second shifts it up, giving 0x41.
  Key(0, u'4');
  Key(0, u'1');
  EXPECT_EQ(Bytes(), "\x41");
  Load("\x12\x34");
  // The old low digit moves up: 0x12 becomes 0x25, and HighNibble turns false because the byte is
  // half typed. The 7 then gives 0x57, and the cursor goes on to the next byte.
  Key(0, u'5');
  EXPECT_EQ(Bytes(), "\x25\x34");
  EXPECT_FALSE(mHexBuffer.HighNibble);
  Key(0, u'7');
  EXPECT_EQ(Bytes(), "\x57\x34");
  EXPECT_EQ(HexBufferCursorOffset(), 1U);
  EXPECT_TRUE(mHexBuffer.HighNibble);
  Key(0, u'x');  // not a digit: nothing changes
  EXPECT_EQ(Bytes(), "\x57\x34");
  // Sixteen appended bytes fill the line; the cursor goes on to the next.
  Load("");
  for (int Index = 0; Index < 16; Index++) {
    Key(0, u'a');
    Key(0, u'b');
  }
  EXPECT_EQ(Bytes(), std::string(16, '\xAB'));
  EXPECT_EQ(mHexBuffer.BytePosition.Row, 2U);
  ExpectLines();
}

// A terminal gives cells: its first report sweeps past the top left corner,
// then moves by the clicked cell's distance from the first cell. Wherever
// the pointer stood before, the click lands on the clicked cell.
TEST_F(HexBufferTest, ATerminalClickLandsOnTheClickedCell) {
  // With these resolutions, 50 units of movement are one cell: 50 * 80 / (50 * 80) across and 50 *
  // 25 / (50 * 25) down.
  EFI_SIMPLE_POINTER_MODE Mode = {80, 25, 0, TRUE, FALSE};
  EFI_SIMPLE_POINTER_PROTOCOL Pointer = {};
  Pointer.Mode = &Mode;
  mHexEditor.MouseInterface = &Pointer;
  // The target columns fall on hex digits. Column 10 is the first digit of byte 0, and column 57
  // the second digit of byte 15, whose pair starts at 9 + 3 * 15 + 1 = 55 counted from 0.
  const struct {
    INT32 Before;  // columns and rows moved before the terminal reports
    UINTN Column;
    UINTN Row;
  } Cases[] = {{0, 10, 2}, {30, 11, 3}, {-30, 36, 4}, {5, 57, 2}};
  for (const auto &Case : Cases) {
    Load(std::string(64, '\x11'));
    mHexEditor.PointerCell = {2, 10};
    // Shared by the reports of one case, so the handler can carry the button's state from one
    // report to the next.
    BOOLEAN LeftDown = FALSE;
    // Earlier motion, the sweep to the corner, then the click. For {30, 11, 3} the pointer first
    // moves 30 cells, the sweep by -80 and -25 stops it at cell 1, 1, and 10 columns and 2 rows
    // more bring it to column 11, row 3.
    const EFI_SIMPLE_POINTER_STATE Reports[] = {
        {Case.Before * 50, Case.Before * 50, 0, FALSE, FALSE},
        {-80 * 50, -25 * 50, 0, FALSE, FALSE},
        {static_cast<INT32>(Case.Column - 1) * 50, static_cast<INT32>(Case.Row - 1) * 50, 0, TRUE, FALSE},
    };
    for (const auto &Report : Reports) {
      // With Before at 0 the first report says nothing, and it is left out.
      if (Report.RelativeMovementX != 0 || Report.LeftButton) {
        ASSERT_EQ(HexEditorHandleMouse(&Report, &LeftDown), EFI_SUCCESS);
      }
    }
    EXPECT_EQ(mHexBuffer.ScreenPosition.Column, Case.Column) << Case.Before;
    EXPECT_EQ(mHexBuffer.ScreenPosition.Row, Case.Row) << Case.Before;
  }
}

TEST_F(HexBufferTest, MovementKeysStayInsideTheData) {
  Load(Pattern(16 + 5, 2));
  const struct {
    std::vector<UINT16> Keys;
    UINTN Offset;
  } Cases[] = {
      {{SCAN_LEFT}, 0},
      {{SCAN_END, SCAN_RIGHT}, 16},
      {{SCAN_DOWN, SCAN_END, SCAN_RIGHT}, 21},
      {{SCAN_DOWN, SCAN_END, SCAN_RIGHT, SCAN_RIGHT}, 21},
      {{SCAN_DOWN, SCAN_HOME, SCAN_LEFT}, 15},
      {{SCAN_PAGE_DOWN}, 16},
      {{SCAN_PAGE_DOWN, SCAN_PAGE_UP}, 0},
      {{SCAN_UP}, 0},
  };
  for (const auto &Case : Cases) {
    MoveTo(0);
    for (UINT16 Code : Case.Keys) {
      Key(Code);
    }
    EXPECT_EQ(HexBufferCursorOffset(), Case.Offset);
    ExpectLines();
  }
  // Down from byte 12 onto a last line of 5 bytes lands after its last byte.
  MoveTo(11);
  Key(SCAN_DOWN);
  // Column 12 does not exist on that line, so the column is cut to 5 + 1.
  EXPECT_EQ(mHexBuffer.BytePosition.Column, 6U);
}

TEST_F(HexBufferTest, DeleteRangeMovesTheCursorWithTheData) {
  // A cursor inside the range goes to its start (11 to 10), one behind it moves back by the count
  // (20 to 17), and one before it stays (5). Removing all 40 bytes leaves 0, and cutting the tail
  // leaves the cursor at the new end, 30.
  const struct {
    UINTN Cursor;
    UINTN Offset;
    UINTN Count;
    UINTN After;
  } Cases[] = {{11, 10, 3, 10}, {20, 10, 3, 17}, {5, 10, 3, 5}, {0, 0, 40, 0}, {39, 30, 10, 30}};
  for (const auto &Case : Cases) {
    const std::string Data = Pattern(40, 4);
    Load(Data);
    MoveTo(Case.Cursor);
    std::string Cut(Case.Count, '\0');
    ASSERT_EQ(HexBufferDeleteRange(Case.Offset, Case.Count, reinterpret_cast<UINT8 *>(Cut.data())), EFI_SUCCESS);
    EXPECT_EQ(Cut, Data.substr(Case.Offset, Case.Count));
    EXPECT_EQ(Bytes(), Data.substr(0, Case.Offset) + Data.substr(Case.Offset + Case.Count));
    EXPECT_EQ(HexBufferCursorOffset(), Case.After) << Case.Cursor << " " << Case.Offset;
    ExpectLines();
  }
}

TEST_F(HexBufferTest, DeleteRangeRefusesRangesPastTheEndWithoutWrapping) {
  const std::string Data = Pattern(40, 5);
  // The last three cases add up to 1 in wrapped arithmetic, so a check on Offset + Count would
  // accept them. An empty range that starts past the end, {41, 0}, is refused as well.
  const struct {
    UINTN Offset;
    UINTN Count;
  } Cases[] = {{0, 41}, {39, 2}, {41, 0}, {MAX_UINTN, 2}, {2, MAX_UINTN}, {MAX_UINTN - 1, 3}};
  for (const auto &Case : Cases) {
    Load(Data);
    EXPECT_EQ(HexBufferDeleteRange(Case.Offset, Case.Count, NULL), EFI_LOAD_ERROR) << Case.Offset;
    // A refused range must leave the buffer whole, with no partial removal.
    EXPECT_EQ(Bytes(), Data);
  }
}

TEST_F(HexBufferTest, InsertRangeLeavesTheCursorAfterTheNewBytes) {
  const std::string Data = Pattern(30, 6);
  Load(Data);
  MoveTo(20);
  ASSERT_EQ(HexBufferInsertRange(20, 4, reinterpret_cast<const UINT8 *>("WXYZ")), EFI_SUCCESS);
  EXPECT_EQ(Bytes(), Data.substr(0, 20) + "WXYZ" + Data.substr(20));
  // The insert at the cursor pushes it from 20 to 24. The second insert, at the append position
  // 34, lies behind the cursor and leaves it at 24.
  EXPECT_EQ(HexBufferCursorOffset(), 24U);
  ASSERT_EQ(HexBufferInsertRange(34, 2, reinterpret_cast<const UINT8 *>("!?")), EFI_SUCCESS);
  EXPECT_EQ(Bytes().substr(34), "!?");
  EXPECT_EQ(HexBufferCursorOffset(), 24U);
  ExpectLines();
}

TEST_F(HexBufferTest, BackspaceAndDeleteDoNothingAtTheEdges) {
  Load("AB");
  Key(0, 0x08);
  EXPECT_EQ(Bytes(), "AB");
  // On the last line End goes past the last byte, to offset 2 here: Delete finds nothing, and
  // Backspace removes the 'B'.
  Key(SCAN_END);
  Key(SCAN_DELETE);
  EXPECT_EQ(Bytes(), "AB");
  Key(0, 0x08);
  EXPECT_EQ(Bytes(), "A");
  Key(SCAN_HOME);
  Key(SCAN_DELETE);
  EXPECT_EQ(Bytes(), "");
  // With all bytes gone, one empty line must remain.
  ExpectLines();
}

TEST_F(HexBufferTest, PointerMotionKeepsAFractionAndDropsAZeroResolution) {
  INT64 Accumulator = 0;
  // 80 columns over 50 units of resolution 1: 25 units are 40 cells.
  EXPECT_EQ(EditorMouseCells(25, 1, 80, &Accumulator), 40);
  // One unit gives 1 * 80 / (50 * 10), less than a cell, so 80 is carried over. The next call has
  // 6 * 80 + 80 = 560, which is one cell of 500; without the carried part, 480 would give none.
  EXPECT_EQ(EditorMouseCells(1, 10, 80, &Accumulator), 0);
  EXPECT_EQ(EditorMouseCells(6, 10, 80, &Accumulator), 1);
  Accumulator = 0;
  // A resolution of 0 would mean dividing by zero; the motion is dropped and nothing is carried
  // over.
  EXPECT_EQ(EditorMouseCells(1000, 0, 80, &Accumulator), 0);
  EXPECT_EQ(Accumulator, 0);
  // Here 50 times the resolution does not fit in 64 bits. The result must still be 0 cells, with
  // no huge remainder left for later calls.
  EXPECT_EQ(EditorMouseCells(INT32_MAX, MAX_UINT64, 80, &Accumulator), 0);
  EXPECT_LT(Accumulator, 1LL << 40);
}

// ---- whole editor runs on files ----

TEST_F(HexEditTest, EditsAtChosenOffsetsGiveExactlyThoseCmpLines) {
  const std::string Original = Pattern(300, 7);
  WriteFile("data.bin", Original);
  // An untouched copy, against which cmp can show exactly which bytes the editor changed.
  ShellTest::WriteHostFile(FilePath("orig.bin"), Original);
  const auto Keys = TypeAt(0, u"00") + TypeAt(0x11, u"ff") + TypeAt(0x80, u"A5") + TypeAt(299, u"5a");
  EXPECT_EQ(Edit(u"hexedit fs0:\\data.bin", Keys + kSaveFile, kQuit), u"0x0");
  std::string Expected;
  char Line[64];
  for (const auto &[Offset, Value] :
       std::vector<std::pair<size_t, unsigned>>{{0, 0}, {0x11, 0xFF}, {0x80, 0xA5}, {299, 0x5A}}) {
    // cmp prints only bytes that differ, so a typed value equal to the old byte adds no line.
    // Offset 0 holds 77, or octal 115, and its line is "1 115 0".
    if (static_cast<unsigned char>(Original[Offset]) == Value) {
      continue;
    }
    // cmp -l counts from 1 and prints octal.
    std::snprintf(Line, sizeof(Line), "%zu %o %o\n", Offset + 1, static_cast<unsigned char>(Original[Offset]), Value);
    Expected += Line;
  }
  // cmp pads its columns, so sed squeezes the blanks to match the plain format above.
  EXPECT_EQ(Host::HostCommandOutput("cmp -l " + Quote(FilePath("orig.bin")) + " " + Quote(FilePath("data.bin")) +
                                    " | sed 's/  */ /g; s/^ //'"),
            Expected);
  // 300 / 16 + 1 gives 19 lines, the last holding 12 bytes.
  EXPECT_THAT(StatusRow(), HasSubstr("19 Lines Wrote"));
}

TEST_F(HexEditTest, ScreenRowsReadBackEqualXxdOfTheFile) {
  // 489 bytes make 31 lines, more than the 23 data rows of a 25-row screen, so every data row is
  // filled.
  const std::string Original = Pattern(16 * 30 + 9, 8);
  WriteFile("view.bin", Original);
  EXPECT_EQ(Edit(u"hexedit fs0:\\view.bin", {}, kQuit), u"0x0");
  ASSERT_EQ(Screen().size(), 25U);
  std::string Shown;
  // Row 0 is the title and the last row the status bar; the data rows lie between them.
  for (size_t Row = 1; Row + 1 < Screen().size(); Row++) {
    const std::string &Text = Screen()[Row];
    char Offset[16];
    std::snprintf(Offset, sizeof(Offset), "%08X ", static_cast<unsigned>((Row - 1) * 16));
    if (Text.substr(0, 9) != Offset) {
      break;
    }
    for (size_t Byte = 0; Byte < 16; Byte++) {
      // A pair takes three columns, and a further blank separates the halves: byte 7 starts at
      // column 30, byte 8 at 34.
      const size_t Column = 9 + 3 * Byte + (Byte >= 8 ? 1 : 0);
      const std::string Pair = Text.substr(Column, 2);
      if (Pair == "  ") {
        break;
      }
      for (char C : Pair) {
        EXPECT_TRUE((C >= '0' && C <= '9') || (C >= 'A' && C <= 'F')) << "upper-case hex: " << Text;
      }
      Shown += Pair;
    }
  }
  // Only the 23 * 16 = 368 bytes on screen are asked for. xxd -p breaks its output into lines, so
  // the newlines are removed before comparing.
  std::string Xxd = Host::HostCommandOutput("xxd -p -l " + std::to_string(23 * 16) + " " + Quote(FilePath("view.bin")));
  Xxd.erase(std::remove(Xxd.begin(), Xxd.end(), '\n'), Xxd.end());
  std::string Lower = Shown;
  for (char &C : Lower) {
    C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  }
  EXPECT_EQ(Lower, Xxd);
  // Guards against a loop that stopped early: 23 rows of 16 bytes are 736 digits.
  EXPECT_EQ(Lower.size(), 23U * 32) << "a full screen of rows";
  // The text column never shows control codes or C1 bytes as they are.
  for (size_t Row = 1; Row + 1 < Screen().size(); Row++) {
    for (char C : Screen()[Row].substr(59, 16)) {
      EXPECT_TRUE(C == '?' || (C >= 0x20 && C < 0x7F)) << Row;
    }
  }
}

TEST_F(HexEditTest, GoldenScreens) {
  // The 48 computed bytes run from 0x08 to 0xF3 and include control codes such as 0x0D. The text
  // after them adds a percent sign, which would show if data were printed as a format string, and
  // three bytes outside printable ASCII.
  std::string Bytes;
  for (int Byte = 0; Byte < 0x30; Byte++) {
    Bytes.push_back(static_cast<char>(Byte * 5 + 0x08));
  }
  Bytes += "100% text\x7F\x85\xE9";
  WriteFile("screen.bin", Bytes);
  // The exit keys follow from the state each case leaves: the typed digit is an unsaved edit and
  // needs the "n", and the help screen is closed with Ctrl+W before Ctrl+Q. The selection runs
  // from offset 2 to 19, across the line boundary at 16.
  const struct {
    const char *Name;
    std::u16string Mode;
    std::vector<Host::ConsoleKey> Keys;
    std::vector<Host::ConsoleKey> Exit;
  } Cases[] = {
      {"HexEditOpened", u"80 25", {}, kQuit},
      {"HexEditTypedDigit", u"80 25", TypeAt(0x12, u"4"), kQuitUnsaved},
      {"HexEditSelection", u"80 25", TypeAt(2, u"") + Ctrl('T') + TypeAt(19, u"") + Ctrl('D'), kQuit},
      {"HexEditHelp", u"80 25", Ctrl('E'), Ctrl('W') + kQuit},
      {"HexEditTallEnd", u"80 50", Scan(SCAN_PAGE_DOWN) + Scan(SCAN_END), kQuit},
  };
  for (const auto &Case : Cases) {
    // The mode stays set between runs, so each case selects its own.
    ASSERT_EQ(Run(u"mode " + Case.Mode), EFI_SUCCESS);
    EXPECT_EQ(Edit(u"hexedit fs0:\\screen.bin", Case.Keys, Case.Exit), u"0x0") << Case.Name;
    ExpectGolden(Case.Name);
  }
  // None of the cases saves, so the file must be as written.
  EXPECT_EQ(HostFile("screen.bin"), Bytes);
}

TEST_F(HexEditTest, ReadOnlyFileIsNotSavedAndTheEditorKeepsTheEdits) {
  const std::string Original = Pattern(40, 9);
  WriteFile("ro.bin", Original);
  // Owner read alone takes the write permission away on the host, so the save inside the editor
  // fails.
  std::filesystem::permissions(Folder() / "ro.bin", std::filesystem::perms::owner_read);
  const auto Keys = TypeAt(4, u"00") + kSaveFile;
  // The first exit question is answered "y": the save fails, so the editor
  // stays; "n" then leaves without writing.
  EXPECT_EQ(Edit(u"hexedit fs0:\\ro.bin", Keys, Ctrl('Q') + Typed(u"y") + Ctrl('Q') + Typed(u"n")), u"0x0");
  // The screen was read before the exit keys, so this is the message of the failed Ctrl+S, and the
  // title still shows the edit as unsaved.
  EXPECT_THAT(StatusRow(), HasSubstr("Access Denied"));
  EXPECT_THAT(Screen()[0], HasSubstr("Modified"));
  EXPECT_EQ(HostFile("ro.bin"), Original);
}

TEST_F(HexEditTest, SavingUnderAnotherNameLeavesTheOriginalAndNoSideFiles) {
  const std::string Original = Pattern(64, 10);
  WriteFile("a.bin", Original);
  const auto Keys = TypeAt(1, u"ee") + Ctrl('S') + Typed(u"fs0:\\b.bin\r");
  EXPECT_EQ(Edit(u"hexedit fs0:\\a.bin", Keys, kQuit), u"0x0");
  std::string Edited = Original;
  Edited[1] = '\xEE';
  EXPECT_EQ(HostFile("a.bin"), Original);
  EXPECT_EQ(HostFile("b.bin"), Edited);
  // Just a.bin and b.bin may remain; a temporary file left by the save would make it 3.
  size_t Files = 0;
  for (const auto &Entry : std::filesystem::directory_iterator(Folder().Path())) {
    Files += Entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(Files, 2U) << "no side file left behind";
}

TEST_F(HexEditTest, FailedOpenKeepsTheBufferAndItsEdits) {
  WriteFile("keep.bin", Pattern(20, 11));
  // Open a directory (a failed read), answering "No" to saving first, then
  // ESC at a second open: the edit is still there to be saved.
  ASSERT_TRUE(std::filesystem::create_directory(Folder() / "sub"));
  const auto Keys = TypeAt(0, u"11") + Ctrl('O') + Typed(u"n") + Typed(u"fs0:\\sub\r") + Ctrl('O') + Typed(u"n") +
                    Scan(SCAN_ESC) + kSaveFile;
  EXPECT_EQ(Edit(u"hexedit fs0:\\keep.bin", Keys, kQuit), u"0x0");
  // The file started with 0x79, so 0x11 shows that the edit survived both attempts to open
  // something else.
  EXPECT_EQ(static_cast<unsigned char>(HostFile("keep.bin")[0]), 0x11);
}

TEST_F(HexEditTest, CutAndPasteMoveTheSelectedBytes) {
  const std::string Original = Pattern(32, 12);
  WriteFile("cut.bin", Original);
  // Select bytes 5 to 8 (offsets 4 to 7), cut, paste twice at offset 0.
  const auto Keys = TypeAt(4, u"") + Ctrl('T') + TypeAt(7, u"") + Ctrl('D') + Ctrl('X') + Scan(SCAN_HOME) +
                    Scan(SCAN_UP) + Ctrl('V') + Ctrl('V') + kSaveFile;
  EXPECT_EQ(Edit(u"hexedit fs0:\\cut.bin", Keys, kQuit), u"0x0");
  const std::string Cut = Original.substr(4, 4);
  // Cutting leaves 28 bytes and the two pastes add 8, so the file grows to 36.
  EXPECT_EQ(HostFile("cut.bin"), Cut + Cut + Original.substr(0, 4) + Original.substr(8));
}

TEST_F(HexEditTest, CommandLineErrors) {
  // Arguments that are wrong by themselves give 0x2. A memory range that wraps (0xFFFFFFFFFFFFFFF0
  // + 0x20 is 0x10) and a device that does not exist give 0x3.
  const struct {
    std::u16string Line;
    const char16_t *Status;
    const char *Message;
  } Cases[] = {
      {u"hexedit -d blk0 1", u"0x2", "hexedit: Too few arguments."},
      {u"hexedit -d blk0 1 2 3", u"0x2", "hexedit: Too many arguments."},
      {u"hexedit -d blk0 zz 2", u"0x2", "hexedit: Invalid argument - 'zz'"},
      {u"hexedit -d blk0 0 0", u"0x2", "hexedit: Invalid argument - '0'"},
      {u"hexedit -m zz 10", u"0x2", "hexedit: Invalid argument - 'zz'"},
      {u"hexedit -m 0x100000010 0", u"0x2", "hexedit: Invalid argument - '0'"},
      {u"hexedit -m 0xFFFFFFFFFFFFFFF0 0x20", u"0x3", "Invalid parameter"},
      {u"hexedit a.bin b.bin", u"0x2", "hexedit: Too many arguments."},
      {u"hexedit fs0:\\a?b", u"0x2", "hexedit: Invalid argument - 'fs0:\\a?b'"},
      {u"hexedit -d nodisk9 0 1", u"0x3", "Cannot Find Device"},
  };
  for (const auto &Case : Cases) {
    // No keys are given because the editor must not open; if it did, OnPoll would end the run.
    EXPECT_EQ(Edit(Case.Line, {}, {}), Case.Status) << ShellTest::Narrow(Case.Line);
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << ShellTest::Narrow(Case.Line);
  }
}

TEST_F(HexEditTest, AReadFailureReportsItsOwnStatus) {
  ASSERT_TRUE(std::filesystem::create_directory(Folder() / "dir"));
  EXPECT_EQ(Edit(u"hexedit fs0:\\dir", {}, {}), u"0x3");
  EXPECT_THAT(Output(), HasSubstr("Read error on file fs0:\\dir: Invalid Parameter"));
  EXPECT_THAT(Output(), ::testing::Not(HasSubstr("Memory allocation")));
}

// ---- disks ----

struct HexDiskImages {
  // Declared first because the two paths below are built from it, and members are initialized in
  // order of declaration.
  Host::TestFolder Folder{"zel-hexedit-disk"};
  std::string Raw = (Folder / "raw.img").string();
  std::string Fat = (Folder / "fat.img").string();
};

HexDiskImages &DiskImages() {
  // Created on first use and shared by the disk tests, since MakeLayout needs the paths before the
  // fixture's base class exists.
  static HexDiskImages Made;
  return Made;
}

constexpr size_t kRawBlocks = 16;

class HexEditDiskTest : public HexEditTest {
 protected:
  HexEditDiskTest() : HexEditTest(MakeLayout()) {}

  static ShellTest::ShellCoreLayout MakeLayout() {
    // Both images are made anew for each test, so one test's edits never reach the next.
    ShellTest::WriteHostFile(DiskImages().Raw, Pattern(kRawBlocks * 512, 13));
    // mkfs.fat -C creates the file itself and refuses one that exists.
    std::remove(DiskImages().Fat.c_str());
    // The steps are joined with &&, so a failure in one gives a non-zero status. The note is
    // stored under a known name for the mtype test.
    const std::string Make = "mkfs.fat -C -n HEXEDIT " + Quote(DiskImages().Fat) + " 1024 >/dev/null && " +
                             "printf 'hello, sector world\\n' > " + Quote(DiskImages().Folder / "NOTE.TXT") +
                             " && MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(DiskImages().Fat) + " " +
                             Quote((DiskImages().Folder / "NOTE.TXT").string()) + " ::/";
    // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
    EXPECT_EQ(std::system(Make.c_str()), 0);
    return {.DiskEntries = {DiskImages().Raw, DiskImages().Fat}};
  }

  // The blk mapping whose block 0 is Block0.
  std::u16string MappingOf(const std::string &Image) {
    // The order in which disks get their blk names is not assumed: blk0 to blk7 are dumped with
    // dblk and compared with the image's first 512 bytes. Without a match the result is "none",
    // which callers must check.
    const std::string First = ShellTest::ReadHostFile(std::filesystem::path(Image)).substr(0, 512);
    for (int Index = 0; Index < 8; Index++) {
      std::u16string Name = u"blk" + std::u16string(1, static_cast<char16_t>(u'0' + Index));
      Run(u"dblk " + Name);
      if (DumpedBytes(Output()) == First) {
        return Name;
      }
    }
    return u"none";
  }

  // A disk has no file name to enter; "y" confirms the write.
  const std::vector<Host::ConsoleKey> kSaveDisk = Ctrl('S') + Typed(u"y");
};

TEST_F(HexEditDiskTest, EditingTheLastBlockChangesOnlyTheTypedBytes) {
  const std::u16string Disk = MappingOf(DiskImages().Raw);
  ASSERT_NE(Disk, u"none");
  const std::string Before = ShellTest::ReadHostFile(std::filesystem::path(DiskImages().Raw));
  // Four digits fill bytes 0 and 1, the cursor moving on by itself, and 0x1FF is the last byte of
  // the 512-byte block.
  const auto Keys = TypeAt(0, u"C0DE") + TypeAt(0x1FF, u"ee") + kSaveDisk;
  EXPECT_EQ(Edit(u"hexedit -d " + Disk + u" 15 1", Keys, kQuit), u"0x0");
  EXPECT_THAT(Screen()[0], HasSubstr("Offset F | Size 1"));
  std::string Expected = Before;
  Expected[15 * 512] = '\xC0';
  Expected[15 * 512 + 1] = '\xDE';
  Expected[15 * 512 + 511] = '\xEE';
  // Comparing the whole image also shows that the other 15 blocks were left alone.
  EXPECT_EQ(ShellTest::ReadHostFile(std::filesystem::path(DiskImages().Raw)), Expected);
  EXPECT_EQ(Host::HostCommandOutput("xxd -p -s " + std::to_string(15 * 512) + " -l 2 " + Quote(DiskImages().Raw)),
            "c0de\n");
}

TEST_F(HexEditDiskTest, RangesPastTheLastBlockAreRefused) {
  const std::u16string Disk = MappingOf(DiskImages().Raw);
  ASSERT_NE(Disk, u"none");
  // The disk has blocks 0 to 15. The first three ranges end or start beyond them, and the last
  // wraps to 1 when added up.
  for (const std::u16string Range : {u" 15 2", u" 16 1", u" 0 17", u" 0xFFFFFFFFFFFFFFFF 2"}) {
    EXPECT_EQ(Edit(u"hexedit -d " + Disk + Range, {}, {}), u"0x3") << ShellTest::Narrow(Range);
    EXPECT_THAT(Output(), HasSubstr("Invalid Offset + Size"));
  }
  EXPECT_EQ(Edit(u"hexedit -d " + Disk + u" 0 16", {}, kQuit), u"0x0") << "the whole disk, last block included";
}

TEST_F(HexEditDiskTest, AChangedLengthOrMediumIsNotWritten) {
  const std::u16string Disk = MappingOf(DiskImages().Raw);
  ASSERT_NE(Disk, u"none");
  const std::string Before = ShellTest::ReadHostFile(std::filesystem::path(DiskImages().Raw));
  // A deleted byte: the length warning, and the save refuses.
  EXPECT_EQ(Edit(u"hexedit -d " + Disk + u" 2 1", Scan(SCAN_DELETE) + kSaveDisk, kQuitUnsaved), u"0x0");
  EXPECT_THAT(StatusRow(), HasSubstr("Disk/Mem Buffer Length should not be changed"));
  EXPECT_EQ(ShellTest::ReadHostFile(std::filesystem::path(DiskImages().Raw)), Before);
  // Another medium put in after the read.
  BeforeExit = [this, Disk] {
    CONST EFI_DEVICE_PATH_PROTOCOL *Path =
        gShellProtocol->GetDevicePathFromMap(reinterpret_cast<const CHAR16 *>(Disk.c_str()));
    ASSERT_NE(Path, nullptr);
    // LocateDevicePath moves the pointer it is given, so it works on a copy of the path pointer.
    EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle), EFI_SUCCESS);
    ASSERT_TRUE(Machine.Machine().Storage().ChangeMedium(Handle));
  };
  // The digit keys are typed on the old medium and kSaveDisk is passed with the exit keys, so the
  // medium changes between the read and the save. The edit remains unsaved, hence kQuitUnsaved.
  EXPECT_EQ(Edit(u"hexedit -d " + Disk + u" 3 1", TypeAt(0, u"99"), kSaveDisk + kQuitUnsaved), u"0x0");
  BeforeExit = nullptr;
  EXPECT_EQ(ShellTest::ReadHostFile(std::filesystem::path(DiskImages().Raw)), Before);
}

TEST_F(HexEditDiskTest, MtypeSeesABytePatchedOnTheFatImage) {
  const std::u16string Disk = MappingOf(DiskImages().Fat);
  ASSERT_NE(Disk, u"none");
  // The note's text is searched for in the raw image, which gives its block, At / 512, and the
  // offset within it, At % 512, with no need to know the FAT layout.
  const std::string Image = ShellTest::ReadHostFile(std::filesystem::path(DiskImages().Fat));
  const size_t At = Image.find("hello, sector world");
  ASSERT_NE(At, std::string::npos);
  const std::u16string Block = Widen(std::to_string(At / 512));
  // "h" (0x68) becomes "j" (0x6A).
  EXPECT_EQ(Edit(u"hexedit -d " + Disk + u" " + Block + u" 1", TypeAt(At % 512, u"6a") + kSaveDisk, kQuit), u"0x0");
  EXPECT_EQ(Host::HostCommandOutput("MTOOLS_SKIP_CHECK=1 mtype -i " + Quote(DiskImages().Fat) + " ::/NOTE.TXT"),
            "jello, sector world\n");
  // fsck.fat -n checks without writing; status 0 means the patch left the file system consistent.
  EXPECT_EQ(std::system(("fsck.fat -n " + Quote(DiskImages().Fat) + " >/dev/null").c_str()), 0);
}

// ---- memory ----

TEST_F(HexEditTest, MemoryPagesAreEditedAndSavedInPlace) {
  EFI_PHYSICAL_ADDRESS Pages = 0;
  // The test owns this page, so writing to it disturbs nothing else.
  ASSERT_EQ(gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Pages), EFI_SUCCESS);
  UINT8 *Bytes = reinterpret_cast<UINT8 *>(static_cast<uintptr_t>(Pages));
  const std::string Fill = Pattern(EFI_PAGE_SIZE, 14);
  std::memcpy(Bytes, Fill.data(), Fill.size());
  char Line[96];
  // The edited range is 0x40 bytes starting 0x100 into the page, leaving known bytes on both
  // sides.
  std::snprintf(Line, sizeof(Line), "hexedit -m 0x%llx 0x40", static_cast<unsigned long long>(Pages + 0x100));
  const auto Keys = TypeAt(0, u"0102") + TypeAt(0x3F, u"ff") + Ctrl('S') + Typed(u"y");
  EXPECT_EQ(Edit(Widen(Line), Keys, kQuit), u"0x0");
  std::string Expected = Fill;
  Expected[0x100] = '\x01';
  Expected[0x101] = '\x02';
  // Offset 0x3F is the last byte of the range, at 0x100 + 0x3F in the page.
  Expected[0x13F] = '\xFF';
  // The whole page is compared, so a write outside the range would be noticed.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Bytes), EFI_PAGE_SIZE), Expected);
  gBS->FreePages(Pages, 1);
  // Above the RAM and outside the MMIO window nothing answers.
  EXPECT_EQ(Edit(u"hexedit -m 0x7FFF00000000 0x10", {}, {}), u"0x3");
  EXPECT_THAT(Output(), HasSubstr("Memory Specified Not Accessible"));
}

}  // namespace
}  // namespace Debug1Test

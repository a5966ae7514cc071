// Key streams into the text editor's buffer against a model of its lines
// and cursor: after every key the lines, the cursor, the current line and
// the view agree with the model, and the view holds the cursor.
#include "ShellFuzzCore.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C++" {
#include "../Edit/TextEditor.h"
}

namespace {

// Reads an input as a text length, that many bytes of text, and then one action per byte: a key, a
// cut or a paste. The entry point parses the text into the global FileBuffer, copies the resulting
// lines into a Model, applies each action to both and has CheckAgainst compare them after it.
// Model restates the editing rules on a plain vector of strings. The editor's side lives in the
// globals FileBuffer and gMainEditor, so each run sets them up afresh and frees what they hold
// before it ends.
constexpr UINTN kRows = 25;
constexpr UINTN kColumns = 80;
// The rows that show text: CheckAgainst allows display rows 2 to 24, which makes 23.
constexpr size_t kPage = kRows - 2;

// Row and Column count from 1. Lines must never be empty and Row must stay within it, because
// Line() indexes without a check; Column runs from 1 to End(Row).
struct Model {
  std::vector<std::u16string> Lines;
  size_t Row = 1;
  size_t Column = 1;
  bool Insert = true;
  std::optional<std::u16string> Cut;

  std::u16string &Line() { return Lines[Row - 1]; }
  // The column just after the last character, where typing appends: 4 for a line of three
  // characters, 1 for an empty one.
  size_t End(size_t AtRow) const { return Lines[AtRow - 1].size() + 1; }

  void Key(const EFI_INPUT_KEY &Key) {
    switch (Key.ScanCode) {
      case SCAN_UP:
        if (Row > 1) {
          --Row;
          // The wider column is not remembered: going from column 10 to a three-character line
          // gives 4, and moving back keeps 4.
          Column = std::min(Column, End(Row));
        }
        return;
      case SCAN_DOWN:
        if (Row < Lines.size()) {
          ++Row;
          Column = std::min(Column, End(Row));
        }
        return;
      case SCAN_RIGHT:
        if (Column <= Line().size()) {
          ++Column;
        } else if (Row < Lines.size()) {
          ++Row;
          Column = 1;
        }
        return;
      case SCAN_LEFT:
        if (Column > 1) {
          --Column;
        } else if (Row > 1) {
          --Row;
          Column = End(Row);
        }
        return;
      case SCAN_HOME:
        Column = 1;
        return;
      case SCAN_END:
        Column = End(Row);
        return;
      case SCAN_INSERT:
        Insert = !Insert;
        return;
      case SCAN_DELETE:
        if (Column <= Line().size()) {
          Line().erase(Column - 1, 1);
        } else if (Row < Lines.size()) {
          // Row counts from 1, so Lines[Row] is the line below the cursor's.
          Line() += Lines[Row];
          Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(Row));
        }
        return;
      case SCAN_PAGE_UP:
        // Row 30 goes to 7, while row 23 or less goes to 1, so Row can't wrap below zero.
        Row -= Row > kPage ? kPage : Row - 1;
        Column = std::min(Column, End(Row));
        return;
      case SCAN_PAGE_DOWN:
        // With 26 lines, row 1 goes to 24; from there a whole page would pass the end, so the step
        // is 26 - 24 = 2.
        Row += Lines.size() >= Row + kPage ? kPage : Lines.size() - Row;
        Column = std::min(Column, End(Row));
        return;
      default:
        break;
    }
    const CHAR16 Char = Key.UnicodeChar;
    if (Char == CHAR_BACKSPACE) {
      if (Column > 1) {
        Line().erase(Column - 2, 1);
        --Column;
      } else if (Row > 1) {
        // The column is taken before the lines are joined, as End must still see the upper line's
        // old length. With ab above cd the cursor lands at column 3 of abcd.
        Column = End(Row - 1);
        Lines[Row - 2] += Line();
        Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(Row - 1));
        --Row;
      }
    } else if (Char == CHAR_CARRIAGE_RETURN || Char == CHAR_LINEFEED) {
      // The tail is copied before the line is cut short, and goes in at index Row, directly below
      // the current line.
      std::u16string Tail = Line().substr(Column - 1);
      Line().resize(Column - 1);
      Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(Row), Tail);
      ++Row;
      Column = 1;
    } else if (Char >= 0x20 && Char < 0x7F) {
      // Overwrite mode has no character to replace at the line's end, so it inserts there too.
      if (Insert || Column > Line().size()) {
        Line().insert(Column - 1, 1, Char);
      } else {
        Line()[Column - 1] = Char;
      }
      ++Column;
    }
  }

  void CutLine() {
    // An empty last line can't be cut, and the line cut earlier stays available for pasting.
    if (Row == Lines.size() && Line().empty()) {
      return;
    }
    // An empty line is added before the last one goes, so Lines keeps at least one entry and Row
    // stays valid: a lone line a leaves one empty line.
    if (Row == Lines.size()) {
      Lines.emplace_back();
    }
    Cut = Line();
    Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(Row - 1));
    Column = 1;
  }

  // The line goes in above the current one and Row stays, so the cursor ends on the pasted line.
  // Cut is kept, so it can be pasted again.
  void PasteLine() {
    if (Cut) {
      Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(Row - 1), *Cut);
      Column = 1;
    }
  }
};

std::u16string Text(const EDITOR_LINE *Line) {
  // The length comes from Size and not from a terminator, so NUL characters inside a line are
  // compared too.
  return std::u16string(reinterpret_cast<const char16_t *>(Line->Buffer), Line->Size);
}

void CheckAgainst(const Model &Expected) {
  Host::FuzzCheck(FileBuffer.NumLines == Expected.Lines.size());
  size_t Index = 0;
  for (LIST_ENTRY *Link = GetFirstNode(FileBuffer.ListHead); Link != FileBuffer.ListHead;
       Link = GetNextNode(FileBuffer.ListHead, Link), ++Index) {
    const EDITOR_LINE *Line = EditorLineFromLink(Link);
    Host::FuzzCheck(Index < Expected.Lines.size() && Text(Line) == Expected.Lines[Index]);
    Host::FuzzCheck(Line->Size <= Line->TotalSize && Line->Buffer[Line->Size] == CHAR_NULL);
    if (Index + 1 == Expected.Row) {
      Host::FuzzCheck(Line == FileBuffer.CurrentLine);
    }
    if (Index == 0) {
      Host::FuzzCheck(Line == FileBuffer.Lines);
    }
  }
  Host::FuzzCheck(FileBuffer.FilePosition.Row == Expected.Row && FileBuffer.FilePosition.Column == Expected.Column);
  Host::FuzzCheck(FileBuffer.ModeInsert == (Expected.Insert ? TRUE : FALSE));
  const EDITOR_POSITION &Display = FileBuffer.DisplayPosition;
  const EDITOR_POSITION &View = FileBuffer.LowVisibleRange;
  Host::FuzzCheck(Display.Row >= 2 && Display.Row <= kRows - 1 && Display.Column >= 1 && Display.Column <= kColumns);
  Host::FuzzCheck(View.Row >= 1 && View.Row + Display.Row - 2 == Expected.Row);
  Host::FuzzCheck(View.Column >= 1 && View.Column + Display.Column - 1 == Expected.Column);
}

// The keys a byte stands for: cursor and editing keys, cut and paste, and
// characters (printable or not).
constexpr UINT16 kScanKeys[] = {SCAN_UP,  SCAN_DOWN,   SCAN_RIGHT,  SCAN_LEFT,    SCAN_HOME,
                                SCAN_END, SCAN_INSERT, SCAN_DELETE, SCAN_PAGE_UP, SCAN_PAGE_DOWN};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  ShellFuzz::SetUpShellCoreOnce();
  if (Size < 1) {
    return 0;
  }
  // The length byte is capped by what follows it: 200 in a 10-byte input gives 9 bytes of text and
  // no keys.
  const size_t TextSize = std::min<size_t>(Data[0], Size - 1);
  gMainEditor = MAIN_EDITOR{};
  gMainEditor.FileBuffer = &FileBuffer;
  gMainEditor.ScreenSize = {kRows, kColumns};
  FileBuffer = EDITOR_FILE_BUFFER{};
  FileBuffer.ModeInsert = TRUE;
  FileBuffer.ListHead = static_cast<LIST_ENTRY *>(AllocateZeroPool(sizeof(LIST_ENTRY)));
  UINTN NumLines = 0;
  EDITOR_FILE_TYPE Type = FileTypeNone;
  if (EFI_ERROR(FileBufferParseText(Data + 1, TextSize, FileBuffer.ListHead, &NumLines, &Type))) {
    FreePool(FileBuffer.ListHead);
    return 0;
  }
  FileBuffer.NumLines = NumLines;
  // Empty text parses to no lines, but the cursor needs one to stand on. NumLines is set
  // beforehand because CheckAgainst expects the count to include the appended line.
  if (NumLines == 0) {
    Host::FuzzCheck(FileBufferAppendLine() != nullptr);
  }
  FileBuffer.Lines = EditorLineFromLink(GetFirstNode(FileBuffer.ListHead));
  FileBuffer.CurrentLine = FileBuffer.Lines;
  FileBuffer.DisplayPosition = {2, 1};
  FileBuffer.FilePosition = {1, 1};
  FileBuffer.LowVisibleRange = {1, 1};
  StatusBarInit();

  // The model starts from the parsed lines, not from the raw bytes, so it follows the parser's own
  // splitting.
  Model Expected;
  for (LIST_ENTRY *Link = GetFirstNode(FileBuffer.ListHead); Link != FileBuffer.ListHead;
       Link = GetNextNode(FileBuffer.ListHead, Link)) {
    Expected.Lines.push_back(Text(EditorLineFromLink(Link)));
  }
  CheckAgainst(Expected);
  for (size_t Index = 1 + TextSize; Index < Size; ++Index) {
    const uint8_t Byte = Data[Index];
    if (Byte == 0xFE) {
      EDITOR_LINE *Cut = nullptr;
      FileBufferCutLine(&Cut);
      // A null Cut means nothing was cut, and the earlier line must then survive, as it does in
      // the model. Otherwise the old line is freed before the new one takes its place.
      if (Cut != nullptr) {
        EditorLineFree(gMainEditor.CutLine);
        gMainEditor.CutLine = Cut;
      }
      Expected.CutLine();
    } else if (Byte == 0xFF) {
      // Pasting must succeed even before anything was cut; the model then changes nothing.
      Host::FuzzCheck(!EFI_ERROR(FileBufferPasteLine()));
      Expected.PasteLine();
    } else {
      EFI_INPUT_KEY Key = {SCAN_NULL, Byte};
      // Bytes 0 to 9 pick a cursor or editing key, so 3 is SCAN_LEFT; the others are sent as
      // characters, so 0x41 types A and 0x0D splits the line.
      if (Byte < ARRAY_SIZE(kScanKeys)) {
        Key = {kScanKeys[Byte], CHAR_NULL};
      }
      Host::FuzzCheck(!EFI_ERROR(FileBufferHandleKey(&Key)));
      Expected.Key(Key);
    }
    CheckAgainst(Expected);
  }
  // The cut line is no longer in the buffer's list, so it is freed on its own. The list's lines go
  // before its head, which is needed to reach them.
  EditorLineFree(gMainEditor.CutLine);
  gMainEditor.CutLine = nullptr;
  FileBufferFreeLines();
  FreePool(FileBuffer.ListHead);
  FileBuffer = EDITOR_FILE_BUFFER{};
  StatusBarCleanup();
  return 0;
}

// The console's screen model.
#include <HostPkg/ConsoleScreen.h>

#include <algorithm>

namespace Host {

// Keeps a grid of characters and attributes in one row-major vector, with a cursor that writing
// advances. Put stores a cell and, past the last column, wraps into LineFeed, which moves down or,
// on the bottom row, calls ScrollUp. A listener, if there is one, is told after the cells have
// changed, so it can read the new contents back from the model.
ConsoleScreen::ConsoleScreen(UINTN Columns, UINTN Rows, UINT8 Attribute)
    : Columns_(Columns), Rows_(Rows), Cells_(Columns * Rows, ScreenCell{u' ', Attribute}), Attribute_(Attribute) {}

void ConsoleScreen::Resize(UINTN Columns, UINTN Rows) {
  Columns_ = Columns;
  Rows_ = Rows;
  Cells_.assign(Columns * Rows, ScreenCell{u' ', Attribute_});
  // Clear also homes the cursor, which could otherwise lie outside a smaller grid, and tells the
  // listener.
  Clear();
}

bool ConsoleScreen::SetCursor(UINTN Column, UINTN Row) {
  if (Column >= Columns_ || Row >= Rows_) {
    return false;
  }
  CursorColumn_ = Column;
  CursorRow_ = Row;
  return true;
}

void ConsoleScreen::Clear() {
  std::fill(Cells_.begin(), Cells_.end(), ScreenCell{u' ', Attribute_});
  CursorColumn_ = 0;
  CursorRow_ = 0;
  if (Listener_ != nullptr) {
    Listener_->Cleared();
  }
}

void ConsoleScreen::Put(CHAR16 Char) {
  Cells_[CursorRow_ * Columns_ + CursorColumn_] = {Char, Attribute_};
  if (Listener_ != nullptr) {
    // Reported before the cursor advances, so the coordinates name the cell just written.
    Listener_->CellWritten(CursorColumn_, CursorRow_);
  }
  if (++CursorColumn_ == Columns_) {
    CursorColumn_ = 0;
    LineFeed();
  }
}

void ConsoleScreen::LineFeed() {
  if (CursorRow_ + 1 < Rows_) {
    ++CursorRow_;
  } else {
    ScrollUp();
  }
}

void ConsoleScreen::Backspace() {
  if (CursorColumn_ > 0) {
    --CursorColumn_;
  }
}

void ConsoleScreen::ScrollUp() {
  // With 80 columns and 25 rows, cells 80 to 1999 move to 0 to 1919, and the last 80 are blanked.
  std::move(Cells_.begin() + static_cast<std::ptrdiff_t>(Columns_), Cells_.end(), Cells_.begin());
  std::fill(Cells_.end() - static_cast<std::ptrdiff_t>(Columns_), Cells_.end(), ScreenCell{u' ', Attribute_});
  if (Listener_ != nullptr) {
    Listener_->Scrolled();
  }
}

std::string ConsoleScreen::RowText(UINTN Row) const {
  UINTN End = Columns_;
  while (End > 0 && Cell(End - 1, Row).Char == u' ') {
    --End;
  }
  std::string Text;
  for (UINTN Column = 0; Column < End; ++Column) {
    AppendUtf8(Text, Cell(Column, Row).Char);
  }
  return Text;
}

std::string ConsoleScreen::Text() const {
  UINTN Used = Rows_;
  // A row of spaces counts as empty whatever its attributes. Blank rows above the last used one
  // stay as bare newlines.
  while (Used > 0 && RowText(Used - 1).empty()) {
    --Used;
  }
  std::string Text;
  for (UINTN Row = 0; Row < Used; ++Row) {
    Text += RowText(Row);
    Text += '\n';
  }
  return Text;
}

bool IsKnownGlyph(CHAR16 Char) {
  return (Char >= 0x20 && Char <= 0x7E) ||                  // ASCII
         (Char >= 0xA0 && Char <= 0xFF && Char != 0xAD) ||  // Latin-1, without the invisible soft hyphen
         (Char >= 0x2190 && Char <= 0x21FF) ||              // arrows
         (Char >= 0x2500 && Char <= 0x25FF);                // box drawing, block elements, geometric shapes
}

void AppendUtf8(std::string &Text, CHAR16 Char) {
  const UINT32 Code = Char;
  if (Code < 0x80) {
    Text += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Text += static_cast<char>(0xC0 | (Code >> 6));
    Text += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    // U+2500 becomes E2 94 80.
    Text += static_cast<char>(0xE0 | (Code >> 12));
    Text += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Text += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

}  // namespace Host

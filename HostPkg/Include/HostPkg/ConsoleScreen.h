// The text screen behind the console output: cells of character and
// attribute, a cursor, and the moves of UEFI text output (wrap after the
// last column, scroll at the bottom, CR, LF and backspace). The headless
// console is this model; the terminal console draws it.
#pragma once

#include <Uefi.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Host {

struct ScreenCell {
  CHAR16 Char = u' ';
  UINT8 Attribute = 0;

  friend bool operator==(const ScreenCell &, const ScreenCell &) = default;
};

// Told about every change, so a terminal can follow the model.
class ScreenListener {
 public:
  virtual ~ScreenListener() = default;
  virtual void CellWritten(UINTN Column, UINTN Row) = 0;
  // Every row moved up one; the bottom row is blank in the current attribute.
  virtual void Scrolled() = 0;
  // Every cell is blank in the current attribute (also after a resize).
  virtual void Cleared() = 0;
};

class ConsoleScreen {
 public:
  ConsoleScreen(UINTN Columns, UINTN Rows, UINT8 Attribute);

  UINTN Columns() const { return Columns_; }
  UINTN Rows() const { return Rows_; }
  const ScreenCell &Cell(UINTN Column, UINTN Row) const { return Cells_[Row * Columns_ + Column]; }
  UINTN CursorColumn() const { return CursorColumn_; }
  UINTN CursorRow() const { return CursorRow_; }
  UINT8 Attribute() const { return Attribute_; }
  bool CursorVisible() const { return CursorVisible_; }

  void SetListener(ScreenListener *Listener) { Listener_ = Listener; }

  // New geometry; the screen is cleared.
  void Resize(UINTN Columns, UINTN Rows);
  void SetAttribute(UINT8 Attribute) { Attribute_ = Attribute; }
  // False, and nothing moves, when the position is off the screen.
  bool SetCursor(UINTN Column, UINTN Row);
  void SetCursorVisible(bool Visible) { CursorVisible_ = Visible; }
  // Blanks every cell in the current attribute; the cursor goes to (0, 0).
  void Clear();

  // A glyph at the cursor in the current attribute. Writing the last column
  // moves the cursor to the start of the next row, scrolling at the bottom.
  void Put(CHAR16 Char);
  void CarriageReturn() { CursorColumn_ = 0; }
  // Down one row, same column; scrolls at the bottom.
  void LineFeed();
  // Left one column; nothing at column 0.
  void Backspace();

  // A row as UTF-8 without its trailing blanks.
  std::string RowText(UINTN Row) const;
  // Every row as RowText plus "\n", without the blank rows at the end.
  std::string Text() const;

 private:
  void ScrollUp();

  UINTN Columns_;
  UINTN Rows_;
  std::vector<ScreenCell> Cells_;
  UINTN CursorColumn_ = 0;
  UINTN CursorRow_ = 0;
  UINT8 Attribute_;
  bool CursorVisible_ = true;
  ScreenListener *Listener_ = nullptr;
};

// True for the characters the console has a glyph for: printable ASCII,
// Latin-1, and the arrows, box drawing, block elements and geometric shapes
// that UEFI text screens draw with. OutputString skips the others and
// reports EFI_WARN_UNKNOWN_GLYPH.
bool IsKnownGlyph(CHAR16 Char);

void AppendUtf8(std::string &Text, CHAR16 Char);

}  // namespace Host

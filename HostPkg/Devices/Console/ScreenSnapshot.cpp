// The text form of a screen snapshot (ConsoleSnapshot.h).
#include <HostPkg/ConsoleSnapshot.h>

#include <cstdio>

namespace Host {

// Renders a screen as text in three parts: a header with the size and cursor, the characters of
// each row between bars with trailing spaces kept, and each row's attributes as run lengths.
std::string ScreenSnapshot(const ConsoleScreen &Screen) {
  char Line[96];
  std::snprintf(Line, sizeof(Line), "screen %zux%zu cursor %zu,%zu %s\n", static_cast<size_t>(Screen.Columns()),
                static_cast<size_t>(Screen.Rows()), static_cast<size_t>(Screen.CursorColumn()),
                static_cast<size_t>(Screen.CursorRow()), Screen.CursorVisible() ? "visible" : "hidden");
  std::string Text = Line;
  Text += "text\n";
  for (UINTN Row = 0; Row < Screen.Rows(); ++Row) {
    Text += '|';
    for (UINTN Column = 0; Column < Screen.Columns(); ++Column) {
      AppendUtf8(Text, Screen.Cell(Column, Row).Char);
    }
    Text += "|\n";
  }
  Text += "attributes\n";
  for (UINTN Row = 0; Row < Screen.Rows(); ++Row) {
    std::snprintf(Line, sizeof(Line), "%zu:", static_cast<size_t>(Row));
    Text += Line;
    UINTN Column = 0;
    while (Column < Screen.Columns()) {
      const UINT8 Attribute = Screen.Cell(Column, Row).Attribute;
      // A run stops at the row's edge, so the lengths on one line add up to the column count: 70
      // cells of 07 followed by 10 of 1F give "07*70 1F*10".
      UINTN Run = 1;
      while (Column + Run < Screen.Columns() && Screen.Cell(Column + Run, Row).Attribute == Attribute) {
        ++Run;
      }
      std::snprintf(Line, sizeof(Line), " %02X*%zu", Attribute, static_cast<size_t>(Run));
      Text += Line;
      Column += Run;
    }
    Text += '\n';
  }
  return Text;
}

}  // namespace Host

// A snapshot of the text screen for golden-screen tests: every row's text,
// every cell's attribute and the cursor, as plain text that diffs well.
//
//   screen 80x25 cursor 79,21 hidden
//   text
//   |...80 columns of row 0...|
//   ...
//   attributes
//   0: 1F*80
//   1: 1F*1 70*78 1F*1
//   ...
//
// Text rows keep their trailing blanks between the bars; an attribute row
// lists runs of equal attributes as hex byte "*" count.
#pragma once

#include <HostPkg/ConsoleScreen.h>

#include <string>

namespace Host {

std::string ScreenSnapshot(const ConsoleScreen &Screen);

}  // namespace Host

// Key streams for the text editor's in-process tests, written the way the
// headless key scripts write them: "{Ctrl-S}", "{Enter}", "{F3}" ...
#pragma once

#include <HostPkg/ConsoleKeys.h>

#include <string>
#include <vector>

namespace Debug1Test {

// Builds the key list in one pass over the script. A character outside braces becomes a key with
// no scan code, while a braced name is either Ctrl- with one letter, turned into its control
// character, or an entry of kNames, which supplies the scan code and character. Keys come out in
// script order, ready to be pushed to the console one by one.
inline std::vector<Host::ConsoleKey> EditorKeys(const std::u16string &Script) {
  struct Named {
    std::u16string Name;
    UINT16 ScanCode;
    CHAR16 Char;
  };
  static const std::vector<Named> kNames = {
      {u"Enter", SCAN_NULL, CHAR_CARRIAGE_RETURN},
      {u"Esc", SCAN_ESC, CHAR_NULL},
      {u"Backspace", SCAN_NULL, CHAR_BACKSPACE},
      {u"Up", SCAN_UP, CHAR_NULL},
      {u"Down", SCAN_DOWN, CHAR_NULL},
      {u"Left", SCAN_LEFT, CHAR_NULL},
      {u"Right", SCAN_RIGHT, CHAR_NULL},
      {u"Home", SCAN_HOME, CHAR_NULL},
      {u"End", SCAN_END, CHAR_NULL},
      {u"Insert", SCAN_INSERT, CHAR_NULL},
      {u"Delete", SCAN_DELETE, CHAR_NULL},
      {u"PgUp", SCAN_PAGE_UP, CHAR_NULL},
      {u"PgDn", SCAN_PAGE_DOWN, CHAR_NULL},
      {u"F1", SCAN_F1, CHAR_NULL},
      {u"F2", SCAN_F2, CHAR_NULL},
      {u"F3", SCAN_F3, CHAR_NULL},
      {u"F4", SCAN_F4, CHAR_NULL},
      {u"F5", SCAN_F5, CHAR_NULL},
      {u"F6", SCAN_F6, CHAR_NULL},
      {u"F7", SCAN_F7, CHAR_NULL},
      {u"F8", SCAN_F8, CHAR_NULL},
      {u"F9", SCAN_F9, CHAR_NULL},
      {u"F10", SCAN_F10, CHAR_NULL},
      {u"F11", SCAN_F11, CHAR_NULL},
      {u"F12", SCAN_F12, CHAR_NULL},
  };
  std::vector<Host::ConsoleKey> Keys;
  for (size_t Index = 0; Index < Script.size(); ++Index) {
    if (Script[Index] != u'{') {
      Keys.push_back({SCAN_NULL, Script[Index], 0});
      continue;
    }
    // Each brace opens a name and must be closed, so a script can't type a literal one. For {F3}
    // at Index 0, End is 3 and the name is the two characters from 1; Index then rests on the
    // closing brace and the loop steps past it.
    const size_t End = Script.find(u'}', Index);
    const std::u16string Name = Script.substr(Index + 1, End - Index - 1);
    Index = End;
    if (Name.size() == 6 && Name.compare(0, 5, u"Ctrl-") == 0) {
      // The letter must be upper case for the sum to give the control code: S is 0x53 - 0x41 + 1 =
      // 0x13.
      Keys.push_back(
          {SCAN_NULL, static_cast<CHAR16>(Name[5] - u'A' + 1), EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED});
      continue;
    }
    bool Found = false;
    for (const Named &Key : kNames) {
      if (Key.Name == Name) {
        Keys.push_back({Key.ScanCode, Key.Char, 0});
        Found = true;
      }
    }
    if (!Found) {
      // An unknown name fails the test but adds no key, and the rest of the script is still read.
      ADD_FAILURE() << "no key named " << std::string(Name.begin(), Name.end());
    }
  }
  return Keys;
}

}  // namespace Debug1Test

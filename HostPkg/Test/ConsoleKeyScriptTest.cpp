// The headless key-script language.
#include <HostPkg/ConsoleKeys.h>

#include <gtest/gtest.h>

#include <ostream>

namespace Host {

// Turns key scripts into lists of items and compares them with lists put together by small builder
// functions, or checks the place and the reason given when a script is refused. The printer lets
// googletest show an item in readable form when a comparison fails. It must stay in the namespace
// of the item type, where argument-dependent lookup finds it, and so stands outside the unnamed
// namespace that holds the rest.
void PrintTo(const KeyScriptItem &Item, std::ostream *Out) {
  // The special kinds are tried first and the plain key is what remains, since an item has no mark
  // that says it is a key.
  if (Item.IsPointer) {
    *Out << "{Pointer " << Item.Pointer.X << " " << Item.Pointer.Y << (Item.Pointer.Left ? " L" : "")
         << (Item.Pointer.Right ? " R" : "") << "}";
  } else if (!Item.SnapshotFile.empty()) {
    *Out << "{Snapshot \"" << Item.SnapshotFile << "\"}";
  } else if (Item.IsWait) {
    *Out << (Item.WaitOnScreen ? "{WaitScreen \"" : "{Wait \"") << Item.WaitText << "\"}";
  } else {
    *Out << "{scan " << Item.Key.ScanCode << ", char " << static_cast<unsigned>(Item.Key.UnicodeChar) << ", shift 0x"
         << std::hex << Item.Key.ShiftState << std::dec << "}";
  }
}

namespace {

using Items = std::vector<KeyScriptItem>;

// This and the next builders fill the item by position: wait flag, key, wait text, screen flag,
// snapshot file. Changing the order of those fields would break them or quietly change their
// meaning; fields left out keep their defaults.
KeyScriptItem Char(CHAR16 C, UINT32 Shift = 0) {
  return {false, {SCAN_NULL, C, Shift}, {}};
}
KeyScriptItem Scan(UINT16 S) {
  return {false, {S, CHAR_NULL, 0}, {}};
}
// Leaves the screen flag at its default, which makes this a wait on the transcript.
KeyScriptItem Wait(const char *Text) {
  return {true, {}, Text};
}
KeyScriptItem WaitScreen(const char *Text) {
  return {true, {}, Text, true, {}};
}
KeyScriptItem Snapshot(const char *File) {
  return {false, {}, {}, false, File};
}
// Sets the pointer fields by name, because they are not among the fields the other builders fill
// by position.
KeyScriptItem Pointer(INT32 X, INT32 Y, bool Left = false, bool Right = false) {
  KeyScriptItem Item;
  Item.IsPointer = true;
  Item.Pointer = {X, Y, Left, Right};
  return Item;
}

TEST(ConsoleKeyScriptTest, PointerStepsCarryMotionAndTheButtonsHeld) {
  // Names and button letters work in either case, buttons in either order, and a plus sign is
  // allowed. Both ends of the INT32 range are still accepted.
  EXPECT_EQ(ParseKeyScript("{Pointer 5 -16}{pointer +3 0 L}a{POINTER -2147483648 2147483647 rl}{Pointer 0 0 R}"),
            (Items{Pointer(5, -16), Pointer(3, 0, true), Char(u'a'), Pointer(INT32_MIN, INT32_MAX, true, true),
                   Pointer(0, 0, false, true)}));
}

TEST(ConsoleKeyScriptTest, ParsesTextKeysAndWaits) {
  struct Case {
    const char *Script;
    Items Expected;
  };
  // A doubled opening brace types one brace, while a closing brace outside a step is an ordinary
  // key. Line breaks type nothing, so only {Enter} gives a carriage return. Ctrl with a letter
  // gives its place in the alphabet in either case, so Ctrl-Z is 26, whereas Alt keeps the letter
  // as written. A quoted text ends at the quote followed by the closing brace, so it may hold both
  // characters.
  const Case kCases[] = {
      {"", {}},
      {"ls{Enter}", {Char('l'), Char('s'), Char(CHAR_CARRIAGE_RETURN)}},
      {"a\nb\r\n", {Char('a'), Char('b')}},
      {"{{x}", {Char('{'), Char('x'), Char('}')}},
      {"{Esc}{esc}{ESC}", {Scan(SCAN_ESC), Scan(SCAN_ESC), Scan(SCAN_ESC)}},
      {"{Tab}{Backspace}", {Char(CHAR_TAB), Char(CHAR_BACKSPACE)}},
      {"{Up}{Down}{Left}{Right}", {Scan(SCAN_UP), Scan(SCAN_DOWN), Scan(SCAN_LEFT), Scan(SCAN_RIGHT)}},
      {"{Home}{End}{Insert}{Delete}{PgUp}{PgDn}",
       {Scan(SCAN_HOME), Scan(SCAN_END), Scan(SCAN_INSERT), Scan(SCAN_DELETE), Scan(SCAN_PAGE_UP),
        Scan(SCAN_PAGE_DOWN)}},
      {"{F1}{F2}{F10}{F11}{F12}", {Scan(SCAN_F1), Scan(SCAN_F2), Scan(SCAN_F10), Scan(SCAN_F11), Scan(SCAN_F12)}},
      {"{Ctrl-C}{ctrl-a}{Ctrl-Z}",
       {Char(3, EFI_LEFT_CONTROL_PRESSED), Char(1, EFI_LEFT_CONTROL_PRESSED), Char(26, EFI_LEFT_CONTROL_PRESSED)}},
      {"{Alt-x}{Alt-X}{alt-\xc3\xa9}{Alt-}}",
       {Char('x', EFI_LEFT_ALT_PRESSED), Char('X', EFI_LEFT_ALT_PRESSED), Char(0xE9, EFI_LEFT_ALT_PRESSED),
        Char('}', EFI_LEFT_ALT_PRESSED)}},
      {"{Wait \"Shell>\"}ls", {Wait("Shell>"), Char('l'), Char('s')}},
      {"{wait  \"a}b\"c\"}", {Wait("a}b\"c")}},
      {"{WaitScreen \"Boot Mode\"}{Enter}", {WaitScreen("Boot Mode"), Char(CHAR_CARRIAGE_RETURN)}},
      {"{waitscreen \"x\"}{Wait \"y\"}", {WaitScreen("x"), Wait("y")}},
      {"{Snapshot \"out/a.screen\"}q", {Snapshot("out/a.screen"), Char('q')}},
      {"\xc3\xa9\xe2\x94\x80\t", {Char(0xE9), Char(0x2500), Char(CHAR_TAB)}},
  };
  for (const Case &Entry : kCases) {
    EXPECT_EQ(ParseKeyScript(Entry.Script), Entry.Expected) << "script " << testing::PrintToString(Entry.Script);
  }
}

TEST(ConsoleKeyScriptTest, RejectsMistakesWithTheirPlace) {
  struct Case {
    const char *Script;
    // Only the start of the message; the pointer cases stop at "takes" and leave the rest of the
    // wording open.
    const char *Message;
  };
  // Errors point at the opening brace of the step. Columns count characters, not bytes: the two
  // bytes before {Alt-xy} are one character, so the step is at column 2. 2147483648 is refused as
  // one more than INT32 can hold.
  const Case kCases[] = {
      {"{Foo}", "line 1, column 1: unknown key {Foo}"},
      {"ab\n  {Up", "line 2, column 3: \"{\" without \"}\""},
      {"x{\n}", "line 1, column 2: \"{\" without \"}\""},
      {"{Ctrl-1}", "line 1, column 1: unknown key {Ctrl-1}"},
      {"\xc3\xa9{Alt-xy}", "line 1, column 2: unknown key {Alt-xy}"},
      {"{Wait \"x}", "line 1, column 1: {Wait \"...\"} has no closing \"}"},
      {"{Wait \"a\nb\"}", "line 1, column 1: {Wait \"...\"} has no closing \"}"},
      {"{Wait \"\"}", "line 1, column 1: {Wait \"\"} waits for nothing"},
      {"{Wait}", "line 1, column 1: unknown key {Wait}"},
      {"{WaitScreen \"\"}", "line 1, column 1: {WaitScreen \"\"} waits for nothing"},
      {"{Snapshot \"\"}", "line 1, column 1: {Snapshot \"\"} names no file"},
      {"{Snapshot \"x}", "line 1, column 1: {Snapshot \"...\"} has no closing \"}"},
      {"{WaitScreen}", "line 1, column 1: unknown key {WaitScreen}"},
      {"a\n\xff", "line 2, column 1: the script is not UTF-8"},
      {"\xf0\x9f\x98\x80", "line 1, column 1: characters beyond U+FFFF cannot be typed"},
      {"x{Pointer 1}", "line 1, column 2: {Pointer DX DY [L|R|LR]} takes"},
      {"{Pointer 1 2 M}", "line 1, column 1: {Pointer DX DY [L|R|LR]} takes"},
      {"{Pointer 1 2.5}", "line 1, column 1: {Pointer DX DY [L|R|LR]} takes"},
      {"{Pointer 2147483648 0}", "line 1, column 1: {Pointer DX DY [L|R|LR]} takes"},
      {"{Pointer + 0}", "line 1, column 1: {Pointer DX DY [L|R|LR]} takes"},
      {"{Pointer 1 2 L R}", "line 1, column 1: {Pointer DX DY [L|R|LR]} takes"},
  };
  for (const Case &Entry : kCases) {
    try {
      ParseKeyScript(Entry.Script);
      // Reached only if the parser threw nothing, which would otherwise pass unnoticed.
      ADD_FAILURE() << "accepted " << testing::PrintToString(Entry.Script);
    } catch (const KeyScriptError &Error) {
      // Cuts the message to the expected length before comparing. A message that is too short
      // comes back whole from substr and fails the comparison.
      EXPECT_EQ(std::string(Error.what()).substr(0, std::string(Entry.Message).size()), Entry.Message)
          << "script " << testing::PrintToString(Entry.Script) << ": " << Error.what();
    }
  }
}

}  // namespace
}  // namespace Host

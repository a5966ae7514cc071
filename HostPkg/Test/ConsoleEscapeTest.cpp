// Terminal bytes to keys: the forms xterm and the linux console send.
#include <HostPkg/ConsoleKeys.h>

#include <gtest/gtest.h>

#include <ostream>

namespace Host {

// Feeds terminal byte strings to EscapeDecoder and compares the keys and mouse reports that come
// out. Feed appends what is complete and holds back an unfinished sequence; Resolve, called once
// no more bytes are coming, turns the held bytes into keys or drops them. Most inputs go in both
// whole and one byte per call, since a read from a terminal may end in the middle of a sequence.
// PrintTo sits in the namespace of ConsoleKey because GoogleTest finds it by the argument's type,
// and it makes failed comparisons readable.
void PrintTo(const ConsoleKey &Key, std::ostream *Out) {
  *Out << "{scan " << Key.ScanCode << ", char " << static_cast<unsigned>(Key.UnicodeChar) << ", shift 0x" << std::hex
       << Key.ShiftState << std::dec << "}";
}

namespace {

using Keys = std::vector<ConsoleKey>;

// Expected keys name the left-hand modifiers, as the bytes of a terminal do not tell the two sides
// apart.
constexpr UINT32 kCtrl = EFI_LEFT_CONTROL_PRESSED;
constexpr UINT32 kAlt = EFI_LEFT_ALT_PRESSED;
constexpr UINT32 kShift = EFI_LEFT_SHIFT_PRESSED;

// A character key leaves the scan code at SCAN_NULL, and Scan below does the reverse, so an
// expected key says just one of the two.
ConsoleKey Char(CHAR16 C, UINT32 Shift = 0) {
  return {SCAN_NULL, C, Shift};
}
ConsoleKey Scan(UINT16 S, UINT32 Shift = 0) {
  return {S, CHAR_NULL, Shift};
}

// In the xterm forms the number after the semicolon is 1 plus the modifier bits: 1 for Shift, 2
// for Alt, 4 for Ctrl. So ";5" is Ctrl, and ";6" gives 5 = 4 + 1, Ctrl with Shift. Bytes is a
// std::string so that a row can hold a zero byte when its length is given.
struct Case {
  std::string Bytes;
  Keys Expected;
};

// Every case ends complete, so it must decode the same whether the bytes
// come in one read or one byte per read.
const Case kCases[] = {
    {"a", {Char('a')}},
    {"Z9 ~", {Char('Z'), Char('9'), Char(' '), Char('~')}},
    {"\r", {Char(CHAR_CARRIAGE_RETURN)}},
    {"\n", {Char(CHAR_CARRIAGE_RETURN)}},
    {"\x7f", {Char(CHAR_BACKSPACE)}},
    {"\x08", {Char(CHAR_BACKSPACE)}},
    {"\t", {Char(CHAR_TAB)}},
    {"\x01", {Char(1, kCtrl)}},
    {"\x03", {Char(3, kCtrl)}},
    {"\x13", {Char(0x13, kCtrl)}},
    {"\x1a", {Char(26, kCtrl)}},
    {"\x1c", {Char(0x1C, kCtrl)}},
    {std::string("\0a", 2), {Char('a')}},  // Ctrl-@ is no key
    {"\x1b[A", {Scan(SCAN_UP)}},
    {"\x1b[B", {Scan(SCAN_DOWN)}},
    {"\x1b[C", {Scan(SCAN_RIGHT)}},
    {"\x1b[D", {Scan(SCAN_LEFT)}},
    {"\x1bOA", {Scan(SCAN_UP)}},
    {"\x1bOD", {Scan(SCAN_LEFT)}},
    {"\x1b[H", {Scan(SCAN_HOME)}},
    {"\x1b[F", {Scan(SCAN_END)}},
    {"\x1bOH", {Scan(SCAN_HOME)}},
    {"\x1bOF", {Scan(SCAN_END)}},
    {"\x1b[1~", {Scan(SCAN_HOME)}},
    {"\x1b[4~", {Scan(SCAN_END)}},
    {"\x1b[7~", {Scan(SCAN_HOME)}},
    {"\x1b[8~", {Scan(SCAN_END)}},
    {"\x1b[2~", {Scan(SCAN_INSERT)}},
    {"\x1b[3~", {Scan(SCAN_DELETE)}},
    {"\x1b[5~", {Scan(SCAN_PAGE_UP)}},
    {"\x1b[6~", {Scan(SCAN_PAGE_DOWN)}},
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", {Scan(SCAN_F1), Scan(SCAN_F2), Scan(SCAN_F3), Scan(SCAN_F4)}},
    {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {Scan(SCAN_F1), Scan(SCAN_F2), Scan(SCAN_F3), Scan(SCAN_F4)}},
    {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~", {Scan(SCAN_F5), Scan(SCAN_F6), Scan(SCAN_F7), Scan(SCAN_F8)}},
    {"\x1b[20~\x1b[21~\x1b[23~\x1b[24~", {Scan(SCAN_F9), Scan(SCAN_F10), Scan(SCAN_F11), Scan(SCAN_F12)}},
    {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {Scan(SCAN_F1), Scan(SCAN_F2), Scan(SCAN_F3), Scan(SCAN_F4), Scan(SCAN_F5)}},
    {"\x1b[1;5A", {Scan(SCAN_UP, kCtrl)}},
    {"\x1b[1;2D", {Scan(SCAN_LEFT, kShift)}},
    {"\x1b[3;3~", {Scan(SCAN_DELETE, kAlt)}},
    {"\x1b[1;5P", {Scan(SCAN_F1, kCtrl)}},
    {"\x1b[15;6~", {Scan(SCAN_F5, kCtrl | kShift)}},
    {"\x1bx", {Char('x', kAlt)}},
    {"\x1bX", {Char('X', kAlt)}},
    {"\x1b\x7f", {Char(CHAR_BACKSPACE, kAlt)}},
    {"\x1b\x03", {Char(3, kCtrl | kAlt)}},
    {"\x1b\xc3\xa9", {Char(0xE9, kAlt)}},
    {"\x1b\x1b[A", {Scan(SCAN_ESC), Scan(SCAN_UP)}},
    {"\xc3\xa9", {Char(0xE9)}},
    {"\xe2\x94\x80", {Char(0x2500)}},
    {"\xf0\x9f\x98\x80x", {Char('x')}},  // beyond UCS-2: dropped
    {"\xff"
     "a",
     {Char('a')}},                   // not UTF-8
    {"\xc3(", {Char('(')}},          // broken sequence: the lead byte goes
    {"\xed\xa0\x80z", {Char('z')}},  // a surrogate is no character
    {"\x1b[99~a", {Char('a')}},      // unknown, dropped whole
    {"\x1b[?1ha", {Char('a')}},
    {"\x1b[1;2;3Aa", {Char('a')}},
    {"\x1bOza", {Char('a')}},
    {"\x1b[[Za", {Char('a')}},
    {"ab\x1b[Ac", {Char('a'), Char('b'), Scan(SCAN_UP), Char('c')}},
};

// Ends with Resolve, so bytes wrongly held back would turn up as extra keys or as missing ones.
Keys DecodeWhole(const std::string &Bytes) {
  EscapeDecoder Decoder;
  Keys Out;
  Decoder.Feed(Bytes, Out);
  Decoder.Resolve(Out);
  return Out;
}

Keys DecodeBytewise(const std::string &Bytes) {
  EscapeDecoder Decoder;
  Keys Out;
  for (char Byte : Bytes) {
    // The view covers the loop variable and is good for this one call, so an unfinished sequence
    // has to survive in the decoder's own storage.
    Decoder.Feed(std::string_view(&Byte, 1), Out);
  }
  Decoder.Resolve(Out);
  return Out;
}

TEST(ConsoleEscapeTest, DecodesEveryKnownFormInOneReadAndBytewise) {
  for (const Case &Entry : kCases) {
    EXPECT_EQ(DecodeWhole(Entry.Bytes), Entry.Expected) << "bytes " << testing::PrintToString(Entry.Bytes);
    EXPECT_EQ(DecodeBytewise(Entry.Bytes), Entry.Expected)
        << "bytes (one per read) " << testing::PrintToString(Entry.Bytes);
  }
}

// Mouse reports in both forms, each fed whole and byte by byte: the cells
// and buttons they give, the keys around them, and the malformed ones,
// dropped without leaking bytes as text.
TEST(ConsoleEscapeTest, MouseReportsInBothForms) {
  // A report gives column, row, then whether the left and the right button are down. In the button
  // number 0 is left, 2 right and 3 none, with 32 added for motion: 35 = 32 + 3 is a move with
  // nothing held, 32 a move with the left button down. In the "<" form a final 'M' is a press or
  // motion and 'm' a release.
  struct MouseCase {
    std::string Bytes;
    std::vector<TerminalMouse> Mouse;
    Keys Expected;
  };
  // This form sends three raw bytes, each with 32 added. Column 200 becomes byte 232, which must
  // be taken as a number and not as the start of a UTF-8 character. Its release is button 3, which
  // does not say which button went up, and a cell of 0 is the byte 32.
  auto X10 = [](unsigned Button, unsigned Column, unsigned Row) {
    return std::string("\x1b[M") + static_cast<char>(Button + 32) + static_cast<char>(Column + 32) +
           static_cast<char>(Row + 32);
  };
  const std::vector<MouseCase> Cases = {
      {"\x1b[<0;10;5M", {{10, 5, true, false}}, {}},
      {"\x1b[<0;10;5M\x1b[<32;11;6M\x1b[<0;11;6m",
       {{10, 5, true, false}, {11, 6, true, false}, {11, 6, false, false}},
       {}},
      {"\x1b[<2;1;1Mx\x1b[<2;1;1m", {{1, 1, false, true}, {1, 1, false, false}}, {Char('x')}},
      {"\x1b[<35;80;25M", {{80, 25, false, false}}, {}},       // motion, no button
      {"\x1b[<64;3;3M\x1b[<65;3;3M", {}, {}},                  // the wheel: no report
      {"\x1b[<0;99999999;7M", {{10000, 7, true, false}}, {}},  // kept at the largest number
      {X10(0, 3, 4) + X10(3, 3, 4), {{3, 4, true, false}, {3, 4, false, false}}, {}},
      {X10(2, 200, 1) + "z", {{200, 1, false, true}}, {Char('z')}},
      {X10(32, 5, 5) + X10(35, 6, 5), {{5, 5, true, false}, {6, 5, false, false}}, {}},  // motion, held and not
      // Malformed: a cell 0, a missing or extra number, a colon, an empty
      // number, another final byte, a button byte below 32.
      {"\x1b[<0;0;5Ma", {}, {Char('a')}},
      {"\x1b[<0;5Ma", {}, {Char('a')}},
      {"\x1b[<0;1;2;3Ma", {}, {Char('a')}},
      {"\x1b[<0;1:2Ma", {}, {Char('a')}},
      {"\x1b[<0;;2Ma", {}, {Char('a')}},
      {"\x1b[<0;1;2Xa", {}, {Char('a')}},
      {std::string("\x1b[M\x01!!a"), {}, {Char('a')}},
      {X10(0, 0, 4) + "a", {}, {Char('a')}},
  };
  for (const MouseCase &Entry : Cases) {
    for (bool Bytewise : {false, true}) {
      // A new decoder for each pass, so bytes left over from one feeding cannot reach the next.
      EscapeDecoder Decoder;
      Keys Out;
      std::vector<TerminalMouse> Mouse;
      if (Bytewise) {
        for (char Byte : Entry.Bytes) {
          Decoder.Feed(std::string_view(&Byte, 1), Out, &Mouse);
        }
      } else {
        Decoder.Feed(Entry.Bytes, Out, &Mouse);
      }
      Decoder.Resolve(Out);
      EXPECT_EQ(Mouse, Entry.Mouse) << "bytes " << testing::PrintToString(Entry.Bytes)
                                    << (Bytewise ? " one per read" : "");
      EXPECT_EQ(Out, Entry.Expected) << "bytes " << testing::PrintToString(Entry.Bytes)
                                     << (Bytewise ? " one per read" : "");
    }
  }
}

// An unfinished X10 report at the end of input leaks nothing.
TEST(ConsoleEscapeTest, UnfinishedMouseReportIsDropped) {
  EscapeDecoder Decoder;
  Keys Out;
  std::vector<TerminalMouse> Mouse;
  // The space is button 0 and '!' is column 1; the row byte is still due when the input ends.
  Decoder.Feed("\x1b[M !", Out, &Mouse);
  Decoder.Resolve(Out);
  EXPECT_TRUE(Out.empty());
  EXPECT_TRUE(Mouse.empty());
}

TEST(ConsoleEscapeTest, EscapeWaitsUntilResolvedThenIsEscOrAlt) {
  // Each input could still go on, so it gives nothing until Resolve. An Esc followed by '[' or 'O'
  // may open a sequence or be Alt with that key, and Resolve settles on Alt. With more bytes after
  // that, as in "\x1b[1;", no single key fits and the whole is dropped. In the last row the Esc
  // survives as a key of its own while the partial character goes.
  struct Pending {
    const char *Bytes;
    Keys AfterResolve;
  };
  const Pending kPending[] = {
      {"\x1b", {Scan(SCAN_ESC)}},
      {"\x1b[", {Char('[', kAlt)}},
      {"\x1bO", {Char('O', kAlt)}},
      {"\x1b[1;", {}},  // a sequence cut short is dropped
      {"\x1b[[", {}},
      {"\xe2\x94", {}},  // so is a character cut short
      {"\x1b\xe2\x94", {Scan(SCAN_ESC)}},
  };
  for (const Pending &Entry : kPending) {
    EscapeDecoder Decoder;
    Keys Out;
    Decoder.Feed(Entry.Bytes, Out);
    EXPECT_TRUE(Out.empty()) << testing::PrintToString(std::string(Entry.Bytes));
    // Pending tells the caller that bytes are being held, and Resolve must clear it even when it
    // yields no key.
    EXPECT_TRUE(Decoder.Pending());
    Decoder.Resolve(Out);
    EXPECT_EQ(Out, Entry.AfterResolve) << testing::PrintToString(std::string(Entry.Bytes));
    EXPECT_FALSE(Decoder.Pending());
  }
}

TEST(ConsoleEscapeTest, SequenceCompletedByALaterReadIsOneKey) {
  EscapeDecoder Decoder;
  Keys Out;
  // The 'x' is complete and comes out at once, while the Esc behind it waits for the next read.
  Decoder.Feed("x\x1b", Out);
  EXPECT_EQ(Out, Keys{Char('x')});
  Decoder.Feed("[1", Out);
  Decoder.Feed(";5", Out);
  // The final byte ends ESC [ 1 ; 5 C, Ctrl with the right arrow. The key appears without Resolve,
  // and nothing stays pending.
  Decoder.Feed("C", Out);
  EXPECT_EQ(Out, (Keys{Char('x'), Scan(SCAN_RIGHT, kCtrl)}));
  EXPECT_FALSE(Decoder.Pending());
}

}  // namespace
}  // namespace Host

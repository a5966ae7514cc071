// The format language, run through every entry form of the engine: UCS-2
// and 8-bit formats and outputs, count-only mode and cut buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <Uefi.h>
#include <Library/PrintLib.h>

#include "../PrintLibInternal.h"

namespace {

// How a row is run. The V forms are reached through the variadic shim
// below, so rows pass exactly the argument types the format reads.
enum class Entry { UnicodeVSPrint, AsciiVSPrint, SPrintLength, Engine };

// Opens one argument list per run and lets exactly one entry form consume it. Flags reaches the
// engine directly in the Engine form alone, since the other three set their own, and SPrintLength
// gets neither Buffer nor Size.
UINTN Dispatch(Entry Form, void *Buffer, UINTN Size, UINTN Flags, const void *Format, ...) {
  va_list Marker;
  va_start(Marker, Format);
  UINTN Result = 0;
  switch (Form) {
    case Entry::UnicodeVSPrint:
      Result = UnicodeVSPrint((CHAR16 *)Buffer, Size, (const CHAR16 *)Format, Marker);
      break;
    case Entry::AsciiVSPrint:
      Result = AsciiVSPrint((CHAR8 *)Buffer, Size, (const CHAR8 *)Format, Marker);
      break;
    case Entry::SPrintLength:
      Result = SPrintLength((const CHAR16 *)Format, Marker);
      break;
    case Entry::Engine:
      Result = InternalPrintEngine((CHAR8 *)Buffer, Size, Flags, (const CHAR8 *)Format, Marker);
      break;
  }
  va_end(Marker);
  return Result;
}

using Call = std::function<UINTN(Entry, void *, UINTN, UINTN, const void *)>;

// Captures the arguments by value, so a row can be run again and again, each run building a fresh
// variadic list. Pointers are copied as pointers: what they point to must live as long as the
// table, as string literals and the namespace-level constants here do.
template <typename... T>
Call With(T... Values) {
  return [=](Entry Form, void *Buffer, UINTN Size, UINTN Flags, const void *Format) {
    return Dispatch(Form, Buffer, Size, Flags, Format, Values...);
  };
}

// The bytes 0x0D, 0x00 and 0x03 make a lost leading zero visible in the %g rows.
const EFI_GUID kGlobalVariableGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
// Month, day, hour and minute have one digit each, so the %t rows show the padding to two; the 59
// seconds must not appear in the text.
const EFI_TIME kTime = {2024, 2, 9, 7, 5, 59, 0, 0, 0, 0, 0};

// Both texts are held as 8-bit strings and widened where a form needs UCS-2, so one row serves
// every combination of widths.
struct Row {
  const char *Format;
  const char *Expected;
  Call Arguments;
};

// Built on the first call and then shared by the tests that walk all rows. A row's arguments must
// follow the order in which the format reads them: in "%*.*s|" the width 5 comes first, then the
// precision 2, then the string, which gives three blanks, "ab" and the bar.
const std::vector<Row> &Rows() {
  static const std::vector<Row> Table = {
      // Plain text and line ends.
      {"plain", "plain", With()},
      {"a\nb", "a\r\nb", With()},
      {"a\n\rb", "a\r\nb", With()},
      {"a\r\nb", "a\r\nb", With()},
      {"a\rb", "a\rb", With()},
      {"a\n\n", "a\r\n\r\n", With()},
      {"%\n|", "\r\n|", With()},
      {"%\r\n|", "\r\n|", With()},
      {"%\r|", "\r|", With()},
      // Copied characters and the end of the format inside a directive.
      {"%q", "q", With()},
      {"%%", "%", With()},
      {"%3%", "  %", With()},
      {"100%", "100", With()},
      {"ab%5", "ab     ", With()},
      {"ab%-", "ab", With()},
      // %d
      {"%d", "0", With(0)},
      {"%d", "-42", With(-42)},
      {"%d", "-2147483648", With(INT32(-2147483647 - 1))},
      {"%5d", "   42", With(42)},
      {"%-5d|", "42   |", With(42)},
      {"%05d", "-0042", With(-42)},
      {"%05d", "00042", With(42)},
      {"%+d", "+7", With(7)},
      {"%+d", "-7", With(-7)},
      {"% d", " 7", With(7)},
      {"%+ d", "+7", With(7)},
      {"% d", "-7", With(-7)},
      {"%+05d", "+0007", With(7)},
      {"%5.3d", " -007", With(-7)},
      {"%-6.3d|", "007   |", With(7)},
      {"%.0d", "", With(0)},
      {"%5.0d|", "     |", With(0)},
      {"%.0d", "5", With(5)},
      {"%2d", "12345", With(12345)},
      {"%ld", "-9223372036854775808", With(INT64(-9223372036854775807LL - 1))},
      {"%Ld", "1234567890123", With(INT64(1234567890123LL))},
      {"%,d", "1,234,567", With(1234567)},
      {"%,d", "123", With(123)},
      {"%,d", "1,000", With(1000)},
      {"%,d", "-1,234", With(-1234)},
      {"%,d", "0", With(0)},
      {"%010,d", "     1,234", With(1234)},
      {"%,.5d", "12", With(12)},
      {"%,.0d", "0", With(0)},
      {"%-8,d|", "12,345  |", With(12345)},
      {"%,ld", "9,223,372,036,854,775,807", With(INT64(9223372036854775807LL))},
      // %u
      {"%u", "4294967295", With(UINT32(4294967295u))},
      {"%u", "4294967295", With(-1)},
      {"%+u", "5", With(5u)},
      {"% u", " 5", With(5u)},
      {"%lu", "18446744073709551615", With(UINT64(~0ULL))},
      {"%,u", "4,294,967,295", With(UINT32(4294967295u))},
      // %x and %X
      {"%x", "FF", With(255u)},
      {"%x", "0", With(0u)},
      {"%8x", "      FF", With(255u)},
      {"%08x", "000000FF", With(255u)},
      {"%04x", "000A", With(10u)},
      {"%.4x", "000A", With(10u)},
      {"%-8x|", "FF      |", With(255u)},
      {"%x", "FFFFFFFF", With(-1)},
      {"%lx", "123456789ABCDEF0", With(UINT64(0x123456789ABCDEF0ULL))},
      {"%x", "9ABCDEF0", With(UINT64(0x123456789ABCDEF0ULL))},
      {"%,x", "12345", With(0x12345u)},
      {"%+x", "+FF", With(255u)},
      {"% x", " FF", With(255u)},
      {"%X", "FF", With(255u)},
      {"%8X", "000000FF", With(255u)},
      {"%-8X|", "FF      |", With(255u)},
      {"%8.2X", "      FF", With(255u)},
      {"%016LX", "0000000000000ABC", With(UINT64(0xABC))},
      {"%.0X", "", With(0u)},
      // %p
      {"%p", "1234ABCD", With((void *)(UINTN)0x1234ABCD)},
      {"%16p", "000000001234ABCD", With((void *)(UINTN)0x1234ABCD)},
      {"%+ p", "1234ABCD", With((void *)(UINTN)0x1234ABCD)},
      {"%-12p|", "1234ABCD    |", With((void *)(UINTN)0x1234ABCD)},
      // '*' takes widths and precisions from the arguments.
      {"%*d", "   7", With(UINTN(4), 7)},
      {"%-*d|", "7   |", With(UINTN(4), 7)},
      {"%.*d", "007", With(UINTN(3), 7)},
      {"%*.*s|", "   ab|", With(UINTN(5), UINTN(2), u"abc")},
      // %s, %S and %a
      {"%s", "abc", With(u"abc")},
      {"%S", "abc", With(u"abc")},
      {"%s", "<null string>", With((const CHAR16 *)nullptr)},
      {"%.3s", "<nu", With((const CHAR16 *)nullptr)},
      {"%.3s", "abc", With(u"abcde")},
      {"%.5s", "  abc", With(u"abc")},
      {"%2s", "abcde", With(u"abcde")},
      {"%6s|", "   abc|", With(u"abc")},
      {"%-6s|", "abc   |", With(u"abc")},
      {"%6.2s|", "    ab|", With(u"abc")},
      {"%.0s|", "|", With(u"abc")},
      {"%06s", "   abc", With(u"abc")},
      {"%s", "", With(u"")},
      {"%3s|", "   |", With(u"")},
      {"%a", "abc", With("abc")},
      {"%a", "<null string>", With((const CHAR8 *)nullptr)},
      {"%-4a|", "ab  |", With("ab")},
      {"%.1a", "a", With("ab")},
      // %c
      {"%c", "A", With(UINTN('A'))},
      {"%c", " ", With(UINTN(0))},
      {"%3c", "  A", With(UINTN('A'))},
      {"%-3c|", "A  |", With(UINTN('A'))},
      {"%c", "B", With(UINTN(0x10042))},
      // %g
      {"%g", "8BE4DF61-93CA-11D2-AA0D-00E098032B8C", With(&kGlobalVariableGuid)},
      {"%g", "<null guid>", With((const EFI_GUID *)nullptr)},
      {"%38g|", "  8BE4DF61-93CA-11D2-AA0D-00E098032B8C|", With(&kGlobalVariableGuid)},
      {"%.8g", "8BE4DF61", With(&kGlobalVariableGuid)},
      // %t
      {"%t", "02/09/2024  07:05", With(&kTime)},
      {"%t", "<null time>", With((const EFI_TIME *)nullptr)},
      {"%-18t|", "02/09/2024  07:05 |", With(&kTime)},
      // %r: a known text, an unknown value, with width.
      {"%r", "Invalid Parameter", With(RETURN_STATUS(EFI_INVALID_PARAMETER))},
      {"%r", "00000006", With(RETURN_STATUS(6))},
      {"%-10r|", "Success   |", With(RETURN_STATUS(EFI_SUCCESS))},
      {"%10r", "  00000006", With(RETURN_STATUS(6))},
      // A line of several conversions.
      {"%a=%d, %s %r\n", "n=-1, x Not Found\r\n", With("n", -1, u"x", RETURN_STATUS(EFI_NOT_FOUND))},
  };
  return Table;
}

// The step through UINT8 keeps a byte above 0x7F from being sign-extended where char is signed:
// 0xE9 becomes 0x00E9, not 0xFFE9.
std::u16string Wide(const char *Text) {
  std::u16string Result;
  for (; *Text != 0; Text++) {
    Result.push_back((CHAR16)(UINT8)*Text);
  }
  return Result;
}

// Keeps the low byte of each character, which loses nothing for the row texts, as they are all
// 8-bit.
std::string Narrow(const std::u16string &Text) {
  std::string Result;
  for (CHAR16 Character : Text) {
    Result.push_back((char)Character);
  }
  return Result;
}

// More characters than the longest expected row text and its terminator need, so a run with this
// room is not cut. It also fixes the size of the buffers in Format, so no test may ask for more
// room than this.
constexpr UINTN kRoom = 128;

// Output of one row through one entry form, with the characters of room
// given; checks the sentinel after the room is untouched.
struct Produced {
  // What the entry form returned, kept apart from Text so that a wrong count shows even when the
  // text is right.
  UINTN Returned;
  // Read back up to the terminator; stays empty in count-only mode.
  std::u16string Text;
};

// Runs the row on a buffer larger than the room it announces, then reads the text back and checks
// what lies beyond. Room must be at most kRoom, and at least 1 when the form prints, because a
// terminator is expected inside it.
Produced Format(const Row &Case, Entry Form, UINTN Flags, UINTN Room) {
  bool FormatUnicode = Form == Entry::UnicodeVSPrint || Form == Entry::SPrintLength ||
                       (Form == Entry::Engine && (Flags & FORMAT_UNICODE) != 0);
  // SPrintLength counts as 8-bit output here, which merely picks the buffer to inspect, since
  // Dispatch does not pass it one.
  bool OutputUnicode = Form == Entry::UnicodeVSPrint || (Form == Entry::Engine && (Flags & OUTPUT_UNICODE) != 0);
  std::u16string WideFormat = Wide(Case.Format);
  const void *Format = FormatUnicode ? (const void *)WideFormat.c_str() : (const void *)Case.Format;

  // Both buffers are filled with a nonzero sentinel, so neither a missing terminator nor a stray
  // write can hide behind zeros that were there before.
  std::vector<CHAR16> WideOut(kRoom + 4, 0xA5A5);
  std::vector<CHAR8> NarrowOut(kRoom + 4, (CHAR8)0xA5);
  void *Buffer = OutputUnicode ? (void *)WideOut.data() : (void *)NarrowOut.data();
  // UnicodeVSPrint takes bytes and halves them, while the engine counts characters even for UCS-2
  // output, so only the former needs the room doubled.
  UINTN Size = Form == Entry::UnicodeVSPrint ? Room * sizeof(CHAR16) : Room;
  // The call under test happens inside this initializer, so the converted format and the filled
  // buffers have to be ready before it.
  Produced Result{Case.Arguments(Form, Buffer, Size, Flags, Format), u""};
  // Reads either buffer as CHAR16. The cast through UINT8 makes the narrow sentinel compare as
  // 0xA5 rather than as a sign-extended value.
  auto at = [&](UINTN Index) { return OutputUnicode ? WideOut[Index] : (CHAR16)(UINT8)NarrowOut[Index]; };
  // Count-only mode writes nothing at all; printing nothing past the room.
  bool CountOnly = Form == Entry::SPrintLength || (Flags & COUNT_ONLY_NO_PRINT) != 0;
  // Where the sentinel check starts: it stays 0 in count-only mode, so the whole buffer must be
  // untouched.
  UINTN Index = 0;
  if (!CountOnly) {
    // Bounded by Room as well as by the terminator, so output without a terminator ends the loop
    // and is reported below instead of running on into the sentinels.
    for (; Index < Room && at(Index) != 0; Index++) {
      Result.Text.push_back(at(Index));
    }
    EXPECT_LT(Index, Room) << "no terminator: " << Case.Format << " room " << Room;
    // Whatever the engine leaves between the terminator and the end of the room is its own affair;
    // with a room of 5 the check covers index 5 to the last one.
    Index = Room;
  }
  for (; Index < kRoom + 4; Index++) {
    EXPECT_EQ(at(Index), OutputUnicode ? 0xA5A5 : 0xA5) << "written outside: " << Case.Format << " room " << Room;
  }
  return Result;
}

TEST(PrintEngine, EveryConversionAndFlagInEachFormatAndOutputWidth) {
  struct Form {
    Entry Which;
    UINTN Flags;
  };
  // The four forms cover all pairings of widths: UCS-2 to UCS-2, 8-bit to 8-bit, UCS-2 format to
  // 8-bit output, and 8-bit format to UCS-2 output. The V forms carry 0 because Dispatch does not
  // hand them flags.
  const Form Forms[] = {
      {Entry::UnicodeVSPrint, 0},
      {Entry::AsciiVSPrint, 0},
      {Entry::Engine, FORMAT_UNICODE},
      {Entry::Engine, OUTPUT_UNICODE},
  };
  for (const Row &Case : Rows()) {
    std::u16string Expected = Wide(Case.Expected);
    for (const Form &Each : Forms) {
      Produced Result = Format(Case, Each.Which, Each.Flags, kRoom);
      EXPECT_EQ(Narrow(Result.Text), Case.Expected)
          << Case.Format << " form " << (int)Each.Which << " flags " << Each.Flags;
      // The returned count leaves out the terminator, so it equals the length of the expected text
      // in either output width.
      EXPECT_EQ(Result.Returned, Expected.size()) << Case.Format;
    }
  }
}

TEST(PrintEngine, CountOnlyModeCountsWhatPrintingProducesOnEveryRow) {
  for (const Row &Case : Rows()) {
    // One byte of the expected text stands for one output character, so strlen gives the count for
    // UCS-2 output too.
    UINTN Length = std::strlen(Case.Expected);
    // A room of 0 is allowed here because Format looks for no terminator when counting.
    EXPECT_EQ(Format(Case, Entry::SPrintLength, 0, 0).Returned, Length) << Case.Format;
    // Count-only needs no buffer, ignores the size and reads either format.
    EXPECT_EQ(Format(Case, Entry::Engine, COUNT_ONLY_NO_PRINT, 0).Returned, Length) << Case.Format;
    // The size of 3 is smaller than most expected texts, so a count limited by the size would come
    // out short.
    EXPECT_EQ(Format(Case, Entry::Engine, COUNT_ONLY_NO_PRINT | FORMAT_UNICODE | OUTPUT_UNICODE, 3).Returned, Length)
        << Case.Format;
  }
}

TEST(PrintEngine, ACutBufferKeepsThePrefixAndAlwaysTerminates) {
  for (const Row &Case : Rows()) {
    std::u16string Expected = Wide(Case.Expected);
    // Runs from the smallest room that can hold a terminator to the first that holds the whole
    // text. For "-42" the rooms 1 to 4 must give "", "-", "-4" and "-42".
    for (UINTN Room = 1; Room <= Expected.size() + 1; Room++) {
      std::u16string Prefix = Expected.substr(0, Room - 1);
      for (Entry Form : {Entry::UnicodeVSPrint, Entry::AsciiVSPrint}) {
        Produced Result = Format(Case, Form, 0, Room);
        EXPECT_EQ(Result.Text, Prefix) << Case.Format << " room " << Room;
        // A cut print returns the characters written, not the length it would have needed; that
        // length comes from the count-only forms.
        EXPECT_EQ(Result.Returned, Prefix.size()) << Case.Format << " room " << Room;
      }
    }
  }
}

// Width and precision digits beyond UINTN saturate at the widest field any
// buffer could hold (UCS-2 characters and a terminator in the address
// space) instead of wrapping into a small one; counting stops at MAX_UINTN
// instead of wrapping.
TEST(PrintEngine, HugeFieldsSaturateInsteadOfWrapping) {
  // With a 64-bit UINTN this is 2^63 - 2. Two such fields add up to 2^64 - 4 and still fit, so it
  // takes a third to push the count past MAX_UINTN, which is why the last cases repeat the field
  // three times.
  constexpr UINTN kWidest = MAX_UINTN / sizeof(CHAR16) - 1;
  constexpr UINTN kRoomHere = 16;
  // A room of 16 leaves 15 characters beside the terminator, and a saturated field fills them all
  // with padding before its value is reached.
  const std::string Blanks(kRoomHere - 1, ' ');
  const std::string Zeros(kRoomHere - 1, '0');
  struct Case {
    const char *Format;
    std::string Printed;  // the text in a buffer of kRoomHere characters
    Call Arguments;
    // The count-only result, which is independent of the small room used for printing.
    UINTN Counted;
  };
  // The left-justified case prints "42" and 13 blanks, and its bar, though cut from the buffer,
  // still adds one to the count. With -5 and zero fill the sign comes first, so 14 zeros follow
  // it. A precision wider than the value pads numbers with zeros but strings with blanks.
  const Case Cases[] = {
      // 2^64 + 3 would wrap to a width of 3.
      {"%18446744073709551619d", Blanks, With(42), kWidest},
      {"%-18446744073709551619d|", "42" + std::string(kRoomHere - 3, ' '), With(42), kWidest + 1},
      {"%.18446744073709551618d", Zeros, With(42), kWidest},
      {"%.18446744073709551617a", Blanks, With("abc"), kWidest},
      {"%099999999999999999999999d", "-" + Zeros.substr(1), With(-5), kWidest},
      {"%*d", Blanks, With(MAX_UINTN, 42), kWidest},
      // Three such fields would wrap the count itself.
      {"%18446744073709551619d%18446744073709551619d%18446744073709551619d", Blanks, With(1, 2, 3), MAX_UINTN},
      {"%*d%*d%*d", Blanks, With(MAX_UINTN, 1, MAX_UINTN, 2, MAX_UINTN, 3), MAX_UINTN},
  };
  for (const Case &Test : Cases) {
    // Borrows the characters of Test.Printed, which is fine while Cases lives; Format itself reads
    // just the format and the arguments.
    Row Printed{Test.Format, Test.Printed.c_str(), Test.Arguments};
    for (Entry Form : {Entry::AsciiVSPrint, Entry::UnicodeVSPrint}) {
      EXPECT_EQ(Narrow(Format(Printed, Form, 0, kRoomHere).Text), Test.Printed) << Test.Format;
    }
    // Counting has to get its result without stepping through the field: 2^63 single steps would
    // not finish in any useful time.
    EXPECT_EQ(Format(Printed, Entry::SPrintLength, 0, 0).Returned, Test.Counted) << Test.Format;
    EXPECT_EQ(Format(Printed, Entry::Engine, COUNT_ONLY_NO_PRINT, 0).Returned, Test.Counted) << Test.Format;
  }
}

TEST(PrintEngine, BufferSizesAtTheEdges) {
  CHAR16 Wide[8];
  // Refilled before each group of checks, so that characters left by an earlier print cannot pass
  // for untouched ones.
  std::fill(std::begin(Wide), std::end(Wide), 0xA5A5);
  // Ten bytes hold four characters and the terminator.
  EXPECT_EQ(UnicodeSPrint(Wide, 10, u"%d", 123456), 4u);
  // Building the string stops at the first 0, so this also shows that the terminator stands at
  // index 4.
  EXPECT_EQ(std::u16string(Wide), u"1234");
  // The first character outside the ten bytes given.
  EXPECT_EQ(Wide[5], 0xA5A5);
  // An odd byte count rounds down to whole characters.
  EXPECT_EQ(UnicodeSPrint(Wide, 11, u"%d", 123456), 4u);
  // The eleventh byte is half of this character, so writing it would change the sentinel.
  EXPECT_EQ(Wide[5], 0xA5A5);

  // One byte is no character at all, and zero bytes: nothing is written.
  std::fill(std::begin(Wide), std::end(Wide), 0xA5A5);
  EXPECT_EQ(UnicodeSPrint(Wide, 1, u"abc"), 0u);
  EXPECT_EQ(UnicodeSPrint(Wide, 0, u"abc"), 0u);
  EXPECT_EQ(Wide[0], 0xA5A5);
  // Two bytes make one character, which goes to the terminator: an empty string is written and 0
  // returned, the same result as for no room at all. The buffer, not the return value, tells the
  // two apart.
  EXPECT_EQ(UnicodeSPrint(Wide, 2, u"abc"), 0u);
  EXPECT_EQ(Wide[0], 0);
  EXPECT_EQ(Wide[1], 0xA5A5);

  // The 8-bit front takes its size without halving, so here a size of 1 is already enough for the
  // terminator.
  CHAR8 Narrow[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(AsciiSPrint(Narrow, 0, "abc"), 0u);
  EXPECT_EQ(Narrow[0], 'x');
  EXPECT_EQ(AsciiSPrint(Narrow, 1, "abc"), 0u);
  EXPECT_EQ(Narrow[0], 0);
  EXPECT_EQ(Narrow[1], 'x');
  // Four bytes hold three characters and the terminator, so the string argument is cut after
  // "abc".
  EXPECT_EQ(AsciiSPrint(Narrow, sizeof(Narrow), "%a", "abcdef"), 3u);
  EXPECT_STREQ(Narrow, "abc");
}

TEST(PrintEngine, EveryStatusTextAndTheUnknownOnes) {
  struct StatusCase {
    RETURN_STATUS Status;
    const CHAR16 *Text;
  };
  // Warnings and errors share small codes and differ in the top bit, so a text is found at the
  // code itself or at the code plus 5: EFI_NOT_FOUND is error 14 and takes entry 19. The unknown
  // values include both edges, 6 just past the last warning and error 34 just past the last known
  // error. ENCODE_ERROR(0) prints as zeros because its top bit lies outside the low 32 bits.
  const StatusCase Cases[] = {
      {EFI_SUCCESS, u"Success"},
      {EFI_WARN_UNKNOWN_GLYPH, u"Warning Unknown Glyph"},
      {EFI_WARN_DELETE_FAILURE, u"Warning Delete Failure"},
      {EFI_WARN_WRITE_FAILURE, u"Warning Write Failure"},
      {EFI_WARN_BUFFER_TOO_SMALL, u"Warning Buffer Too Small"},
      {EFI_WARN_STALE_DATA, u"Warning Stale Data"},
      {EFI_LOAD_ERROR, u"Load Error"},
      {EFI_INVALID_PARAMETER, u"Invalid Parameter"},
      {EFI_UNSUPPORTED, u"Unsupported"},
      {EFI_BAD_BUFFER_SIZE, u"Bad Buffer Size"},
      {EFI_BUFFER_TOO_SMALL, u"Buffer Too Small"},
      {EFI_NOT_READY, u"Not Ready"},
      {EFI_DEVICE_ERROR, u"Device Error"},
      {EFI_WRITE_PROTECTED, u"Write Protected"},
      {EFI_OUT_OF_RESOURCES, u"Out of Resources"},
      {EFI_VOLUME_CORRUPTED, u"Volume Corrupt"},
      {EFI_VOLUME_FULL, u"Volume Full"},
      {EFI_NO_MEDIA, u"No Media"},
      {EFI_MEDIA_CHANGED, u"Media changed"},
      {EFI_NOT_FOUND, u"Not Found"},
      {EFI_ACCESS_DENIED, u"Access Denied"},
      {EFI_NO_RESPONSE, u"No Response"},
      {EFI_NO_MAPPING, u"No mapping"},
      {EFI_TIMEOUT, u"Time out"},
      {EFI_NOT_STARTED, u"Not started"},
      {EFI_ALREADY_STARTED, u"Already started"},
      {EFI_ABORTED, u"Aborted"},
      {EFI_ICMP_ERROR, u"ICMP Error"},
      {EFI_TFTP_ERROR, u"TFTP Error"},
      {EFI_PROTOCOL_ERROR, u"Protocol Error"},
      {EFI_INCOMPATIBLE_VERSION, u"Incompatible Version"},
      {EFI_SECURITY_VIOLATION, u"Security Violation"},
      {EFI_CRC_ERROR, u"CRC Error"},
      {EFI_END_OF_MEDIA, u"End of Media"},
      {ENCODE_ERROR(29), u"Reserved (29)"},
      {ENCODE_ERROR(30), u"Reserved (30)"},
      {EFI_END_OF_FILE, u"End of File"},
      {EFI_INVALID_LANGUAGE, u"Invalid Language"},
      {EFI_COMPROMISED_DATA, u"Compromised Data"},
      // Not in the table: eight hex digits of the low 32 bits.
      {ENCODE_ERROR(0), u"00000000"},
      {EFI_IP_ADDRESS_CONFLICT, u"00000022"},
      {ENCODE_ERROR(64), u"00000040"},
      {6, u"00000006"},
      {0x123456789ABULL, u"456789AB"},
  };
  // Ties the list to the 39 entries asserted in StatusStrings.cpp plus the five unknown values, so
  // a text added there or a row dropped here has to be matched by hand.
  EXPECT_EQ(sizeof(Cases) / sizeof(Cases[0]), 39u + 5u);
  for (const StatusCase &Case : Cases) {
    CHAR16 Buffer[64];
    UINTN Length = UnicodeSPrint(Buffer, sizeof(Buffer), u"%r", Case.Status);
    EXPECT_EQ(std::u16string(Buffer), std::u16string(Case.Text)) << Case.Status;
    EXPECT_EQ(Length, std::u16string(Case.Text).size());
  }
}

TEST(PrintEngine, GuidFieldsAreReadWithoutAlignment) {
  // The array starts on a multiple of 8, so Packed + 1 is certain to be an odd address.
  alignas(8) UINT8 Packed[1 + sizeof(EFI_GUID)];
  // Copied bytewise, since storing through a misaligned EFI_GUID pointer would itself be
  // undefined.
  std::memcpy(Packed + 1, &kGlobalVariableGuid, sizeof(EFI_GUID));
  CHAR8 Buffer[64];
  AsciiSPrint(Buffer, sizeof(Buffer), "%g", (const EFI_GUID *)(Packed + 1));
  EXPECT_STREQ(Buffer, "8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
}

TEST(PrintEngine, TimeFieldsKeepTheirWidths) {
  // The widths are minimums and not limits: year 5 is filled to 0005, while 65535 and 255, the
  // largest values the fields can hold, print in full. That longest text has 22 characters and so
  // stays within MAXIMUM_VALUE_CHARACTERS.
  const EFI_TIME Times[] = {
      {1999, 12, 31, 23, 59, 0, 0, 0, 0, 0, 0},
      {5, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {65535, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0},
  };
  // Matched to Times by index, so the two lists have to stay in the same order.
  const char *Expected[] = {"12/31/1999  23:59", "01/01/0005  00:00", "255/255/65535  255:255"};
  for (UINTN Index = 0; Index < 3; Index++) {
    CHAR8 Buffer[64];
    AsciiSPrint(Buffer, sizeof(Buffer), "%t", &Times[Index]);
    EXPECT_STREQ(Buffer, Expected[Index]);
  }
}

TEST(PrintEngine, CharacterWidthsCrossBetweenFormatArgumentAndOutput) {
  // A UCS-2 argument into 8-bit output keeps the low byte of each character.
  CHAR8 Narrow[16];
  // U+0141 loses its high byte and arrives as 0x41, the letter A; U+00E9 fits in a byte and stays
  // 0xE9.
  AsciiSPrint(Narrow, sizeof(Narrow), "[%s]", u"\u0141\u00E9z");
  EXPECT_EQ(std::string(Narrow), std::string("[\x41\xE9z]"));

  // An 8-bit argument into UCS-2 output gives one character per byte.
  CHAR16 Wide[16];
  // Bytes from 0x80 up must be widened without their sign, or 0xE9 would arrive as 0xFFE9.
  UnicodeSPrint(Wide, sizeof(Wide), u"[%a]", "\xE9\x80z");
  EXPECT_EQ(std::u16string(Wide), u"[\u00E9\u0080z]");

  // UCS-2 format text beyond 8 bits: whole into UCS-2, low byte into 8-bit.
  const CHAR16 *Format = u"\u2192%d\u2190%\u2500";
  UnicodeSPrint(Wide, sizeof(Wide), Format, 5);
  EXPECT_EQ(std::u16string(Wide), u"\u21925\u2190\u2500");
  CHAR8 Mixed[16];
  // The SPrint fronts pair equal widths, so a UCS-2 format with 8-bit output has to go through
  // InternalSPrint.
  InternalSPrint(Mixed, sizeof(Mixed), FORMAT_UNICODE, (const CHAR8 *)Format, 5);
  // The literal is split because \x925 would be read as one escape. The low byte of U+2500 is 0,
  // which ends the string after three bytes.
  EXPECT_EQ(std::string(Mixed), std::string("\x92"
                                            "5\x90"));

  // A %c above 8 bits, into either output.
  UnicodeSPrint(Wide, sizeof(Wide), u"%c", (CHAR16)0x2588);
  EXPECT_EQ(std::u16string(Wide), u"\u2588");

  // A UCS-2 string argument inside a packed record prints all the same.
  alignas(2) UINT8 Packed[1 + 8] = {0, 'h', 0, 'i', 0, 0, 0};
  // From the odd address Packed + 1 the bytes read as little-endian 'h', 'i' and a terminator.
  UnicodeSPrint(Wide, sizeof(Wide), u"%s", (const CHAR16 *)(Packed + 1));
  EXPECT_EQ(std::u16string(Wide), u"hi");
}

TEST(PrintEngine, CallerFlagsBeyondTheThreeAreIgnored) {
  CHAR8 Buffer[16];
  // Sets every low 32-bit flag except the three a caller may choose. If bits such as LEFT_JUSTIFY
  // or PREFIX_ZERO leaked into the directive, the three blanks before 42 would change.
  EXPECT_EQ(InternalSPrint(Buffer, sizeof(Buffer),
                           0xFFFFFFFF & ~(UINTN)(FORMAT_UNICODE | OUTPUT_UNICODE | COUNT_ONLY_NO_PRINT), "%5d|", 42),
            6u);
  EXPECT_STREQ(Buffer, "   42|");
}

TEST(PrintEngine, FillBufferStopsBeforeTheEndAndWritesLowByteFirst) {
  CHAR8 Buffer[8];
  std::memset(Buffer, 'x', sizeof(Buffer));
  // Two characters of two bytes fill the four bytes exactly; 0x2541 is stored as 0x41, then 0x25.
  CHAR8 *End = InternalPrintFillBuffer(Buffer, Buffer + 4, 2, 0x2541, 2);
  EXPECT_EQ(End, Buffer + 4);
  EXPECT_EQ(std::string(Buffer, 4), std::string("\x41\x25\x41\x25"));
  // Three characters are asked for but two fit, and the returned position is the end, not where
  // the full length would have reached.
  EXPECT_EQ(InternalPrintFillBuffer(Buffer, Buffer + 4, 3, 'y', 2), Buffer + 4);
  EXPECT_EQ(InternalPrintFillBuffer(Buffer, Buffer + 4, 0, 'z', 1), Buffer);
  // A negative length acts like zero, so a caller can pass a computed padding that came out below
  // zero.
  EXPECT_EQ(InternalPrintFillBuffer(Buffer, Buffer + 4, -3, 'z', 1), Buffer);
  // Checked after all the calls, so it covers each of them.
  EXPECT_EQ(Buffer[4], 'x');
}

TEST(PrintEngine, ValueToStringWritesDigitsBackwardsAfterAZero) {
  struct ValueCase {
    UINT64 Value;
    UINTN Radix;
    const char *Digits;
  };
  // Zero must still give one digit, which the do-while loop ensures. The largest value in radix 10
  // has 20 digits and needs 21 bytes with the leading 0.
  const ValueCase Cases[] = {
      {0, 10, "0"},
      {7, 16, "7"},
      {1234567890, 10, "1234567890"},
      {0xFEDCBA9876543210ULL, 16, "FEDCBA9876543210"},
      {~0ULL, 10, "18446744073709551615"},
  };
  for (const ValueCase &Case : Cases) {
    CHAR8 Scratch[MAXIMUM_VALUE_CHARACTERS];
    CHAR8 *Last = InternalPrintValueToString(Scratch, Case.Value, Case.Radix);
    EXPECT_EQ(Scratch[0], 0);
    std::string Digits;
    // Walks down from the most significant digit and stops at the 0 in Scratch[0], giving the
    // digits in reading order.
    for (CHAR8 *Digit = Last; *Digit != 0; Digit--) {
      Digits.push_back(*Digit);
    }
    EXPECT_EQ(Digits, Case.Digits);
    // The distance from the start equals the digit count because the 0 takes the first byte;
    // InternalPrintConvertValueToString relies on this for its Count.
    EXPECT_EQ((UINTN)(Last - Scratch), std::strlen(Case.Digits));
  }
}

}  // namespace

TEST(ValueToString, FlagsWidthAndSignAsTheConfigurationHeaderAndListsUseThem) {
  // For -42 with zero fill and width 5, the sign is written and the width drops to 4, so two zeros
  // precede the two digits. INT64_MIN works because the negation is done in UINT64. Width bounds
  // the text and otherwise matters just for zero fill: BEEF in width 8 gets no blanks, and
  // LEFT_JUSTIFY changes nothing.
  const struct {
    UINTN Flags;
    INT64 Value;
    UINTN Width;
    const char16_t *Expected;
  } Cases[] = {
      {PREFIX_ZERO | RADIX_HEX, 0x0A, 2, u"0A"},
      {PREFIX_ZERO | RADIX_HEX, 0x41, 4, u"0041"},
      {PREFIX_ZERO | RADIX_HEX, -1, 0, u"FFFFFFFFFFFFFFFF"},  // hex shows the bit pattern
      {RADIX_HEX, 0xBEEF, 8, u"BEEF"},
      {COMMA_TYPE, 1234567, 0, u"1,234,567"},
      {COMMA_TYPE, 123, 0, u"123"},
      {COMMA_TYPE, 123456, 0, u"123,456"},
      {COMMA_TYPE | PREFIX_ZERO, 42, 6, u"42"},  // commas switch zero fill off
      {0, -42, 0, u"-42"},
      {PREFIX_ZERO, -42, 5, u"-0042"},  // the sign takes one place of the width
      {PREFIX_ZERO, 7, 0, u"7"},        // no width, no fill
      {0, 0, 0, u"0"},
      {0, INT64_MIN, 0, u"-9223372036854775808"},
      {PREFIX_ZERO | RADIX_HEX, 0x123, 2, u"12"},  // never past the width
      {LEFT_JUSTIFY, 5, 3, u"5"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << C.Flags << " value " << std::dec << C.Value);
    // A width of 0 stands for 37 characters, so 38 with the terminator is the most a call can
    // write here.
    CHAR16 Buffer[40];
    // The nonzero fill makes a missing terminator show up as extra characters in the comparison.
    std::fill(std::begin(Buffer), std::end(Buffer), u'#');
    UINTN Written = UnicodeValueToString(Buffer, C.Flags, C.Value, C.Width);
    EXPECT_EQ(std::u16string(Buffer), C.Expected);
    EXPECT_EQ(Written, std::u16string(C.Expected).size());
  }
}

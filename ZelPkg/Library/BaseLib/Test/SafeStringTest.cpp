// Bounded copies and appends. This program is built with assertion reports
// that do not stop the image, so each refused call shows both its report on
// the serial port and the status it then returns.
#include <HostPkg/FirmwareTestMachine.h>

using MachineTest = FirmwareMachineTest;

#include <string>
#include <vector>

#include <Library/BaseLib.h>

namespace {

// Calls the bounded copy and append routines with accepted and refused arguments and checks the
// status, the whole destination buffer and, in the main table, the number of reports. CallRoutine
// gives the four UCS-2 routines one signature, so a table row can choose its routine. Buffers
// start filled with a marker, which makes stray writes visible. The log grows over a test's run,
// so reports are counted before and after a call and the difference is compared. Further tests
// cover the size limit, overlapping ranges, unterminated sources and the conversion to 8-bit text.
size_t CountReports(const std::string &Log) {
  size_t Count = 0;
  // Searching on from At + 1 keeps the same hit from being found again.
  for (size_t At = Log.find("ASSERT ["); At != std::string::npos; At = Log.find("ASSERT [", At + 1)) {
    Count++;
  }
  return Count;
}

// Cuts each character to 8 bits, which is enough for the ASCII text in failure messages.
std::string Narrow(const std::u16string &Text) {
  return std::string(Text.begin(), Text.end());
}

enum class Routine { Cpy, NCpy, Cat, NCat };

// One call and its outcome. A null Result means that the destination must stay exactly as it was.
struct SafeCase {
  Routine Call;
  const CHAR16 *Initial;  // destination text before the call; nullptr: Destination is NULL
  UINTN DestMax;
  const CHAR16 *Source;
  UINTN Length;  // StrnCpyS and StrnCatS only
  RETURN_STATUS Status;
  const CHAR16 *Result;  // destination text after a success
};

const char *Name(Routine Call) {
  switch (Call) {
    case Routine::Cpy:
      return "StrCpyS";
    case Routine::NCpy:
      return "StrnCpyS";
    case Routine::Cat:
      return "StrCatS";
    case Routine::NCat:
      return "StrnCatS";
  }
  return "?";
}

// Length is dropped for the two routines that have no such parameter, so their rows may hold any
// value there.
RETURN_STATUS CallRoutine(Routine Call, CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length) {
  switch (Call) {
    case Routine::Cpy:
      return StrCpyS(Destination, DestMax, Source);
    case Routine::NCpy:
      return StrnCpyS(Destination, DestMax, Source, Length);
    case Routine::Cat:
      return StrCatS(Destination, DestMax, Source);
    case Routine::NCat:
      return StrnCatS(Destination, DestMax, Source, Length);
  }
  return RETURN_UNSUPPORTED;
}

class SafeString : public MachineTest {};

TEST_F(SafeString, StatusesAndDestinationsOfEveryCheck) {
  constexpr RETURN_STATUS Ok = RETURN_SUCCESS;
  constexpr RETURN_STATUS Invalid = RETURN_INVALID_PARAMETER;
  constexpr RETURN_STATUS Small = RETURN_BUFFER_TOO_SMALL;
  constexpr RETURN_STATUS NoEnd = RETURN_BAD_BUFFER_SIZE;
  // DestMax counts the terminator: "abc" needs 4, and "abc" with "de" appended needs 6. Length is
  // an upper bound, so 100 is fine for "ab" but too much for "abcdef" in 4 characters. NoEnd
  // belongs to the appends: "abcd" has no terminator within its first 4 characters, and then even
  // an empty source is refused.
  const SafeCase Cases[] = {
      {Routine::Cpy, u"", 4, u"abc", 0, Ok, u"abc"},
      {Routine::Cpy, u"xyz", 4, u"abcd", 0, Small, nullptr},
      {Routine::Cpy, u"xyz", 1, u"", 0, Ok, u""},
      {Routine::Cpy, u"xyz", 1, u"a", 0, Small, nullptr},
      {Routine::Cpy, nullptr, 4, u"a", 0, Invalid, nullptr},
      {Routine::Cpy, u"xyz", 4, nullptr, 0, Invalid, nullptr},
      {Routine::Cpy, u"xyz", 0, u"a", 0, Invalid, nullptr},
      {Routine::Cpy, u"xyz", 1000001, u"a", 0, Invalid, nullptr},
      {Routine::NCpy, u"", 4, u"abcdef", 3, Ok, u"abc"},
      {Routine::NCpy, u"xyz", 4, u"abcdef", 4, Small, nullptr},
      {Routine::NCpy, u"xyz", 4, u"abcdef", 100, Small, nullptr},
      {Routine::NCpy, u"xyz", 4, u"ab", 100, Ok, u"ab"},
      {Routine::NCpy, u"xyz", 4, u"abcdef", 0, Ok, u""},
      {Routine::NCpy, u"xyz", 4, u"abc", 1000001, Invalid, nullptr},
      {Routine::NCpy, u"xyz", 0, u"abc", 1, Invalid, nullptr},
      {Routine::NCpy, nullptr, 4, u"abc", 1, Invalid, nullptr},
      {Routine::Cat, u"abc", 6, u"de", 0, Ok, u"abcde"},
      {Routine::Cat, u"abc", 5, u"de", 0, Small, nullptr},
      {Routine::Cat, u"abc", 4, u"", 0, Ok, u"abc"},
      {Routine::Cat, u"abcd", 4, u"x", 0, NoEnd, nullptr},
      {Routine::Cat, u"abcd", 4, u"", 0, NoEnd, nullptr},
      {Routine::Cat, u"abc", 0, u"x", 0, Invalid, nullptr},
      {Routine::Cat, u"abc", 1000001, u"x", 0, Invalid, nullptr},
      {Routine::Cat, u"abc", 6, nullptr, 0, Invalid, nullptr},
      {Routine::NCat, u"abc", 5, u"defg", 1, Ok, u"abcd"},
      {Routine::NCat, u"abc", 5, u"defg", 2, Small, nullptr},
      {Routine::NCat, u"abc", 6, u"de", 5, Ok, u"abcde"},
      {Routine::NCat, u"abc", 8, u"defghij", 3, Ok, u"abcdef"},
      {Routine::NCat, u"abcd", 4, u"x", 1, NoEnd, nullptr},
      {Routine::NCat, u"abc", 6, u"de", 1000001, Invalid, nullptr},
  };
  for (const auto &Case : Cases) {
    // The buffer is larger than any DestMax used, filled with a marker, so
    // any write beyond the result shows.
    std::vector<CHAR16> Buffer(16, u'#');
    if (Case.Initial != nullptr) {
      std::u16string Initial = Case.Initial;
      std::copy(Initial.begin(), Initial.end() + 1, Buffer.begin());
    }
    // Starts as a copy of the destination before the call, so only the new text and its terminator
    // may differ. "ab" over "xyz" must give a, b, 0 and then the old terminator: the rest is
    // neither padded nor cleared.
    std::vector<CHAR16> Expected = Buffer;
    if (Case.Result != nullptr) {
      std::u16string Result = Case.Result;
      std::copy(Result.begin(), Result.end() + 1, Expected.begin());
    }
    std::string What = std::string(Name(Case.Call)) + " DestMax " + std::to_string(Case.DestMax) + " source \"" +
                       (Case.Source ? Narrow(Case.Source) : "NULL") + "\" length " + std::to_string(Case.Length);

    // All rows share one machine and its log, so earlier refusals are still in it.
    size_t ReportsBefore = CountReports(SerialLog());
    RETURN_STATUS Status = CallRoutine(Case.Call, Case.Initial != nullptr ? Buffer.data() : nullptr, Case.DestMax,
                                       Case.Source, Case.Length);
    EXPECT_EQ(Status, Case.Status) << What;
    EXPECT_EQ(Buffer, Expected) << What;
    // A refusal is reported once; a success reports nothing.
    EXPECT_EQ(CountReports(SerialLog()) - ReportsBefore, Case.Status == Ok ? 0u : 1u) << What << "\n" << SerialLog();
  }
}

TEST_F(SafeString, TheLargestDestMaxIsTheLimit) {
  // The buffer really has the 1000000 characters that the accepted calls claim.
  std::vector<CHAR16> Buffer(1000000, u'#');
  EXPECT_EQ(StrCpyS(Buffer.data(), 1000000, u"a"), RETURN_SUCCESS);
  // Must be refused before anything is written; the next line still finds the 'a' of the first
  // copy.
  EXPECT_EQ(StrCpyS(Buffer.data(), 1000001, u"b"), RETURN_INVALID_PARAMETER);
  EXPECT_EQ(Buffer[0], u'a');
  // Length has the same inclusive limit as DestMax. The copy itself ends at the terminator of
  // "cd".
  EXPECT_EQ(StrnCpyS(Buffer.data(), 1000000, u"cd", 1000000), RETURN_SUCCESS);
  EXPECT_EQ(StrCatS(Buffer.data(), 1000000, u"e"), RETURN_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer.data()), u"cde");
  CHAR8 Ascii[4];
  // Ascii has only 4 bytes, so the claimed size must be refused before it is used.
  EXPECT_EQ(UnicodeStrToAsciiStrS(u"a", Ascii, 1000001), RETURN_INVALID_PARAMETER);
}

// Source and destination in one buffer of 16 characters.
struct OverlapCase {
  // Positions and DestMax count characters, not bytes.
  Routine Call;
  size_t DestinationAt;
  UINTN DestMax;
  size_t SourceAt;
  RETURN_STATUS Status;
};

TEST_F(SafeString, OverlappingSourceAndDestinationAreRefused) {
  // The source "ab" at 8 takes characters 8 to 10 with its terminator, so a destination at 10
  // collides and one at 11 does not. On the other side the full DestMax counts, not just the
  // characters written: 0 to 15 collides, 0 to 7 does not.
  const OverlapCase Cases[] = {
      // A source inside the destination buffer is refused even though it fits.
      {Routine::Cpy, 0, 16, 8, RETURN_ACCESS_DENIED},
      {Routine::NCpy, 0, 16, 8, RETURN_ACCESS_DENIED},
      {Routine::Cat, 0, 16, 8, RETURN_ACCESS_DENIED},
      {Routine::NCat, 0, 16, 8, RETURN_ACCESS_DENIED},
      // A destination that starts inside the source string.
      {Routine::Cpy, 9, 4, 8, RETURN_ACCESS_DENIED},
      // Adjacent ranges do not overlap: the destination ends where the source
      // starts, or the source's terminator ends where the destination starts.
      {Routine::Cpy, 0, 8, 8, RETURN_SUCCESS},
      {Routine::Cpy, 11, 4, 8, RETURN_SUCCESS},
      {Routine::Cpy, 10, 4, 8, RETURN_ACCESS_DENIED},
  };
  for (const auto &Case : Cases) {
    std::vector<CHAR16> Buffer(16, u'#');
    std::u16string Source = u"ab";
    std::copy(Source.begin(), Source.end() + 1, Buffer.begin() + Case.SourceAt);
    // An append needs a terminated string to start from. An empty one is placed here, since the
    // markers would otherwise be read as destination text.
    if (Case.Call == Routine::Cat || Case.Call == Routine::NCat) {
      Buffer[Case.DestinationAt] = 0;
    }
    // Taken after the source and the terminator are in place, so a refused call must leave both
    // alone.
    std::vector<CHAR16> Before = Buffer;
    RETURN_STATUS Status =
        CallRoutine(Case.Call, Buffer.data() + Case.DestinationAt, Case.DestMax, Buffer.data() + Case.SourceAt, 2);
    EXPECT_EQ(Status, Case.Status) << Name(Case.Call) << " at " << Case.DestinationAt << " from " << Case.SourceAt;
    if (Status != RETURN_SUCCESS) {
      EXPECT_EQ(Buffer, Before);
    } else {
      EXPECT_EQ(std::u16string(Buffer.data() + Case.DestinationAt), u"ab");
    }
  }
}

TEST_F(SafeString, OverlapTestOfByteRanges) {
  struct RangeCase {
    UINTN Base1, Size1, Base2, Size2;
    BOOLEAN Overlap;
  };
  // Sizes are in bytes and the end is exclusive: 0x1000 with 8 ends at 0x1008 and misses a range
  // starting there, while 9 reaches it. An empty range overlaps only when both bases are equal.
  // MAX_UINTN - 7 with 8 bytes ends one past the highest address, where base plus size wraps to 0,
  // so comparing such sums would miss the overlap.
  const RangeCase Cases[] = {
      {0x1000, 16, 0x1008, 4, TRUE},
      {0x1008, 4, 0x1000, 16, TRUE},
      {0x1000, 8, 0x1008, 4, FALSE},
      {0x1008, 4, 0x1000, 8, FALSE},
      {0x1000, 9, 0x1008, 4, TRUE},
      {0x1000, 4, 0x1000, 4, TRUE},
      {0x1000, 0, 0x1000, 4, TRUE},
      {0x1000, 0, 0x1004, 4, FALSE},
      {0x1000, 0, 0x0FFC, 4, FALSE},
      // A range that ends at the top of the address space.
      {MAX_UINTN - 7, 8, MAX_UINTN - 3, 2, TRUE},
      {MAX_UINTN - 3, 2, MAX_UINTN - 7, 8, TRUE},
      {MAX_UINTN - 7, 4, MAX_UINTN - 3, 4, FALSE},
  };
  for (const auto &Case : Cases) {
    // The addresses are invented, so the function may compare them but must not read through them.
    EXPECT_EQ(InternalSafeStringIsOverlap((VOID *)Case.Base1, Case.Size1, (VOID *)Case.Base2, Case.Size2), Case.Overlap)
        << std::hex << Case.Base1 << "+" << Case.Size1 << " " << Case.Base2 << "+" << Case.Size2;
  }
}

// The source is an array of exactly Length characters without a terminator,
// ending where the sanitizer's guard begins: it must not be read further.
TEST_F(SafeString, BoundedFormsReadNoMoreThanLengthSourceCharacters) {
  // Sized to exactly three elements, so Field[3] is already outside the allocation.
  std::vector<CHAR16> Field = {u'a', u'b', u'c'};
  std::vector<CHAR16> Buffer(10, u'#');
  // Length equals the field's size: the copy has to stop at the bound without looking for a
  // terminator, and add its own.
  EXPECT_EQ(StrnCpyS(Buffer.data(), 10, Field.data(), 3), RETURN_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer.data()), u"abc");
  EXPECT_EQ(StrnCatS(Buffer.data(), 10, Field.data(), 3), RETURN_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer.data()), u"abcabc");
  // The source points just past the last element. With Length 0 not even one character may be
  // read, and the text stays as it is.
  EXPECT_EQ(StrnCatS(Buffer.data(), 10, Field.data() + 3, 0), RETURN_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer.data()), u"abcabc");
}

TEST_F(SafeString, UnicodeToAsciiKeepsTheLowByteAndChecksLikeTheCopies) {
  struct AsciiCase {
    const CHAR16 *Source;
    bool NullDestination;
    UINTN DestMax;
    RETURN_STATUS Status;
    const char *Result;
  };
  // Characters above 0xFF are cut without an error: 0x0141 keeps 0x41, which is 'A', and 0x00E9
  // keeps 0xE9. DestMax again includes the terminator, so "abcd" does not fit into 4.
  const AsciiCase Cases[] = {
      {u"abc", false, 4, RETURN_SUCCESS, "abc"},
      {u"", false, 1, RETURN_SUCCESS, ""},
      {u"abcd", false, 4, RETURN_BUFFER_TOO_SMALL, nullptr},
      {u"abc", false, 0, RETURN_INVALID_PARAMETER, nullptr},
      {u"abc", true, 4, RETURN_INVALID_PARAMETER, nullptr},
      {nullptr, false, 4, RETURN_INVALID_PARAMETER, nullptr},
      {u"\x0141\x00E9z", false, 8, RETURN_SUCCESS, "A\xE9z"},
  };
  for (const auto &Case : Cases) {
    std::vector<CHAR8> Buffer(8, '#');
    // Rows without a Result keep this copy, so a refused conversion must not touch any byte.
    std::vector<CHAR8> Expected = Buffer;
    if (Case.Result != nullptr) {
      std::string Result = Case.Result;
      std::copy(Result.begin(), Result.end() + 1, Expected.begin());
    }
    EXPECT_EQ(UnicodeStrToAsciiStrS(Case.Source, Case.NullDestination ? nullptr : Buffer.data(), Case.DestMax),
              Case.Status)
        << (Case.Source ? Narrow(Case.Source) : "NULL") << " " << Case.DestMax;
    EXPECT_EQ(Buffer, Expected);
  }

  // Destination bytes over the source's characters.
  std::vector<CHAR16> Shared(8, u'#');
  // The source "a" with its terminator fills bytes 0 to 3 of the buffer.
  Shared[0] = u'a';
  Shared[1] = 0;
  std::vector<CHAR16> Before = Shared;
  // This destination covers bytes 2 to 9 and so hits the source's terminator. The next one covers
  // bytes 4 to 11, starts right behind it and is accepted.
  EXPECT_EQ(UnicodeStrToAsciiStrS(Shared.data(), (CHAR8 *)(Shared.data() + 1), 8), RETURN_ACCESS_DENIED);
  EXPECT_EQ(UnicodeStrToAsciiStrS(Shared.data(), (CHAR8 *)(Shared.data() + 2), 8), RETURN_SUCCESS);
  EXPECT_EQ(Shared[0], Before[0]);
}

}  // namespace

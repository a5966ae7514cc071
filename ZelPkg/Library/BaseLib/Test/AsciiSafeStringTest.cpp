// Bounded copies of 8-bit strings, into 8-bit and UCS-2 destinations. Built
// with assertion reports that do not stop the image, so each refused call
// shows its status and an untouched destination.
#include <HostPkg/FirmwareTestMachine.h>

#include <Library/BaseLib.h>

#include <string>
#include <vector>

namespace {

enum class AsciiRoutine { Cpy, NCpy, ToUnicode };

const char *Name(AsciiRoutine Call) {
  switch (Call) {
    case AsciiRoutine::Cpy:
      return "AsciiStrCpyS";
    case AsciiRoutine::NCpy:
      return "AsciiStrnCpyS";
    case AsciiRoutine::ToUnicode:
      return "AsciiStrToUnicodeStrS";
  }
  return "?";
}

struct AsciiCase {
  AsciiRoutine Call;
  bool NullDestination;
  UINTN DestMax;
  const char *Source;  // nullptr: Source is NULL
  UINTN Length;        // AsciiStrnCpyS only
  RETURN_STATUS Status;
  const char *Result;  // the destination's text after a success
};

// The copy into a buffer of 16 marker characters of either width, read back
// as bytes (a UCS-2 destination keeps only characters below 0x100 here).
template <typename Char>
std::pair<RETURN_STATUS, std::vector<UINT16>> CopyInto(const AsciiCase &Case) {
  std::vector<Char> Buffer(16, (Char)'#');
  Char *Destination = Case.NullDestination ? nullptr : Buffer.data();
  RETURN_STATUS Status;
  if constexpr (sizeof(Char) == 1) {
    Status = Case.Call == AsciiRoutine::Cpy ? AsciiStrCpyS(Destination, Case.DestMax, Case.Source)
                                            : AsciiStrnCpyS(Destination, Case.DestMax, Case.Source, Case.Length);
  } else {
    Status = AsciiStrToUnicodeStrS(Case.Source, Destination, Case.DestMax);
  }
  return {Status, std::vector<UINT16>(Buffer.begin(), Buffer.end())};
}

}  // namespace

class AsciiSafeString : public FirmwareMachineTest {};

TEST_F(AsciiSafeString, StatusesAndDestinationsOfEveryCheck) {
  constexpr RETURN_STATUS Ok = RETURN_SUCCESS;
  constexpr RETURN_STATUS Invalid = RETURN_INVALID_PARAMETER;
  constexpr RETURN_STATUS Small = RETURN_BUFFER_TOO_SMALL;
  using enum AsciiRoutine;
  const AsciiCase Cases[] = {
      // DestMax - 1 characters fit; one more does not.
      {Cpy, false, 4, "abc", 0, Ok, "abc"},
      {Cpy, false, 4, "abcd", 0, Small, nullptr},
      {Cpy, false, 1, "", 0, Ok, ""},
      {Cpy, true, 4, "a", 0, Invalid, nullptr},
      {Cpy, false, 4, nullptr, 0, Invalid, nullptr},
      {Cpy, false, 0, "a", 0, Invalid, nullptr},
      {Cpy, false, 1000001, "a", 0, Invalid, nullptr},
      // Length below the source's length copies Length characters, even
      // from a source longer than DestMax.
      {NCpy, false, 4, "abcdefgh", 3, Ok, "abc"},
      {NCpy, false, 4, "abcdefgh", 2, Ok, "ab"},
      {NCpy, false, 4, "abcdefgh", 0, Ok, ""},
      {NCpy, false, 4, "abcdefgh", 4, Small, nullptr},
      {NCpy, false, 4, "ab", 100, Ok, "ab"},
      {NCpy, false, 4, "abc", 1000001, Invalid, nullptr},
      {NCpy, false, 0, "abc", 1, Invalid, nullptr},
      {NCpy, true, 4, "abc", 1, Invalid, nullptr},
      {ToUnicode, false, 4, "abc", 0, Ok, "abc"},
      {ToUnicode, false, 4, "\xE9t\xE9", 0, Ok, "\xE9t\xE9"},  // bytes above 0x7F widen unsigned
      {ToUnicode, false, 3, "abc", 0, Small, nullptr},
      {ToUnicode, true, 4, "abc", 0, Invalid, nullptr},
      {ToUnicode, false, 4, nullptr, 0, Invalid, nullptr},
      {ToUnicode, false, 0, "abc", 0, Invalid, nullptr},
      {ToUnicode, false, 1000001, "abc", 0, Invalid, nullptr},
  };
  for (const AsciiCase &Case : Cases) {
    auto [Status, After] = Case.Call == ToUnicode ? CopyInto<CHAR16>(Case) : CopyInto<CHAR8>(Case);
    std::vector<UINT16> Expected(16, '#');
    if (Case.Result != nullptr) {
      std::string Result = Case.Result;
      for (size_t Index = 0; Index <= Result.size(); Index++) {
        Expected[Index] = (UINT8)Result.c_str()[Index];
      }
    }
    std::string What = std::string(Name(Case.Call)) + " DestMax " + std::to_string(Case.DestMax) + " source " +
                       (Case.Source != nullptr ? Case.Source : "NULL") + " length " + std::to_string(Case.Length);
    EXPECT_EQ(Status, Case.Status) << What;
    EXPECT_EQ(After, Expected) << What;
  }
}

TEST_F(AsciiSafeString, OverlapIsRefusedAndAdjacentRangesAreNot) {
  struct OverlapCase {
    size_t DestinationAt;
    UINTN DestMax;
    size_t SourceAt;
    RETURN_STATUS Status;
  };
  const OverlapCase Cases[] = {
      {0, 16, 8, RETURN_ACCESS_DENIED}, {9, 4, 8, RETURN_ACCESS_DENIED},
      {0, 8, 8, RETURN_SUCCESS},   // the destination ends where the source starts
      {11, 4, 8, RETURN_SUCCESS},  // the source's terminator ends where the destination starts
      {10, 4, 8, RETURN_ACCESS_DENIED},
  };
  for (const OverlapCase &Case : Cases) {
    std::vector<CHAR8> Buffer(16, '#');
    std::copy_n("ab", 3, Buffer.begin() + Case.SourceAt);
    std::vector<CHAR8> Before = Buffer;
    RETURN_STATUS Status =
        AsciiStrCpyS(Buffer.data() + Case.DestinationAt, Case.DestMax, Buffer.data() + Case.SourceAt);
    EXPECT_EQ(Status, Case.Status) << "at " << Case.DestinationAt << " from " << Case.SourceAt;
    if (Status == RETURN_SUCCESS) {
      EXPECT_STREQ(Buffer.data() + Case.DestinationAt, "ab");
    } else {
      EXPECT_EQ(Buffer, Before);
    }
  }
  // A UCS-2 destination covers twice its DestMax in bytes.
  alignas(2) CHAR8 Shared[16] = {};
  std::copy_n("ab", 3, Shared + 6);
  EXPECT_EQ(AsciiStrToUnicodeStrS(Shared + 6, (CHAR16 *)Shared, 4), RETURN_ACCESS_DENIED);
  EXPECT_EQ(AsciiStrToUnicodeStrS(Shared + 6, (CHAR16 *)Shared, 3), RETURN_SUCCESS);
  EXPECT_EQ(InternalSafeStringNoAsciiStrOverlap(Shared, 6, Shared + 6, 3), TRUE);
  EXPECT_EQ(InternalSafeStringNoAsciiStrOverlap(Shared, 7, Shared + 6, 3), FALSE);
}

TEST_F(AsciiSafeString, BoundedLengthStopsAtTheTerminatorOrTheBound) {
  struct LengthCase {
    const char *String;
    UINTN MaxSize;
    UINTN Length;
  };
  const LengthCase Cases[] = {
      {"abc", 10, 3}, {"abc", 3, 3}, {"abc", 2, 2}, {"", 5, 0}, {nullptr, 5, 0},
  };
  for (const LengthCase &Case : Cases) {
    EXPECT_EQ(AsciiStrnLenS(Case.String, Case.MaxSize), Case.Length)
        << (Case.String ? Case.String : "NULL") << " within " << Case.MaxSize;
  }
  // The bound is never passed: the string below has no terminator.
  const CHAR8 Unterminated[3] = {'x', 'y', 'z'};
  EXPECT_EQ(AsciiStrnLenS(Unterminated, sizeof(Unterminated)), 3u);
}

// date, time and timezone: show and set the platform clock through the
// runtime services. Every change reads the whole record first and writes it
// back, so only the fields the user names change.
#include <Library/PcdLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "TimeDate.h"
#include "UefiShellLevel2CommandsLibStrDefs.h"

namespace {

// UEFI's marker for a clock that holds local time without a zone. It lies outside -1440 to 1440,
// so no offset in minutes can equal it.
constexpr INT16 kUnspecifiedZone = 2047;
// Not a zone: "leave the clock's zone as it is".
constexpr INTN kKeepZone = 1441;
// Has bits set beyond the two daylight flags, so it cannot be a real setting.
constexpr UINT8 kKeepDaylight = 0xFF;

constexpr SHELL_OPTION_ROW kDateOptions[] = {{u"-sfo", OptionFlag}, {NULL, OptionKindEnd}};
// Support level 2 has no -tz; that is the only difference from the full table below.
constexpr SHELL_OPTION_ROW kTimeOptionsLevel2[] = {{u"-d", OptionValue}, {NULL, OptionKindEnd}};
constexpr SHELL_OPTION_ROW kTimeOptions[] = {{u"-d", OptionValue}, {u"-tz", OptionValue}, {NULL, OptionKindEnd}};
constexpr SHELL_OPTION_ROW kTimeZoneOptionsLevel2[] = {{u"-l", OptionFlag}, {u"-f", OptionFlag}, {NULL, OptionKindEnd}};
// The value of -s may begin with a minus sign, as in -5:00, hence its own option kind.
constexpr SHELL_OPTION_ROW kTimeZoneOptions[] = {
    {u"-l", OptionFlag}, {u"-f", OptionFlag}, {u"-s", OptionSignedValue}, {NULL, OptionKindEnd}};

// Minutes has the sign of EFI_TIME, where UTC is local time plus the zone: west is positive, so
// 300 is five hours behind UTC.
struct TIME_ZONE_ROW {
  INT16 Minutes;
  EFI_STRING_ID Text;
};

// The order is what "timezone -l" prints, from twelve hours behind UTC to fourteen ahead, with
// local time last. It is also the full set of zones that "timezone -s" accepts, whereas "time -tz"
// takes any offset up to 1440 minutes.
constexpr TIME_ZONE_ROW kTimeZoneTable[] = {
    {720, STR_TIMEZONE_M12},   {660, STR_TIMEZONE_M11},   {600, STR_TIMEZONE_M10},   {540, STR_TIMEZONE_M9},
    {480, STR_TIMEZONE_M8},    {420, STR_TIMEZONE_M7},    {360, STR_TIMEZONE_M6},    {300, STR_TIMEZONE_M5},
    {270, STR_TIMEZONE_M430},  {240, STR_TIMEZONE_M4},    {210, STR_TIMEZONE_M330},  {180, STR_TIMEZONE_M3},
    {120, STR_TIMEZONE_M2},    {60, STR_TIMEZONE_M1},     {0, STR_TIMEZONE_0},       {-60, STR_TIMEZONE_P1},
    {-120, STR_TIMEZONE_P2},   {-180, STR_TIMEZONE_P3},   {-210, STR_TIMEZONE_P330}, {-240, STR_TIMEZONE_P4},
    {-270, STR_TIMEZONE_P430}, {-300, STR_TIMEZONE_P5},   {-330, STR_TIMEZONE_P530}, {-345, STR_TIMEZONE_P545},
    {-360, STR_TIMEZONE_P6},   {-390, STR_TIMEZONE_P630}, {-420, STR_TIMEZONE_P7},   {-480, STR_TIMEZONE_P8},
    {-540, STR_TIMEZONE_P9},   {-570, STR_TIMEZONE_P930}, {-600, STR_TIMEZONE_P10},  {-660, STR_TIMEZONE_P11},
    {-720, STR_TIMEZONE_P12},  {-780, STR_TIMEZONE_P13},  {-840, STR_TIMEZONE_P14},  {2047, STR_TIMEZONE_LOCAL},
};
static_assert(sizeof(kTimeZoneTable) / sizeof(kTimeZoneTable[0]) == 36, "36 zones");

// Needs an exact match and returns NULL otherwise, which happens for a clock set to an offset such
// as 100. The wide parameter lets a large computed offset be compared whole instead of being cut
// to 16 bits first.
CONST TIME_ZONE_ROW *FindZone(INTN Minutes) {
  for (CONST TIME_ZONE_ROW &Row : kTimeZoneTable) {
    if (Row.Minutes == Minutes) {
      return &Row;
    }
  }
  return NULL;
}

// A stored zone is the negative of the offset shown.
CONST CHAR16 *OffsetSign(INT16 TimeZone) {
  // Zero counts as "+".
  return TimeZone > 0 ? u"-" : u"+";
}
// The absolute value is taken before dividing, since the sign is printed separately. A stored -345
// gives "+", 5 and 45.
INT32 OffsetHours(INT16 TimeZone) {
  return (TimeZone < 0 ? -TimeZone : TimeZone) / 60;
}
INT32 OffsetMinutes(INT16 TimeZone) {
  return (TimeZone < 0 ? -TimeZone : TimeZone) % 60;
}

// The length compared is that of Text, so a shortened word such as "_loc" matches too.
BOOLEAN IsLocalWord(CONST CHAR16 *Text) {
  return StrNoCaseMismatch(Text, u"_local", StrLen(Text)) == NULL;
}

// A number of a date or time field; a value too large for the field gives
// the field's all-ones value, which SetTime refuses, rather than a wrapped
// value that it would take.
UINTN FieldValue(CONST CHAR16 *Text, UINTN AllOnes) {
  UINTN Value = ShellParseUintn(Text);
  // For a month, 257 cast to UINT8 would become 1, January; here it becomes 0xFF.
  return Value > AllOnes ? AllOnes : Value;
}

// Splits Copy in place at each Separator; Parts receives up to Count
// pointers (NULL for the missing ones).
VOID SplitAt(CHAR16 *Copy, CHAR16 Separator, CHAR16 **Parts, UINTN Count) {
  // Cleared first, so that parts the text does not have can be told from parts that were found.
  for (UINTN Index = 0; Index < Count; Index++) {
    Parts[Index] = NULL;
  }
  UINTN Index = 0;
  Parts[Index++] = Copy;
  // Ends once Count parts are found; further separators would stay inside the last part. The step
  // past each new terminator comes before the next test, so the loop does not stop at its own
  // cuts.
  for (CHAR16 *Walker = Copy; *Walker != L'\0' && Index < Count; Walker++) {
    if (*Walker == Separator) {
      *Walker = L'\0';
      // A separator at the end yields a pointer to an empty part, not NULL: "12:" splits into "12"
      // and "". HasText treats both as missing. The parts point into Copy, which must outlive
      // them.
      Parts[Index++] = Walker + 1;
    }
  }
}

BOOLEAN HasText(CONST CHAR16 *Part) {
  return Part != NULL && *Part != L'\0';
}

// Prints the warning itself, so callers only pass the status on. After a failure the contents of
// Time must not be used.
SHELL_STATUS ReadClock(CONST CHAR16 *Command, EFI_TIME *Time) {
  EFI_STATUS Status = gRT->GetTime(Time, NULL);
  if (EFI_ERROR(Status)) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_UEFI_FUNC_WARN, gLevel2HiiHandle, Command, u"gRT->GetTime", Status);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

BOOLEAN AtLevel2() {
  return PcdGet32(PcdShellSupportLevel) == 2;
}

// Ends without printing what follows the time; the caller adds either a line end or the daylight
// text.
VOID PrintTime(CONST EFI_TIME &Time) {
  if (Time.TimeZone == kUnspecifiedZone) {
    ShellPrintHiiString(-1, -1, NULL, STR_TIME_FORMAT_LOCALTIME, gLevel2HiiHandle, (INT32)Time.Hour, (INT32)Time.Minute,
                        (INT32)Time.Second);
  } else {
    // The sign is an argument of its own because the hours cannot carry it: a stored 30 has zero
    // hours and is still "-".
    ShellPrintHiiString(-1, -1, NULL, STR_TIME_FORMAT, gLevel2HiiHandle, (INT32)Time.Hour, (INT32)Time.Minute,
                        (INT32)Time.Second, OffsetSign(Time.TimeZone), OffsetHours(Time.TimeZone),
                        OffsetMinutes(Time.TimeZone));
  }
}

}  // namespace

// Checks the shape only, not the range of any number. Groups after the first may be empty, so
// "12//2024" passes with two separators and the callers have to deal with the empty part.
BOOLEAN IsSeparatedDigits(IN CONST CHAR16 *String, IN CONST CHAR16 Separator, IN CONST UINTN MinSeparators,
                          IN CONST UINTN MaxSeparators, IN CONST BOOLEAN MinusAllowed) {
  if (String == NULL) {
    return FALSE;
  }
  // Skips one minus sign at most; a second one fails the digit test.
  if (MinusAllowed && *String == L'-') {
    String++;
  }
  // Refuses an empty string and a leading separator. This is why callers can parse the first part
  // without testing it with HasText.
  if (!ShellIsDecimalDigit(*String)) {
    return FALSE;
  }
  UINTN Separators = 0;
  for (; *String != L'\0'; String++) {
    if (*String == Separator) {
      if (++Separators > MaxSeparators) {
        return FALSE;
      }
    } else if (!ShellIsDecimalDigit(*String)) {
      return FALSE;
    }
  }
  return Separators >= MinSeparators;
}

// Takes month/day/year with exactly two slashes. The time of day, zone and daylight fields go back
// as they were read.
SHELL_STATUS SetDateFromString(IN CONST CHAR16 *DateString) {
  if (!IsSeparatedDigits(DateString, L'/', 2, 2, FALSE)) {
    return SHELL_INVALID_PARAMETER;
  }
  EFI_TIME Time;
  SHELL_STATUS ShellStatus = ReadClock(u"date", &Time);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  CHAR16 *Copy = (CHAR16 *)AllocateCopyPool(StrSize(DateString), DateString);
  if (Copy == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  CHAR16 *Parts[3];
  SplitAt(Copy, L'/', Parts, 3);
  // All-ones values stand for parts that were not given. "12//2024" leaves the day at 0xFF, so
  // SetTime refuses the date instead of keeping the clock's current day.
  Time.Month = 0xFF;
  Time.Day = 0xFF;
  Time.Year = 0xFFFF;
  Time.Month = (UINT8)FieldValue(Parts[0], 0xFF);
  if (HasText(Parts[1])) {
    Time.Day = (UINT8)FieldValue(Parts[1], 0xFF);
  }
  if (HasText(Parts[2])) {
    Time.Year = (UINT16)FieldValue(Parts[2], 0xFFFF);
  }
  // The parts point into Copy, so it is freed only after the last of them has been read.
  FreePool(Copy);
  // Two-digit years run from 1998 to 2097: 98 becomes 1998 and 97 becomes 2097. A missing year is
  // 0xFFFF and is not touched here.
  if (Time.Year < 100) {
    Time.Year = (UINT16)(Time.Year + (Time.Year >= 98 ? 1900 : 2000));
  }
  return EFI_ERROR(gRT->SetTime(&Time)) ? SHELL_INVALID_PARAMETER : SHELL_SUCCESS;
}

// TimeZone is the offset as the user writes it, positive east of UTC, the opposite of what the
// clock stores. A NULL TimeString leaves the time as read and changes just the zone or the
// daylight setting.
SHELL_STATUS SetTimeFromString(IN CONST CHAR16 *TimeString OPTIONAL, IN CONST INT16 TimeZone, IN CONST UINT8 Daylight) {
  // One or two colons, as the seconds are optional.
  if (TimeString != NULL && !IsSeparatedDigits(TimeString, L':', 1, 2, FALSE)) {
    return SHELL_INVALID_PARAMETER;
  }
  // The keep marker is tested first, because its extra bits would fail the mask. Values 0 to 3
  // pass.
  if (Daylight != kKeepDaylight && (Daylight & ~(EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT)) != 0) {
    return SHELL_INVALID_PARAMETER;
  }
  EFI_TIME Time;
  SHELL_STATUS ShellStatus = ReadClock(u"time", &Time);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  if (TimeString != NULL) {
    CHAR16 *Copy = (CHAR16 *)AllocateCopyPool(StrSize(TimeString), TimeString);
    if (Copy == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    CHAR16 *Parts[3];
    SplitAt(Copy, L':', Parts, 3);
    Time.Hour = (UINT8)FieldValue(Parts[0], 0xFF);
    // Missing minutes are refused by way of 0xFF, but missing seconds count as zero: "12:30" sets
    // 12:30:00 and does not keep the running seconds.
    Time.Minute = HasText(Parts[1]) ? (UINT8)FieldValue(Parts[1], 0xFF) : 0xFF;
    Time.Second = HasText(Parts[2]) ? (UINT8)FieldValue(Parts[2], 0xFF) : 0;
    FreePool(Copy);
  }
  // The sign turns around here: an offset of 120 is stored as -120. A value that fits neither
  // branch, such as kKeepZone, leaves the zone that was read.
  if (TimeZone >= -1440 && TimeZone <= 1440) {
    Time.TimeZone = (INT16)-TimeZone;
  } else if (TimeZone == kUnspecifiedZone) {
    Time.TimeZone = kUnspecifiedZone;
  }
  if (Daylight != kKeepDaylight) {
    Time.Daylight = Daylight;
  }
  return EFI_ERROR(gRT->SetTime(&Time)) ? SHELL_INVALID_PARAMETER : SHELL_SUCCESS;
}

// Accepts the local word or hours:minutes with an optional minus, and sets only offsets found in
// the zone table. A plus sign is refused.
SHELL_STATUS SetTimeZoneFromString(IN CONST CHAR16 *TimeZoneString) {
  if (TimeZoneString == NULL) {
    return SHELL_INVALID_PARAMETER;
  }
  EFI_TIME Time;
  if (IsLocalWord(TimeZoneString)) {
    SHELL_STATUS ShellStatus = ReadClock(u"timezone", &Time);
    if (ShellStatus != SHELL_SUCCESS) {
      return ShellStatus;
    }
    Time.TimeZone = kUnspecifiedZone;
  } else {
    // The shape is checked before the clock is read, so malformed text does not cause a clock
    // warning.
    if (!IsSeparatedDigits(TimeZoneString, L':', 1, 1, TRUE)) {
      return SHELL_INVALID_PARAMETER;
    }
    SHELL_STATUS ShellStatus = ReadClock(u"timezone", &Time);
    if (ShellStatus != SHELL_SUCCESS) {
      return ShellStatus;
    }
    // Kept apart from the number, which is parsed without a sign.
    CONST BOOLEAN West = *TimeZoneString == L'-';
    CHAR16 *Copy = (CHAR16 *)AllocateCopyPool(StrSize(TimeZoneString), TimeZoneString);
    if (Copy == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    CHAR16 *Parts[2];
    // Parsing starts behind the minus, while FreePool still gets the start of the allocation.
    SplitAt(West ? Copy + 1 : Copy, L':', Parts, 2);
    // Bounded so that no product wraps into a zone of the table.
    CONST UINTN Hours = FieldValue(Parts[0], 0xFFFF);
    CONST UINTN Minutes = FieldValue(Parts[1], 0xFF);
    FreePool(Copy);
    // At most 65535 * 60 + 255 = 3932355, which fits without overflow.
    CONST INTN Magnitude = (INTN)(Hours * 60 + Minutes);
    // "5:30" gives 330 and looks up -330; "-3:30" gives 210 and looks up 210. "-34:07" gives 2047
    // and finds the local row, the case excluded below.
    CONST TIME_ZONE_ROW *Row = FindZone(West ? Magnitude : -Magnitude);
    // Local time is set by name only; an offset that happens to equal its
    // marker is no zone.
    if (Row == NULL || Row->Minutes == kUnspecifiedZone || Minutes == 0xFF) {
      return SHELL_INVALID_PARAMETER;
    }
    Time.TimeZone = Row->Minutes;
  }
  return EFI_ERROR(gRT->SetTime(&Time)) ? SHELL_INVALID_PARAMETER : SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI ShellCommandRunDate(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  // A failed parse returns at once; from here on every path runs to the ShellParamFreePackage at
  // the end.
  SHELL_STATUS ShellStatus = Level2ParseArguments(u"date", kDateOptions, FALSE, &Package, SHELL_OUT_OF_RESOURCES);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  // The command's own name counts as the first positional, so 2 means one argument. With a date
  // given, -sfo has no effect.
  CONST UINTN Count = ShellParamCountPositional(Package);
  if (Count > 2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel2HiiHandle, u"date");
    ShellStatus = SHELL_INVALID_PARAMETER;
  } else if (Count == 2) {
    CONST CHAR16 *Argument = ShellParamGetPositional(Package, 1);
    // Each failure, a clock that cannot be read included, ends as an invalid parameter naming the
    // argument.
    if (SetDateFromString(Argument) != SHELL_SUCCESS) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gLevel2HiiHandle, u"date", Argument);
      ShellStatus = SHELL_INVALID_PARAMETER;
    }
  } else {
    EFI_TIME Time;
    ShellStatus = ReadClock(u"date", &Time);
    if (ShellStatus == SHELL_SUCCESS) {
      if (ShellParamHasFlag(Package, u"-sfo")) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_SFO_HEADER, gLevel2HiiHandle, u"date");
        // The day comes first here but the month comes first in the plain format below; the order
        // must match each string's placeholders.
        ShellPrintHiiString(-1, -1, NULL, STR_DATE_SFO_FORMAT, gLevel2HiiHandle, (INT32)Time.Day, (INT32)Time.Month,
                            (INT32)Time.Year);
      } else {
        ShellPrintHiiString(-1, -1, NULL, STR_DATE_FORMAT, gLevel2HiiHandle, (INT32)Time.Month, (INT32)Time.Day,
                            (INT32)Time.Year);
      }
    }
  }
  // Comes last because Argument was obtained from the package.
  ShellParamFreePackage(Package);
  return ShellStatus;
}

SHELL_STATUS EFIAPI ShellCommandRunTime(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  SHELL_STATUS ShellStatus = Level2ParseArguments(u"time", AtLevel2() ? kTimeOptionsLevel2 : kTimeOptions, TRUE,
                                                  &Package, SHELL_OUT_OF_RESOURCES);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  EFI_TIME Time;
  // The clock is read before the arguments are judged, so a failing clock is reported ahead of a
  // surplus argument. The chain below tests this status first.
  ShellStatus = ReadClock(u"time", &Time);
  CONST CHAR16 *TimeArgument = ShellParamGetPositional(Package, 1);
  CONST BOOLEAN HasDaylight = ShellParamHasFlag(Package, u"-d");
  CONST BOOLEAN HasZone = ShellParamHasFlag(Package, u"-tz");
  // A flag can be present while its value is NULL, so presence and value are fetched separately:
  // "-d" alone shows the daylight setting, "-d 1" sets it.
  CONST CHAR16 *DaylightValue = ShellParamGetValue(Package, u"-d");
  CONST CHAR16 *ZoneValue = ShellParamGetValue(Package, u"-tz");
  if (ShellStatus != SHELL_SUCCESS) {
    // Reported by ReadClock.
  } else if (ShellParamCountPositional(Package) > 2) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel2HiiHandle, u"time");
    ShellStatus = SHELL_INVALID_PARAMETER;
  } else if (TimeArgument == NULL && !HasDaylight && !HasZone) {
    PrintTime(Time);
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_CRLF, gLevel2HiiHandle);
  } else if (HasDaylight && DaylightValue == NULL) {
    // This branch only shows; a time or zone on the same line is not applied.
    PrintTime(Time);
    // Bit 0 says that the clock is adjusted for daylight time and bit 1 that the adjustment is in
    // effect, so 3 means both.
    switch (Time.Daylight) {
      case 0:
        ShellPrintHiiString(-1, -1, NULL, STR_TIME_DST0, gLevel2HiiHandle);
        break;
      case 1:
        ShellPrintHiiString(-1, -1, NULL, STR_TIME_DST1, gLevel2HiiHandle);
        break;
      case 2:
        ShellPrintHiiString(-1, -1, NULL, STR_TIME_DST2, gLevel2HiiHandle);
        break;
      case 3:
        ShellPrintHiiString(-1, -1, NULL, STR_TIME_DST3, gLevel2HiiHandle);
        break;
      default:
        // Reached when the clock returns other bits as well. The message is printed, but the
        // command's status stays successful.
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_UEFI_FUNC_ERROR, gLevel2HiiHandle, u"time", u"gRT->GetTime",
                            u"TheTime.Daylight", (UINT32)Time.Daylight);
        break;
    }
  } else {
    // A "-tz" without a value changes nothing, like no "-tz" at all.
    INTN TimeZone = kKeepZone;
    if (ZoneValue != NULL) {
      if (IsLocalWord(ZoneValue)) {
        // Skips the range test below, which 2047 would fail.
        TimeZone = kUnspecifiedZone;
      } else {
        // The sign is taken off by hand because ShellParseUintn reads an unsigned number. "-300"
        // becomes -300 here and is stored as 300.
        CONST BOOLEAN Negative = *ZoneValue == L'-';
        CONST CHAR16 *Digits = (*ZoneValue == L'-' || *ZoneValue == L'+') ? ZoneValue + 1 : ZoneValue;
        CONST UINTN Number = ShellParseUintn(Digits);
        // The bound is tested on the unsigned number, before the cast could turn a huge one
        // negative.
        if (Number <= 1440) {
          TimeZone = Negative ? -(INTN)Number : (INTN)Number;
        } else if (Number != MAX_UINTN) {
          TimeZone = 2 * kKeepZone;  // out of range, whatever its sign
        }
        // A Number of MAX_UINTN leaves TimeZone at kKeepZone, and 1441 is refused here just like
        // the 2882 set above. Without a value this test is not reached, so there 1441 survives and
        // means no change.
        if (TimeZone < -1440 || TimeZone > 1440) {
          ShellPrintHiiString(-1, -1, NULL, STR_GEN_PROBLEM_VAL, gLevel2HiiHandle, u"time", Digits, u"-tz");
          ShellStatus = SHELL_INVALID_PARAMETER;
        }
      }
    }
    UINT8 Daylight = kKeepDaylight;
    if (ShellStatus == SHELL_SUCCESS && DaylightValue != NULL) {
      // A leading minus maps to 0xFF, which the next test refuses.
      CONST UINTN Number = *DaylightValue == L'-' ? kKeepDaylight : ShellParseUintn(DaylightValue);
      // 2 is refused here although SetTimeFromString would take it.
      if (Number != 0 && Number != 1 && Number != 3) {
        ShellPrintHiiString(-1, -1, NULL, STR_GEN_PROBLEM_VAL, gLevel2HiiHandle, u"time", DaylightValue, u"-d");
        ShellStatus = SHELL_INVALID_PARAMETER;
      } else {
        Daylight = (UINT8)Number;
      }
    }
    // The cast loses nothing: after a successful check TimeZone is within -1440 to 1441 or is
    // 2047.
    if (ShellStatus == SHELL_SUCCESS && SetTimeFromString(TimeArgument, (INT16)TimeZone, Daylight) != SHELL_SUCCESS) {
      // TimeArgument is NULL when only -d or -tz was given, so it is replaced before it reaches
      // the formatter.
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gLevel2HiiHandle, u"time",
                          TimeArgument == NULL ? u"" : TimeArgument);
      ShellStatus = SHELL_INVALID_PARAMETER;
    }
  }
  ShellParamFreePackage(Package);
  return ShellStatus;
}

SHELL_STATUS EFIAPI ShellCommandRunTimeZone(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LIST_ENTRY *Package = NULL;
  CONST BOOLEAN Level2 = AtLevel2();
  SHELL_STATUS ShellStatus = Level2ParseArguments(u"timezone", Level2 ? kTimeZoneOptionsLevel2 : kTimeZoneOptions,
                                                  !Level2, &Package, SHELL_OUT_OF_RESOURCES);
  if (ShellStatus != SHELL_SUCCESS) {
    return ShellStatus;
  }
  CONST BOOLEAN List = ShellParamHasFlag(Package, u"-l");
  CONST BOOLEAN Full = ShellParamHasFlag(Package, u"-f");
  // Takes no positional argument besides the command's name, unlike date and time.
  if (ShellParamCountPositional(Package) > 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_TOO_MANY, gLevel2HiiHandle, u"timezone");
    ShellStatus = SHELL_INVALID_PARAMETER;
  } else if (ShellParamHasFlag(Package, u"-s")) {
    CONST CHAR16 *Value = ShellParamGetValue(Package, u"-s");
    // The conflict is tested before the value, so "-s -l" names the conflict even if a value is
    // missing too.
    if (List || Full) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gLevel2HiiHandle, u"timezone", u"-l or -f");
      ShellStatus = SHELL_INVALID_PARAMETER;
    } else if (Value == NULL) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_NO_VALUE, gLevel2HiiHandle, u"timezone", u"-s");
      ShellStatus = SHELL_INVALID_PARAMETER;
    } else if (SetTimeZoneFromString(Value) != SHELL_SUCCESS) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_INV, gLevel2HiiHandle, u"timezone", Value);
      ShellStatus = SHELL_INVALID_PARAMETER;
    }
  } else if (List) {
    // Listing does not read the clock, so it works without one. With both -l and -f given, -l
    // decides.
    for (CONST TIME_ZONE_ROW &Row : kTimeZoneTable) {
      ShellPrintHiiString(-1, -1, NULL, Row.Text, gLevel2HiiHandle);
    }
  } else {
    EFI_TIME Time;
    ShellStatus = ReadClock(u"timezone", &Time);
    if (ShellStatus == SHELL_SUCCESS) {
      CONST TIME_ZONE_ROW *Row = FindZone(Time.TimeZone);
      // With -f, a local clock goes to the next branch, since the table has a row for it. So 2047
      // does not reach the offset branch, where it would be shown as 34 hours and 7 minutes.
      if (Time.TimeZone == kUnspecifiedZone && !Full) {
        ShellPrintHiiString(-1, -1, NULL, STR_TIMEZONE_SIMPLE_LOCAL, gLevel2HiiHandle);
      } else if (Row != NULL && Full) {
        ShellPrintHiiString(-1, -1, NULL, Row->Text, gLevel2HiiHandle);
      } else {
        // Serves every zone without -f, and with -f those that have no row. A stored 100 is shown
        // with "-", 1 and 40.
        ShellPrintHiiString(-1, -1, NULL, STR_TIMEZONE_SIMPLE, gLevel2HiiHandle, OffsetSign(Time.TimeZone),
                            OffsetHours(Time.TimeZone), OffsetMinutes(Time.TimeZone));
        // The extra text tells a -f user that the offset is not in the table.
        if (Row == NULL && Full) {
          ShellPrintHiiString(-1, -1, NULL, STR_TIMEZONE_NI, gLevel2HiiHandle);
        }
      }
    }
  }
  ShellParamFreePackage(Package);
  return ShellStatus;
}

// The real-time clock services.
#include <HostPkg/Clock.h>
#include <HostPkg/Time.h>
#include <HostPkg/Variables.h>

#include <cstring>
#include <ctime>

namespace Host {

namespace {

// Keeps the machine's real-time clock as a base clock plus an offset. Setting the time leaves the
// base alone: it works out the offset, saves it with time zone and daylight flags in the variable
// store, and reading adds it back. The base is the host's real-time clock or, with a virtual
// clock, a fixed start plus the machine's elapsed time. The runtime table's functions carry no
// context, so they reach the live object through a file-wide pointer that the constructor sets and
// the destructor clears.
constexpr char kRtcSettingName[] = "Rtc";
constexpr INT64 kNanosecondsPerSecond = 1000000000;
constexpr INT64 kSecondsPerDay = 86400;

TimeServices *gTimeServices = nullptr;

bool IsLeapYear(INT64 Year) {
  return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

// Month must be 1 to 12, as it indexes the array; IsValidTime checks it before it calls this.
unsigned DaysInMonth(INT64 Year, unsigned Month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back; eras of
// 400 years repeat exactly.
INT64 DaysFromCivil(INT64 Year, unsigned Month, unsigned Day) {
  // Years are counted from March, which puts the leap day at the end: January and February belong
  // to the year before.
  Year -= Month <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // falls in era -1, not 0.
  const INT64 Era = (Year >= 0 ? Year : Year - 399) / 400;
  const INT64 YearOfEra = Year - Era * 400;
  // The fraction gives the days before a month counted from March: 0 for March, 31 for April, 61
  // for May.
  const INT64 DayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
  const INT64 DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  // An era has 146097 days, and 719468 moves day 0 to 1970-01-01. That date becomes year 1969, era
  // 4, day of era 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return Era * 146097 + DayOfEra - 719468;
}

void CivilFromDays(INT64 Days, INT64 &Year, unsigned &Month, unsigned &Day) {
  Days += 719468;
  const INT64 Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const INT64 DayOfEra = Days - Era * 146097;
  // Takes out the leap days so that 365 divides evenly. For day of era 135080: (135080 - 92 + 3 -
  // 0) / 365 = 369.
  const INT64 YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const INT64 DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const INT64 MonthIndex = (5 * DayOfYear + 2) / 153;
  Day = static_cast<unsigned>(DayOfYear - (153 * MonthIndex + 2) / 5 + 1);
  Month = static_cast<unsigned>(MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9);
  Year = YearOfEra + Era * 400 + (Month <= 2);
}

bool IsValidTimeZone(INT16 TimeZone) {
  // The unspecified value lies outside the range of minutes, so it needs its own test.
  return (TimeZone >= -1440 && TimeZone <= 1440) || TimeZone == EFI_UNSPECIFIED_TIMEZONE;
}

constexpr UINT8 kDaylightBits = EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT;

// The ranges of every EFI_TIME field, and a day that exists in its month.
bool IsValidTime(const EFI_TIME &Time) {
  return Time.Year >= 1900 && Time.Year <= 9999 && Time.Month >= 1 && Time.Month <= 12 && Time.Day >= 1 &&
         Time.Day <= DaysInMonth(Time.Year, Time.Month) && Time.Hour <= 23 && Time.Minute <= 59 && Time.Second <= 59 &&
         Time.Nanosecond < kNanosecondsPerSecond && IsValidTimeZone(Time.TimeZone) &&
         (Time.Daylight & ~kDaylightBits) == 0;
}

EFI_STATUS EFIAPI RtGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  return gTimeServices->GetTime(Time, Capabilities);
}

EFI_STATUS EFIAPI RtSetTime(EFI_TIME *Time) {
  return gTimeServices->SetTime(Time);
}

EFI_STATUS EFIAPI RtGetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RtSetWakeupTime(BOOLEAN Enable, EFI_TIME *Time) {
  return EFI_UNSUPPORTED;
}

}  // namespace

TimeServices::TimeServices(Machine &Owner) : Machine_(Owner) {
  gTimeServices = this;
  std::optional<std::vector<UINT8>> Stored = Machine_.Variables().PlatformSetting(kRtcSettingName);
  if (!Stored) {
    return;
  }
  RtcSetting Setting;
  if (Stored->size() == sizeof(Setting)) {
    std::memcpy(&Setting, Stored->data(), sizeof(Setting));
  }
  // The size is tested again first, so with a wrong size the fields, which were never filled, are
  // not read.
  if (Stored->size() != sizeof(Setting) || Setting.OffsetNanoseconds >= kNanosecondsPerSecond ||
      !IsValidTimeZone(Setting.TimeZone) || (Setting.Daylight & ~kDaylightBits) != 0) {
    // Terminate exits or throws, so the assignment below sees only a valid setting.
    Machine_.Terminate(1, "variable store " + Machine_.Config().VariableFile +
                              " has a malformed clock setting; not using it (move it away to start with an empty "
                              "store)");
  }
  Rtc_ = Setting;
}

TimeServices::~TimeServices() {
  gTimeServices = nullptr;
}

void TimeServices::InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices) {
  RuntimeServices.GetTime = RtGetTime;
  RuntimeServices.SetTime = RtSetTime;
  RuntimeServices.GetWakeupTime = RtGetWakeupTime;
  RuntimeServices.SetWakeupTime = RtSetWakeupTime;
  RuntimeServices.ResetSystem = ResetSystem;
}

void TimeServices::BaseNow(INT64 &Seconds, UINT32 &Nanoseconds) const {
  if (Machine_.Config().VirtualClock) {
    UINT64 Elapsed = Machine_.Time().Now();
    Seconds = kVirtualClockStart + static_cast<INT64>(Elapsed / kNanosecondsPerSecond);
    Nanoseconds = static_cast<UINT32>(Elapsed % kNanosecondsPerSecond);
    return;
  }
  timespec Now;
  ::clock_gettime(CLOCK_REALTIME, &Now);
  Seconds = Now.tv_sec;
  Nanoseconds = static_cast<UINT32>(Now.tv_nsec);
}

EFI_STATUS TimeServices::GetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  if (Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  INT64 Seconds = 0;
  UINT32 Nanoseconds = 0;
  BaseNow(Seconds, Nanoseconds);
  Seconds += Rtc_.OffsetSeconds;
  Nanoseconds += Rtc_.OffsetNanoseconds;
  // Both parts are below one second, so the sum fits in 32 bits and one carry is enough.
  if (Nanoseconds >= kNanosecondsPerSecond) {
    Nanoseconds -= kNanosecondsPerSecond;
    Seconds++;
  }
  // Rounds down for times before 1970: second -1 gives day -1 and second of day 86399.
  INT64 Days = (Seconds >= 0 ? Seconds : Seconds - (kSecondsPerDay - 1)) / kSecondsPerDay;
  INT64 SecondOfDay = Seconds - Days * kSecondsPerDay;
  INT64 Year = 0;
  unsigned Month = 0;
  unsigned Day = 0;
  CivilFromDays(Days, Year, Month, Day);

  *Time = {};
  Time->Year = static_cast<UINT16>(Year);
  Time->Month = static_cast<UINT8>(Month);
  Time->Day = static_cast<UINT8>(Day);
  Time->Hour = static_cast<UINT8>(SecondOfDay / 3600);
  Time->Minute = static_cast<UINT8>(SecondOfDay / 60 % 60);
  Time->Second = static_cast<UINT8>(SecondOfDay % 60);
  Time->Nanosecond = Nanoseconds;
  Time->TimeZone = Rtc_.TimeZone;
  Time->Daylight = Rtc_.Daylight;
  if (Capabilities != nullptr) {
    Capabilities->Resolution = 1;
    Capabilities->Accuracy = 50000000;  // 50 parts per million
    Capabilities->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS TimeServices::SetTime(const EFI_TIME *Time) {
  if (Time == nullptr || !IsValidTime(*Time)) {
    return EFI_INVALID_PARAMETER;
  }
  INT64 Seconds = 0;
  UINT32 Nanoseconds = 0;
  BaseNow(Seconds, Nanoseconds);
  INT64 Wanted = DaysFromCivil(Time->Year, Time->Month, Time->Day) * kSecondsPerDay + Time->Hour * 3600 +
                 Time->Minute * 60 + Time->Second;
  RtcSetting Setting{};
  // Keeps the nanosecond offset between 0 and 999999999, as the constructor demands. With the base
  // at 100.7 s and 105.2 s wanted, the difference of 5 s lends one second: the offset is 4 s and
  // 500000000 ns.
  Setting.OffsetSeconds = Wanted - Seconds;
  if (Time->Nanosecond >= Nanoseconds) {
    Setting.OffsetNanoseconds = Time->Nanosecond - Nanoseconds;
  } else {
    Setting.OffsetNanoseconds = static_cast<UINT32>(Time->Nanosecond + kNanosecondsPerSecond - Nanoseconds);
    Setting.OffsetSeconds--;
  }
  Setting.TimeZone = Time->TimeZone;
  Setting.Daylight = Time->Daylight;
  std::vector<UINT8> Bytes(sizeof(Setting));
  std::memcpy(Bytes.data(), &Setting, sizeof(Setting));
  // Saved before Rtc_ changes, so after a failed write the clock runs on as before.
  if (Machine_.Variables().SetPlatformSetting(kRtcSettingName, Bytes) != EFI_SUCCESS) {
    return EFI_DEVICE_ERROR;
  }
  Rtc_ = Setting;
  return EFI_SUCCESS;
}

}  // namespace Host

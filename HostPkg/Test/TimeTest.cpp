// The real-time clock services through the runtime-services table.
#include <HostPkg/TestFolder.h>
#include <HostPkg/Machine.h>
#include <HostPkg/Time.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

namespace {

// An empty VariableFile gives a machine without a store file, so what it sets ends with it. The
// virtual clock is the default because it makes exact comparisons possible.
std::unique_ptr<Host::Machine> NewMachine(const std::string &VariableFile, bool VirtualClock = true) {
  Host::MachineConfig Config;
  Config.VariableFile = VariableFile;
  Config.VirtualClock = VirtualClock;
  auto Machine = std::make_unique<Host::Machine>(Config);
  Machine->ThrowOnTerminate = true;
  return Machine;
}

EFI_TIME Now(Host::Machine &M) {
  EFI_TIME Time;
  EXPECT_EQ(M.RuntimeServices()->GetTime(&Time, nullptr), EFI_SUCCESS);
  return Time;
}

// EFI_TIME has no comparison operator and contains padding bytes, so the meaningful fields are
// collected in a tuple that can be compared with ==.
auto Fields(const EFI_TIME &T) {
  return std::make_tuple(T.Year, T.Month, T.Day, T.Hour, T.Minute, T.Second, T.Nanosecond, T.TimeZone, T.Daylight);
}

// Seconds since 1970 of the calendar fields, read as UTC.
INT64 Seconds(const EFI_TIME &T) {
  // tm counts years from 1900 and months from 0. The time zone is ignored, so a difference between
  // two results is meaningful only when both times use the same zone.
  std::tm Calendar{};
  Calendar.tm_year = T.Year - 1900;
  Calendar.tm_mon = T.Month - 1;
  Calendar.tm_mday = T.Day;
  Calendar.tm_hour = T.Hour;
  Calendar.tm_min = T.Minute;
  Calendar.tm_sec = T.Second;
  return ::timegm(&Calendar);
}

// Fills in the fields without checking them and zeroes the rest, the padding included.
EFI_TIME Make(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, UINT8 Second, UINT32 Nanosecond = 0,
              INT16 TimeZone = 0, UINT8 Daylight = 0) {
  EFI_TIME T{};
  T.Year = Year;
  T.Month = Month;
  T.Day = Day;
  T.Hour = Hour;
  T.Minute = Minute;
  T.Second = Second;
  T.Nanosecond = Nanosecond;
  T.TimeZone = TimeZone;
  T.Daylight = Daylight;
  return T;
}

// Covers the fixed start date and the reported capabilities, a null time pointer, and the wake-up
// services, which report that they are unsupported.
TEST(Time, TheVirtualClockStartsAtItsFixedDate) {
  auto M = NewMachine("");
  EFI_TIME Time;
  EFI_TIME_CAPABILITIES Capabilities{};
  ASSERT_EQ(M->RuntimeServices()->GetTime(&Time, &Capabilities), EFI_SUCCESS);
  EXPECT_EQ(Fields(Time), Fields(Make(2025, 1, 1, 0, 0, 0)));
  EXPECT_EQ(Capabilities.Resolution, 1u);
  EXPECT_EQ(Capabilities.SetsToZero, FALSE);
  EXPECT_EQ(M->RuntimeServices()->GetTime(nullptr, nullptr), EFI_INVALID_PARAMETER);

  BOOLEAN Enabled = 0, Pending = 0;
  EXPECT_EQ(M->RuntimeServices()->GetWakeupTime(&Enabled, &Pending, &Time), EFI_UNSUPPORTED);
  EXPECT_EQ(M->RuntimeServices()->SetWakeupTime(TRUE, &Time), EFI_UNSUPPORTED);
}

TEST(Time, TheRealClockFollowsTheHostWallClock) {
  auto M = NewMachine("", false);
  INT64 Host = std::time(nullptr);
  INT64 Machine = Seconds(Now(*M));
  // Both clocks have a resolution of one second and are read one after the other, so a small
  // difference is allowed.
  EXPECT_LE(std::abs(Machine - Host), 2);
}

// Applies a single change to a valid date for each case, so a refusal can be traced to that
// change.
TEST(Time, SetTimeChecksEveryField) {
  struct Case {
    const char *What;
    std::function<void(EFI_TIME &)> Change;
    EFI_STATUS Expected;
  };
  // The cases sit on both sides of each limit, such as zones 1440 and 1441. The leap years cover
  // the century rule: 1900 is divisible by 100 but not by 400 and has no February 29, while 2000
  // has one. April 31 also sets the month, because May has 31 days.
  const Case Cases[] = {
      {"year 1899", [](EFI_TIME &T) { T.Year = 1899; }, EFI_INVALID_PARAMETER},
      {"year 10000", [](EFI_TIME &T) { T.Year = 10000; }, EFI_INVALID_PARAMETER},
      {"month 0", [](EFI_TIME &T) { T.Month = 0; }, EFI_INVALID_PARAMETER},
      {"month 13", [](EFI_TIME &T) { T.Month = 13; }, EFI_INVALID_PARAMETER},
      {"day 0", [](EFI_TIME &T) { T.Day = 0; }, EFI_INVALID_PARAMETER},
      {"April 31", [](EFI_TIME &T) { T.Month = 4, T.Day = 31; }, EFI_INVALID_PARAMETER},
      {"February 29 of 2023", [](EFI_TIME &T) { T.Year = 2023, T.Month = 2, T.Day = 29; }, EFI_INVALID_PARAMETER},
      {"February 29 of 1900", [](EFI_TIME &T) { T.Year = 1900, T.Month = 2, T.Day = 29; }, EFI_INVALID_PARAMETER},
      {"hour 24", [](EFI_TIME &T) { T.Hour = 24; }, EFI_INVALID_PARAMETER},
      {"minute 60", [](EFI_TIME &T) { T.Minute = 60; }, EFI_INVALID_PARAMETER},
      {"second 60", [](EFI_TIME &T) { T.Second = 60; }, EFI_INVALID_PARAMETER},
      {"nanosecond 10^9", [](EFI_TIME &T) { T.Nanosecond = 1000000000; }, EFI_INVALID_PARAMETER},
      {"time zone -1441", [](EFI_TIME &T) { T.TimeZone = -1441; }, EFI_INVALID_PARAMETER},
      {"time zone 1441", [](EFI_TIME &T) { T.TimeZone = 1441; }, EFI_INVALID_PARAMETER},
      {"undefined daylight bit", [](EFI_TIME &T) { T.Daylight = 0x04; }, EFI_INVALID_PARAMETER},
      {"February 29 of 2000", [](EFI_TIME &T) { T.Year = 2000, T.Month = 2, T.Day = 29; }, EFI_SUCCESS},
      {"first moment", [](EFI_TIME &T) { T = Make(1900, 1, 1, 0, 0, 0); }, EFI_SUCCESS},
      {"last moment", [](EFI_TIME &T) { T = Make(9999, 12, 31, 23, 59, 59, 999999999); }, EFI_SUCCESS},
      {"time zone -1440", [](EFI_TIME &T) { T.TimeZone = -1440; }, EFI_SUCCESS},
      {"time zone 1440", [](EFI_TIME &T) { T.TimeZone = 1440; }, EFI_SUCCESS},
      {"unspecified time zone", [](EFI_TIME &T) { T.TimeZone = EFI_UNSPECIFIED_TIMEZONE; }, EFI_SUCCESS},
      {"both daylight bits", [](EFI_TIME &T) { T.Daylight = EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT; },
       EFI_SUCCESS},
  };
  // One machine serves all cases, so the clock carries over from one to the next. Before is read
  // anew each time, to show that a refused time leaves the clock as the last accepted one set it.
  auto M = NewMachine("");
  EXPECT_EQ(M->RuntimeServices()->SetTime(nullptr), EFI_INVALID_PARAMETER);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    const EFI_TIME Before = Now(*M);
    EFI_TIME Wanted = Make(2026, 5, 17, 8, 30, 15, 250);
    C.Change(Wanted);
    EXPECT_EQ(M->RuntimeServices()->SetTime(&Wanted), C.Expected);
    // The virtual clock stands still, so a clock that was set reads back exactly.
    EXPECT_EQ(Fields(Now(*M)), Fields(C.Expected == EFI_SUCCESS ? Wanted : Before));
  }
}

TEST(Time, TheSetTimeOffsetSurvivesANewMachine) {
  const Host::TestFolder Scratch("zel-time");
  const std::filesystem::path &Folder = Scratch.Path();
  const std::string Store = (Folder / "store").string();
  // The half second, the zone and the daylight flag are nonzero on purpose, so losing any of them
  // between machines would show up.
  const EFI_TIME Virtual = Make(2031, 7, 4, 10, 20, 30, 500000000, -300, EFI_TIME_ADJUST_DAYLIGHT);
  {
    // The block ends this machine before the next one opens the same store, so the second machine
    // can know the time only from the file.
    auto M = NewMachine(Store);
    EFI_TIME Copy = Virtual;
    ASSERT_EQ(M->RuntimeServices()->SetTime(&Copy), EFI_SUCCESS);
  }
  {
    auto M = NewMachine(Store);
    EXPECT_EQ(Fields(Now(*M)), Fields(Virtual));
  }
  // On the real clock the offset keeps the set time running from there.
  const EFI_TIME Real = Make(2040, 2, 29, 12, 0, 0, 0, 60, 0);
  {
    // Uses the same store, which still holds the first setting; this SetTime has to replace it.
    auto M = NewMachine(Store, false);
    EFI_TIME Copy = Real;
    ASSERT_EQ(M->RuntimeServices()->SetTime(&Copy), EFI_SUCCESS);
  }
  {
    auto M = NewMachine(Store, false);
    EFI_TIME Time = Now(*M);
    // The clock ran on between setting and reading, so the time may be up to two seconds later but
    // never earlier. The zone is checked separately because Seconds ignores it.
    EXPECT_LE(Seconds(Time) - Seconds(Real), 2);
    EXPECT_GE(Seconds(Time) - Seconds(Real), 0);
    EXPECT_EQ(Time.TimeZone, 60);
  }
  // Without a store file the clock is set for this machine only.
  {
    auto M = NewMachine("");
    EFI_TIME Copy = Virtual;
    ASSERT_EQ(M->RuntimeServices()->SetTime(&Copy), EFI_SUCCESS);
  }
  // A new machine without a store is back at the virtual clock's start date, so the setting above
  // left nothing behind.
  auto M = NewMachine("");
  EXPECT_EQ(Fields(Now(*M)), Fields(Make(2025, 1, 1, 0, 0, 0)));
}

}  // namespace

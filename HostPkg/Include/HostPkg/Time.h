// GetTime, SetTime, wakeup time and ResetSystem.
//
// The real-time clock reads the host's wall clock (UTC), or with
// MachineConfig.VirtualClock a clock that starts at 2025-01-01 00:00:00 and
// advances only with the machine's virtual time, plus the offset SetTime
// stores. The offset, time zone and daylight flags are kept in the variable
// store as the platform setting "Rtc", so a later run keeps them. Wakeup
// alarms are not supported: both wakeup services return EFI_UNSUPPORTED.
//
// ResetSystem ends the run: exit status 10 cold, 11 warm, 12 shutdown,
// 13 platform-specific, with the message "reset: cold" and so on, followed
// by the reset data's string in parentheses when one is given.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

// The "Rtc" platform setting.
struct RtcSetting {
  INT64 OffsetSeconds;
  UINT32 OffsetNanoseconds;  // below one second, added to OffsetSeconds
  INT16 TimeZone;
  UINT8 Daylight;
  UINT8 Reserved;
};
static_assert(sizeof(RtcSetting) == 16, "RtcSetting layout");
static_assert(OFFSET_OF(RtcSetting, TimeZone) == 12, "RtcSetting layout");

class TimeServices {
 public:
  // 2025-01-01 00:00:00 as seconds since 1970-01-01 00:00:00.
  static constexpr INT64 kVirtualClockStart = 1735689600;

  explicit TimeServices(Machine &Owner);
  ~TimeServices();
  TimeServices(const TimeServices &) = delete;
  TimeServices &operator=(const TimeServices &) = delete;

  // Puts this component's members into the service tables.
  void InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices);

  EFI_STATUS GetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities);
  EFI_STATUS SetTime(const EFI_TIME *Time);

 private:
  // The clock before the offset, in seconds and nanoseconds since 1970.
  void BaseNow(INT64 &Seconds, UINT32 &Nanoseconds) const;

  Machine &Machine_;
  RtcSetting Rtc_{0, 0, 0, 0, 0};
};

// The runtime-services ResetSystem; never returns.
VOID EFIAPI ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData);

}  // namespace Host

// Stall, watchdog, monotonic count, CRC32, CopyMem, SetMem and
// ExitBootServices.
#pragma once

#include <HostPkg/Machine.h>

#include <string>

namespace Host {

// CRC32 of the UEFI specification (the IEEE 802.3 polynomial), as
// CalculateCrc32 computes it.
UINT32 Crc32(const void *Data, std::size_t Size);

class MiscServices {
 public:
  explicit MiscServices(Machine &Owner);
  ~MiscServices();
  MiscServices(const MiscServices &) = delete;
  MiscServices &operator=(const MiscServices &) = delete;

  // Puts this component's members into the service tables.
  void InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices);

  EFI_STATUS SetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize, const CHAR16 *WatchdogData);
  EFI_STATUS GetNextMonotonicCount(UINT64 *Count);
  EFI_STATUS GetNextHighMonotonicCount(UINT32 *HighCount);
  EFI_STATUS ExitBootServices(EFI_HANDLE ImageHandle, UINTN MapKey);

  // True once ExitBootServices succeeded: every boot service then stops the
  // machine with a message naming it.
  bool BootServicesExited() const { return Exited_; }

 private:
  static VOID EFIAPI WatchdogExpired(EFI_EVENT Event, VOID *Context);
  void RefuseBootServices();
  void RestoreBootServices();

  Machine &Machine_;
  EFI_EVENT Watchdog_ = nullptr;
  UINT64 WatchdogCode_ = 0;
  std::u16string WatchdogData_;
  UINT64 MonotonicCount_ = 0;
  bool BeforeExitSignalled_ = false;
  bool Exited_ = false;
  EFI_BOOT_SERVICES Saved_{};
};

}  // namespace Host

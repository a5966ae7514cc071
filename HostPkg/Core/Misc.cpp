// Stall, watchdog, monotonic count, CRC32, CopyMem, SetMem and
// ExitBootServices.
#include <HostPkg/Misc.h>

#include <HostPkg/Events.h>
#include <HostPkg/Memory.h>

#include <Guid/EventGroup.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace Host {

namespace {

MiscServices &Misc() {
  return Machine::Current().Misc();
}

// Microseconds become nanoseconds for the event clock: 5 gives 5000. A count above ~0ULL / 1000
// would wrap to a short stall, so it saturates to the largest value instead.
EFI_STATUS EFIAPI TableStall(IN UINTN Microseconds) {
  const UINT64 Nanoseconds = Microseconds > ~0ULL / 1000 ? ~0ULL : static_cast<UINT64>(Microseconds) * 1000;
  Machine::Current().Events().Stall(Nanoseconds);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TableSetWatchdogTimer(IN UINTN Timeout, IN UINT64 WatchdogCode, IN UINTN DataSize,
                                        IN CHAR16 *WatchdogData OPTIONAL) {
  return Misc().SetWatchdogTimer(Timeout, WatchdogCode, DataSize, WatchdogData);
}

EFI_STATUS EFIAPI TableGetNextMonotonicCount(OUT UINT64 *Count) {
  return Misc().GetNextMonotonicCount(Count);
}

EFI_STATUS EFIAPI TableGetNextHighMonotonicCount(OUT UINT32 *HighCount) {
  return Misc().GetNextHighMonotonicCount(HighCount);
}

EFI_STATUS EFIAPI TableCalculateCrc32(IN VOID *Data, IN UINTN DataSize, OUT UINT32 *Crc32Out) {
  // An empty buffer is refused here, although Crc32 itself would return 0 for it.
  if (Data == nullptr || DataSize == 0 || Crc32Out == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc32Out = Crc32(Data, DataSize);
  return EFI_SUCCESS;
}

// Overlapping buffers are copied as if through a temporary buffer.
VOID EFIAPI TableCopyMem(IN VOID *Destination, IN VOID *Source, IN UINTN Length) {
  // The C library requires valid pointers even for a zero length, so the guard lets a caller pass
  // null with nothing to copy.
  if (Length != 0) {
    std::memmove(Destination, Source, Length);
  }
}

// The table takes the size before the value, while memset takes them the other way round.
VOID EFIAPI TableSetMem(IN VOID *Buffer, IN UINTN Size, IN UINT8 Value) {
  if (Size != 0) {
    std::memset(Buffer, Value, Size);
  }
}

EFI_STATUS EFIAPI TableExitBootServices(IN EFI_HANDLE ImageHandle, IN UINTN MapKey) {
  return Misc().ExitBootServices(ImageHandle, MapKey);
}

// After ExitBootServices every member of the table stops the machine with
// its own name, with the member's exact type so no call is mistyped.
[[noreturn]] void StopAfterExit(const char *Name) {
  Machine::Current().Terminate(2,
                               std::string("firmware fault: boot service ") + Name + " called after ExitBootServices");
}

// Only the two specialisations below have a body, so a table member that is not a plain or
// variadic function pointer fails to compile. Call needs no return value because StopAfterExit
// does not return.
template <typename Function, const char *Name>
struct Refused;
template <typename Result, typename... Arguments, const char *Name>
struct Refused<Result (*)(Arguments...), Name> {
  static Result Call(Arguments...) { StopAfterExit(Name); }
};
template <typename Result, typename... Arguments, const char *Name>
struct Refused<Result (*)(Arguments..., ...), Name> {
  static Result Call(Arguments..., ...) { StopAfterExit(Name); }
};

// This list drives both the name constants and RefuseBootServices. A service left out of it would
// keep its working pointer after ExitBootServices.
#define ZEL_BOOT_SERVICE_MEMBERS(X)                                                                                  \
  X(RaiseTPL)                                                                                                        \
  X(RestoreTPL)                                                                                                      \
  X(AllocatePages)                                                                                                   \
  X(FreePages) X(GetMemoryMap) X(AllocatePool) X(FreePool) X(CreateEvent) X(SetTimer) X(WaitForEvent) X(SignalEvent) \
      X(CloseEvent) X(CheckEvent) X(InstallProtocolInterface) X(ReinstallProtocolInterface)                          \
          X(UninstallProtocolInterface) X(HandleProtocol) X(RegisterProtocolNotify) X(LocateHandle)                  \
              X(LocateDevicePath) X(InstallConfigurationTable) X(LoadImage) X(StartImage) X(Exit) X(UnloadImage)     \
                  X(ExitBootServices) X(GetNextMonotonicCount) X(Stall) X(SetWatchdogTimer) X(ConnectController)     \
                      X(DisconnectController) X(OpenProtocol) X(CloseProtocol) X(OpenProtocolInformation)            \
                          X(ProtocolsPerHandle) X(LocateHandleBuffer) X(LocateProtocol)                              \
                              X(InstallMultipleProtocolInterfaces) X(UninstallMultipleProtocolInterfaces)            \
                                  X(CalculateCrc32) X(CopyMem) X(SetMem) X(CreateEventEx)

// A string literal cannot be a template argument but a named array can, so X(Stall) yields kStall
// holding "Stall", which Refused takes as its Name.
#define ZEL_NAME_OF(Member) constexpr char kName##Member[] = #Member;
ZEL_BOOT_SERVICE_MEMBERS(ZEL_NAME_OF)
#undef ZEL_NAME_OF

}  // namespace

MiscServices::MiscServices(Machine &Owner) : Machine_(Owner) {
  // Devices tear down through the table: give it back before they go.
  Machine_.AddShutdownHook([this] { RestoreBootServices(); });
}

MiscServices::~MiscServices() = default;

// Table entries carry no object pointer, so those that need state find it through
// Machine::Current() on each call. Slots not assigned here keep what they held.
void MiscServices::InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices) {
  BootServices.Stall = TableStall;
  BootServices.SetWatchdogTimer = TableSetWatchdogTimer;
  BootServices.GetNextMonotonicCount = TableGetNextMonotonicCount;
  BootServices.CalculateCrc32 = TableCalculateCrc32;
  BootServices.CopyMem = TableCopyMem;
  BootServices.SetMem = TableSetMem;
  BootServices.ExitBootServices = TableExitBootServices;
  RuntimeServices.GetNextHighMonotonicCount = TableGetNextHighMonotonicCount;
}

// Runs when the event armed by SetWatchdogTimer fires; Context is the this pointer given to
// CreateEvent.
VOID EFIAPI MiscServices::WatchdogExpired(EFI_EVENT Event, VOID *Context) {
  auto *Self = static_cast<MiscServices *>(Context);
  std::string Text;
  // Characters outside ASCII become '?', so 0xE9 prints as '?', and each byte of the message can
  // later be widened back to one CHAR16.
  for (CHAR16 Character : Self->WatchdogData_) {
    Text += Character < 0x80 ? static_cast<char>(Character) : '?';
  }
  char Code[32];
  std::snprintf(Code, sizeof(Code), "0x%llX", static_cast<unsigned long long>(Self->WatchdogCode_));
  std::string Message = std::string("watchdog timer expired (code ") + Code + ")";
  if (!Text.empty()) {
    Message += ": " + Text;
  }
  // A watchdog reset is a cold reset through the platform's reset path, so
  // the variable store is flushed as for any other reset.
  std::fprintf(stderr, "zelhost: %s\n", Message.c_str());
  EFI_RUNTIME_SERVICES *Runtime = Self->Machine_.RuntimeServices();
  // If the reset slot is empty, or the reset call returns, control falls through to Terminate so
  // the run still ends.
  if (Runtime->ResetSystem != nullptr) {
    std::u16string Data(Message.begin(), Message.end());
    // The size is in bytes and includes the terminator: a message of 33 characters is passed as 68
    // bytes.
    Runtime->ResetSystem(EfiResetCold, EFI_TIMEOUT, (Data.size() + 1) * sizeof(CHAR16), Data.data());
  }
  Self->Machine_.Terminate(10, Message);
}

// One timer event is created on first use and then reused, so a new call replaces the pending
// timeout. A creation failure is reported as EFI_DEVICE_ERROR whatever its cause.
EFI_STATUS MiscServices::SetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize,
                                          const CHAR16 *WatchdogData) {
  EventServices &Events = Machine_.Events();
  if (Watchdog_ == nullptr) {
    EFI_STATUS Status =
        Events.CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, WatchdogExpired, this, nullptr, &Watchdog_);
    if (EFI_ERROR(Status)) {
      return EFI_DEVICE_ERROR;
    }
  }
  // Zero disarms the timer and leaves the stored code and text alone; they are overwritten at the
  // next arming.
  if (Timeout == 0) {
    Events.SetTimer(Watchdog_, TimerCancel, 0);
    return EFI_SUCCESS;
  }
  WatchdogCode_ = WatchdogCode;
  WatchdogData_.clear();
  // The data is a string, optionally followed by binary data; keep the string.
  if (WatchdogData != nullptr) {
    // DataSize counts bytes, so 7 allows at most three characters. The bound is tested before the
    // character is read, which permits text without a terminator.
    for (UINTN Index = 0; Index < DataSize / sizeof(CHAR16) && WatchdogData[Index] != 0; Index++) {
      WatchdogData_ += WatchdogData[Index];
    }
  }
  // Seconds become 100 ns units: 5 gives 50000000. Larger values than the product can hold
  // saturate rather than wrap to an early expiry.
  const UINT64 Ticks = Timeout > ~0ULL / 10000000 ? ~0ULL : static_cast<UINT64>(Timeout) * 10000000;
  Events.SetTimer(Watchdog_, TimerRelative, Ticks);
  return EFI_SUCCESS;
}

// Returns the current count and then steps it, so successive calls differ; a full low half carries
// into the high half.
EFI_STATUS MiscServices::GetNextMonotonicCount(UINT64 *Count) {
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = MonotonicCount_++;
  return EFI_SUCCESS;
}

EFI_STATUS MiscServices::GetNextHighMonotonicCount(UINT32 *HighCount) {
  if (HighCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Raises the high half and clears the low one: 0x100000005 becomes 0x200000000 and the caller
  // gets 2. Later counts therefore exceed those handed out before.
  MonotonicCount_ = ((MonotonicCount_ >> 32) + 1) << 32;
  *HighCount = static_cast<UINT32>(MonotonicCount_ >> 32);
  return EFI_SUCCESS;
}

// A stale key fails after the before-exit signal but before anything is shut down, so the caller
// can fetch a new map and try again.
EFI_STATUS MiscServices::ExitBootServices(EFI_HANDLE ImageHandle, UINTN MapKey) {
  EventServices &Events = Machine_.Events();
  // The last chance to use boot services comes once, before the key check,
  // so a caller that retries with a fresh map key is not told twice.
  if (!BeforeExitSignalled_) {
    BeforeExitSignalled_ = true;
    Events.SignalGroup(gEfiEventBeforeExitBootServicesGuid);
  }
  // The key is compared after the signal above, so a memory map change made by its handlers is
  // noticed.
  if (MapKey != Machine_.Memory().MapKey()) {
    return EFI_INVALID_PARAMETER;
  }
  Events.StopTimers();
  // The group is signalled before the table is replaced, so handlers run by this signal still find
  // working entries.
  Events.SignalGroup(gEfiEventExitBootServicesGuid);
  RefuseBootServices();
  Exited_ = true;
  return EFI_SUCCESS;
}

// The whole table is saved before its first member is overwritten; RestoreBootServices depends on
// that copy.
void MiscServices::RefuseBootServices() {
  EFI_BOOT_SERVICES &Table = *Machine_.BootServices();
  Saved_ = Table;
#define ZEL_REFUSE(Member) Table.Member = &Refused<decltype(Table.Member), kName##Member>::Call;
  ZEL_BOOT_SERVICE_MEMBERS(ZEL_REFUSE)
#undef ZEL_REFUSE
  EFI_SYSTEM_TABLE &System = *Machine_.SystemTable();
  System.ConsoleInHandle = nullptr;
  System.ConIn = nullptr;
  System.ConsoleOutHandle = nullptr;
  System.ConOut = nullptr;
  System.StandardErrorHandle = nullptr;
  System.StdErr = nullptr;
  System.BootServices = nullptr;
  // The checksum must follow the field changes above, since it covers them.
  Machine_.UpdateSystemTableCrc();
}

// Without a completed exit Saved_ was never filled, and copying it would destroy the live table.
void MiscServices::RestoreBootServices() {
  if (Exited_) {
    *Machine_.BootServices() = Saved_;
  }
}

namespace {

// The CRC of every byte value, so that a byte costs one step, not eight:
// the shell refreshes the system table's CRC around every command line.
constexpr std::array<UINT32, 256> kCrc32Table = [] {
  std::array<UINT32, 256> Table{};
  for (UINT32 Value = 0; Value < 256; Value++) {
    UINT32 Crc = Value;
    for (int Bit = 0; Bit < 8; Bit++) {
      // The subtraction makes a mask of all ones when the low bit is set and zero otherwise,
      // avoiding a branch. For Value 128, seven shifts leave 1 and the eighth step gives
      // 0xEDB88320.
      Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
    Table[Value] = Crc;
  }
  return Table;
}();

}  // namespace

// Starts from all ones and inverts at the end, so no input gives 0. For a single zero byte the
// index is 0xFF and the result is 0xD202EF8D.
UINT32 Crc32(const void *Data, std::size_t Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  UINT32 Crc = 0xFFFFFFFFu;
  for (std::size_t Index = 0; Index < Size; Index++) {
    Crc = (Crc >> 8) ^ kCrc32Table[(Crc ^ Bytes[Index]) & 0xFFu];
  }
  return ~Crc;
}

}  // namespace Host

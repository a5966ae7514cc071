// The address decoder behind the exported HostMmio* hooks, and the
// machine-control device.
#include <HostPkg/Mmio.h>

#include <HostMmio.h>

#include <sanitizer/asan_interface.h>

#include <sys/uio.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>

namespace Host {

namespace {

// The device is borrowed, not owned, so it must stay alive until its MmioRegion removes the claim.
struct Claim {
  UINT64 Size;
  MmioDevice *Device;
};

// Keyed by base address; claims never overlap.
std::map<UINT64, Claim> &Claims() {
  // Being local to the function, the map is built on first use, so a claim made during static
  // initialisation finds it ready.
  static std::map<UINT64, Claim> Map;
  return Map;
}

// Ends the run with a stop code instead of letting firmware spin forever.
class MachineControlDevice final : public MmioDevice {
 public:
  static constexpr UINT64 kSize = 0x1000;

  // The stop register reads as 0. Another offset or width is refused, which Read turns into a bus
  // abort.
  bool MmioRead(UINT64 Offset, unsigned Width, UINT64 &Value) override {
    if (Offset != HOST_MACHINE_CONTROL_STOP || Width != 4) {
      return false;
    }
    Value = 0;
    return true;
  }

  // A four-byte write to the stop register does not return: Terminate ends the run, so no result
  // follows it.
  bool MmioWrite(UINT64 Offset, unsigned Width, UINT64 Value) override {
    if (Offset != HOST_MACHINE_CONTROL_STOP || Width != 4) {
      return false;
    }
    std::string Message;
    if (Value == HOST_STOP_CODE_DEAD_LOOP) {
      Message = "firmware stopped: dead loop after an assertion";
    } else if (Value == HOST_STOP_CODE_BREAKPOINT) {
      Message = "firmware stopped: breakpoint after an assertion";
    } else {
      char Text[64];
      std::snprintf(Text, sizeof(Text), "firmware stopped: code 0x%X", static_cast<unsigned>(Value));
      Message = Text;
    }
    Machine::Current().Terminate(2, Message);
  }
};

MachineControlDevice gMachineControl;

const char *AccessName(bool IsWrite) {
  return IsWrite ? "write" : "read";
}

// Reason is worded to run into the width, as in "unaligned 32-bit read at 0x1002". With no machine
// to terminate, the process aborts instead.
[[noreturn]] void BusAbort(const char *Reason, unsigned Width, bool IsWrite, UINTN Address) {
  char Text[128];
  std::snprintf(Text, sizeof(Text), "bus abort: %s %u-bit %s at 0x%" PRIXPTR, Reason, Width * 8, AccessName(IsWrite),
                Address);
  if (!Machine::Exists()) {
    std::fprintf(stderr, "zelhost: %s with no machine running\n", Text);
    std::abort();
  }
  Machine::Current().Terminate(2, Text);
}

// Finds the device for an access and the offset within its range.
MmioDevice *Decode(UINTN Address, unsigned Width, UINT64 &Offset) {
  // The control window is tested first and has no entry in the claims map; MmioRegion keeps other
  // devices out of it.
  if (Address >= HOST_MACHINE_CONTROL_BASE && Address - HOST_MACHINE_CONTROL_BASE < MachineControlDevice::kSize) {
    Offset = Address - HOST_MACHINE_CONTROL_BASE;
    return &gMachineControl;
  }
  auto &Map = Claims();
  // upper_bound finds the first claim above the address, so the one before it is the only
  // candidate. With a claim at 0x1000, address 0x1000 itself still selects that claim.
  auto Next = Map.upper_bound(Address);
  // No claim starts at or below the address, which also covers an empty map.
  if (Next == Map.begin()) {
    return nullptr;
  }
  auto Found = std::prev(Next);
  UINT64 Start = Found->first;
  // The whole access must fall inside the claim.
  if (Address - Start >= Found->second.Size || Found->second.Size - (Address - Start) < Width) {
    // Comparing the bytes left, rather than an end address, avoids overflow. In a claim of 12
    // bytes, an 8-byte access at offset 8 has 4 left and is not decoded.
    return nullptr;
  }
  Offset = Address - Start;
  return Found->second.Device;
}

// A read no device claims reaches the machine's memory: what the host
// process has mapped there and holds live. Unmapped addresses, freed pages
// and the sanitizer's red zones are memory the machine does not have. The
// kernel does the read, so a hole faults nowhere.
bool ReadMemory(UINTN Address, unsigned Width, UINT64 &Value) {
  // Cleared first because a narrow read fills only Width bytes, and the rest must be zero in the
  // returned value.
  UINT64 Bytes = 0;
  iovec Local{&Bytes, Width};
  iovec Remote{reinterpret_cast<VOID *>(Address), Width};
  // A short count means part of the range is unmapped, so partial data is discarded.
  if (process_vm_readv(getpid(), &Local, 1, &Remote, 1, 0) != static_cast<ssize_t>(Width)) {
    return false;
  }
#if defined(__SANITIZE_ADDRESS__)
  if (__asan_region_is_poisoned(reinterpret_cast<VOID *>(Address), Width) != nullptr) {
    return false;
  }
#endif
  Value = Bytes;
  return true;
}

// Alignment is checked first, then the claims, then host memory. Width must not be zero, as it
// divides the address.
UINT64 Read(UINTN Address, unsigned Width) {
  if (Address % Width != 0) {
    BusAbort("unaligned", Width, false, Address);
  }
  UINT64 Offset = 0;
  MmioDevice *Device = Decode(Address, Width, Offset);
  if (Device == nullptr) {
    UINT64 Value = 0;
    if (!ReadMemory(Address, Width, Value)) {
      BusAbort("nothing answers a", Width, false, Address);
    }
    return Value;
  }
  UINT64 Value = 0;
  // A refusal by the claiming device is final and does not fall back to memory.
  if (!Device->MmioRead(Offset, Width, Value)) {
    BusAbort("device refused a", Width, false, Address);
  }
  return Value;
}

// Unlike a read, a write that no device claims never reaches host memory; it ends in a bus abort.
void Write(UINTN Address, unsigned Width, UINT64 Value) {
  if (Address % Width != 0) {
    BusAbort("unaligned", Width, true, Address);
  }
  UINT64 Offset = 0;
  MmioDevice *Device = Decode(Address, Width, Offset);
  if (Device == nullptr) {
    BusAbort("nothing answers a", Width, true, Address);
  }
  if (!Device->MmioWrite(Offset, Width, Value)) {
    BusAbort("device refused a", Width, true, Address);
  }
}

}  // namespace

UINT64 BusRead(UINT64 Address, unsigned Width) {
  return Read(static_cast<UINTN>(Address), Width);
}

void BusWrite(UINT64 Address, unsigned Width, UINT64 Value) {
  Write(static_cast<UINTN>(Address), Width, Value);
}

// True also for the control window, but not for plain memory that Read could still answer.
bool MmioClaimed(UINT64 Address, unsigned Width) {
  UINT64 Offset = 0;
  return Address % Width == 0 && Decode(Address, Width, Offset) != nullptr;
}

// Reports failure where Read would stop the machine, and does not try host memory. Value is left
// alone when no device is found.
bool MmioTryRead(UINT64 Address, unsigned Width, UINT64 &Value) {
  UINT64 Offset = 0;
  MmioDevice *Device = Address % Width == 0 ? Decode(Address, Width, Offset) : nullptr;
  return Device != nullptr && Device->MmioRead(Offset, Width, Value);
}

// Failure is returned rather than fatal, yet a valid write to the stop register still ends the
// run.
bool MmioTryWrite(UINT64 Address, unsigned Width, UINT64 Value) {
  UINT64 Offset = 0;
  MmioDevice *Device = Address % Width == 0 ? Decode(Address, Width, Offset) : nullptr;
  return Device != nullptr && Device->MmioWrite(Offset, Width, Value);
}

// Claims the range for the lifetime of this object. Device is kept by address and must outlive it.
MmioRegion::MmioRegion(UINT64 Base, UINT64 Size, MmioDevice &Device) : Base_(Base) {
  auto &Map = Claims();
  auto Next = Map.lower_bound(Base);
  // lower_bound gives the nearest claim at or above Base. With one at 0x2000, a new claim at
  // 0x1F00 may be 0x100 bytes long, touching it, but not 0x101.
  bool OverlapsNext = Next != Map.end() && Next->first - Base < Size;
  // Existing claims are disjoint, so only the nearest one below can reach Base.
  bool OverlapsPrevious = Next != Map.begin() && Base - std::prev(Next)->first < std::prev(Next)->second.Size;
  bool OverlapsControl =
      Base < HOST_MACHINE_CONTROL_BASE + MachineControlDevice::kSize && HOST_MACHINE_CONTROL_BASE < Base + Size;
  if (Size == 0 || OverlapsNext || OverlapsPrevious || OverlapsControl) {
    std::fprintf(stderr, "zelhost: MMIO claim at 0x%" PRIX64 " overlaps another device\n", Base);
    std::abort();
  }
  Map.emplace(Base, Claim{Size, &Device});
}

// The base alone identifies the claim, since no two claims share one.
MmioRegion::~MmioRegion() {
  Claims().erase(Base_);
}

}  // namespace Host

// Exported to images through zelhost's dynamic list.
#define HOST_MMIO_EXPORT extern "C" __attribute__((visibility("default")))

// The exported hooks fix the width and share the checks in Host::Read and Host::Write. Narrowing
// the result loses nothing from memory reads, and trims a device value to the access width.
HOST_MMIO_EXPORT UINT8 HostMmioRead8(UINTN Address) {
  return static_cast<UINT8>(Host::Read(Address, 1));
}
HOST_MMIO_EXPORT UINT16 HostMmioRead16(UINTN Address) {
  return static_cast<UINT16>(Host::Read(Address, 2));
}
HOST_MMIO_EXPORT UINT32 HostMmioRead32(UINTN Address) {
  return static_cast<UINT32>(Host::Read(Address, 4));
}
HOST_MMIO_EXPORT UINT64 HostMmioRead64(UINTN Address) {
  return Host::Read(Address, 8);
}
HOST_MMIO_EXPORT VOID HostMmioWrite8(UINTN Address, UINT8 Value) {
  Host::Write(Address, 1, Value);
}
HOST_MMIO_EXPORT VOID HostMmioWrite16(UINTN Address, UINT16 Value) {
  Host::Write(Address, 2, Value);
}
HOST_MMIO_EXPORT VOID HostMmioWrite32(UINTN Address, UINT32 Value) {
  Host::Write(Address, 4, Value);
}
HOST_MMIO_EXPORT VOID HostMmioWrite64(UINTN Address, UINT64 Value) {
  Host::Write(Address, 8, Value);
}

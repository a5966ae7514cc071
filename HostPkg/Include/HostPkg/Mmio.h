// Memory-mapped I/O of the emulated machine. Device models claim address
// ranges; the exported HostMmio* hooks decode each firmware access to the
// device that claimed it. An access nobody claims, an unaligned access or one
// the device refuses stops the machine, as a bus abort would.
//
// The machine-control device (HostMmio.h) is part of the decoder and always
// present.
#pragma once

#include <HostPkg/Machine.h>

namespace Host {

class MmioDevice {
 public:
  virtual ~MmioDevice() = default;

  // Offset is relative to the start of the claimed range and a multiple of
  // Width (1, 2, 4 or 8 bytes). Returning false refuses the access.
  virtual bool MmioRead(UINT64 Offset, unsigned Width, UINT64 &Value) = 0;
  virtual bool MmioWrite(UINT64 Offset, unsigned Width, UINT64 Value) = 0;
};

// Claims [Base, Base + Size) for Device while it lives. Overlapping claims
// are a HostPkg bug and abort the process.
// One access on the bus as the processor makes it, for machine services that
// offer the bus to firmware: what HostMmioRead*/HostMmioWrite* do, faults
// included.
UINT64 BusRead(UINT64 Address, unsigned Width);
void BusWrite(UINT64 Address, unsigned Width, UINT64 Value);

class MmioRegion {
 public:
  MmioRegion(UINT64 Base, UINT64 Size, MmioDevice &Device);
  ~MmioRegion();
  MmioRegion(const MmioRegion &) = delete;
  MmioRegion &operator=(const MmioRegion &) = delete;

 private:
  UINT64 Base_;
};

// The decoding of firmware accesses for bus masters (the root bridge's
// memory cycles): false where no device claims the whole access, it is
// unaligned or the device refuses it, instead of stopping the machine.
bool MmioClaimed(UINT64 Address, unsigned Width);
bool MmioTryRead(UINT64 Address, unsigned Width, UINT64 &Value);
bool MmioTryWrite(UINT64 Address, unsigned Width, UINT64 Value);

}  // namespace Host

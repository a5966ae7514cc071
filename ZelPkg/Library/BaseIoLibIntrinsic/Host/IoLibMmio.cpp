// Registers of the emulated machine's devices, reached through the hooks the
// machine exports: an image cannot see the devices' memory, only their
// behaviour.
#include <HostMmio.h>
#include <Library/IoLib.h>

#include <Library/DebugLib.h>

UINT8 EFIAPI MmioRead8(IN UINTN Address) {
  return HostMmioRead8(Address);
}

UINT16 EFIAPI MmioRead16(IN UINTN Address) {
  ASSERT((Address & 1) == 0);
  return HostMmioRead16(Address);
}

UINT32 EFIAPI MmioRead32(IN UINTN Address) {
  ASSERT((Address & 3) == 0);
  return HostMmioRead32(Address);
}

UINT64 EFIAPI MmioRead64(IN UINTN Address) {
  ASSERT((Address & 7) == 0);
  return HostMmioRead64(Address);
}

UINT8 EFIAPI MmioWrite8(IN UINTN Address, IN UINT8 Value) {
  HostMmioWrite8(Address, Value);
  return Value;
}

UINT16 EFIAPI MmioWrite16(IN UINTN Address, IN UINT16 Value) {
  ASSERT((Address & 1) == 0);
  HostMmioWrite16(Address, Value);
  return Value;
}

UINT32 EFIAPI MmioWrite32(IN UINTN Address, IN UINT32 Value) {
  ASSERT((Address & 3) == 0);
  HostMmioWrite32(Address, Value);
  return Value;
}

UINT64 EFIAPI MmioWrite64(IN UINTN Address, IN UINT64 Value) {
  ASSERT((Address & 7) == 0);
  HostMmioWrite64(Address, Value);
  return Value;
}

// Device registers as single volatile accesses of the register's width; the
// compiler neither merges, splits nor drops them.
#include <Library/IoLib.h>

#include <Library/DebugLib.h>

namespace {

template <typename T>
inline T Read(UINTN Address) {
  return *(volatile T *)Address;
}

template <typename T>
inline T Write(UINTN Address, T Value) {
  *(volatile T *)Address = Value;
  // Gives back the caller's value without rereading the register, since a device read can have
  // side effects or return something else.
  return Value;
}

}  // namespace

// A byte access has no alignment to check.
UINT8 EFIAPI MmioRead8(IN UINTN Address) {
  return Read<UINT8>(Address);
}

UINT16 EFIAPI MmioRead16(IN UINTN Address) {
  ASSERT((Address & 1) == 0);
  return Read<UINT16>(Address);
}

UINT32 EFIAPI MmioRead32(IN UINTN Address) {
  // The low two bits must be clear: 0x1006 & 3 is 2 and asserts. With assertions disabled, the
  // access goes ahead unchecked.
  ASSERT((Address & 3) == 0);
  return Read<UINT32>(Address);
}

UINT64 EFIAPI MmioRead64(IN UINTN Address) {
  // Stricter than the 32-bit check: 0x1004 passes there but leaves 4 here.
  ASSERT((Address & 7) == 0);
  return Read<UINT64>(Address);
}

UINT8 EFIAPI MmioWrite8(IN UINTN Address, IN UINT8 Value) {
  return Write<UINT8>(Address, Value);
}

UINT16 EFIAPI MmioWrite16(IN UINTN Address, IN UINT16 Value) {
  ASSERT((Address & 1) == 0);
  return Write<UINT16>(Address, Value);
}

UINT32 EFIAPI MmioWrite32(IN UINTN Address, IN UINT32 Value) {
  ASSERT((Address & 3) == 0);
  return Write<UINT32>(Address, Value);
}

UINT64 EFIAPI MmioWrite64(IN UINTN Address, IN UINT64 Value) {
  ASSERT((Address & 7) == 0);
  return Write<UINT64>(Address, Value);
}

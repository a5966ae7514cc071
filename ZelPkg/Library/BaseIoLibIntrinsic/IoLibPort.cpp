// This processor has no port I/O space; the routines exist for the callers
// that offer it (the mm command), so reads give 0 and writes do nothing.
#include <Library/IoLib.h>

UINT8 EFIAPI IoRead8(IN UINTN Port) {
  return 0;
}
UINT16 EFIAPI IoRead16(IN UINTN Port) {
  return 0;
}
UINT32 EFIAPI IoRead32(IN UINTN Port) {
  return 0;
}
UINT64 EFIAPI IoRead64(IN UINTN Port) {
  return 0;
}

UINT8 EFIAPI IoWrite8(IN UINTN Port, IN UINT8 Value) {
  return Value;
}
UINT16 EFIAPI IoWrite16(IN UINTN Port, IN UINT16 Value) {
  return Value;
}
UINT32 EFIAPI IoWrite32(IN UINTN Port, IN UINT32 Value) {
  return Value;
}
UINT64 EFIAPI IoWrite64(IN UINTN Port, IN UINT64 Value) {
  return Value;
}

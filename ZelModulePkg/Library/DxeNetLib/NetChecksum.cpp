// Ones'-complement addition of 16-bit checksums (RFC 1071).
#include <Library/NetLib.h>

UINT16 EFIAPI NetAddChecksum(IN UINT16 Checksum1, IN UINT16 Checksum2) {
  UINT32 Sum = (UINT32)Checksum1 + Checksum2;
  // One end-around carry is enough: the sum of two 16-bit values plus one
  // never carries again.
  return (UINT16)((Sum & 0xFFFF) + (Sum >> 16));
}

// The UDP checksum's pseudo-header (RFC 768): source and destination
// addresses, the protocol and the UDP length, summed in the byte order
// NetblockChecksum keeps so that the sums add directly.
#include "Udp4Internal.h"

#include <Library/BaseMemoryLib.h>

UINT16 Udp4PseudoSum(CONST EFI_IPv4_ADDRESS *Source, CONST EFI_IPv4_ADDRESS *Destination, UINT16 UdpLength) {
  UINT8 Pseudo[12];
  CopyMem(Pseudo, Source, 4);
  CopyMem(Pseudo + 4, Destination, 4);
  Pseudo[8] = 0;
  Pseudo[9] = UDP4_PROTOCOL;
  Pseudo[10] = static_cast<UINT8>(UdpLength >> 8);
  Pseudo[11] = static_cast<UINT8>(UdpLength);
  return NetblockChecksum(Pseudo, sizeof(Pseudo));
}

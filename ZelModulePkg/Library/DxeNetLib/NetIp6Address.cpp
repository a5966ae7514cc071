// Tests of IPv6 addresses.
#include <Library/NetLib.h>

#include <Library/DebugLib.h>

BOOLEAN EFIAPI NetIp6IsUnspecifiedAddr(IN EFI_IPv6_ADDRESS *Ip6) {
  for (UINTN Index = 0; Index < 16; Index++) {
    if (Ip6->Addr[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

// RFC 4291: link-local unicast is FE80::/64, so the rest of the first
// eight bytes must be zero, not just the FE80::/10 bits.
BOOLEAN EFIAPI NetIp6IsLinkLocalAddr(IN EFI_IPv6_ADDRESS *Ip6) {
  ASSERT_NOT_NULL(Ip6);
  if (Ip6->Addr[0] != 0xFE || Ip6->Addr[1] != 0x80) {
    return FALSE;
  }
  for (UINTN Index = 2; Index < 8; Index++) {
    if (Ip6->Addr[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

// Reading a lease from an ACK. The address is taken only as a unicast
// address under a contiguous mask, and a router only on that subnet, since
// whoever configures the interface from it relies on both.
#include "Dhcp4Internal.h"

namespace {

// A 4-byte option as a host-order number; FALSE when missing or of
// another length.
BOOLEAN ReadUint32(CONST EFI_DHCP4_PACKET *Packet, UINT8 Tag, UINT32 *Value) {
  CONST EFI_DHCP4_PACKET_OPTION *Option = Dhcp4FindOption(Packet, Tag);
  if (Option == nullptr || Option->Length != 4) {
    return FALSE;
  }
  *Value = (static_cast<UINT32>(Option->Data[0]) << 24) | (static_cast<UINT32>(Option->Data[1]) << 16) |
           (static_cast<UINT32>(Option->Data[2]) << 8) | Option->Data[3];
  return TRUE;
}

// The class's mask where the server sends none (RFC 2131 leaves it to the
// client); 0 for addresses of no unicast class.
IP4_ADDR ClassMask(IP4_ADDR Address) {
  switch (NetGetIpClass(Address)) {
    case IP4_ADDR_CLASSA:
      return 0xFF000000;
    case IP4_ADDR_CLASSB:
      return 0xFFFF0000;
    case IP4_ADDR_CLASSC:
      return 0xFFFFFF00;
    default:
      return 0;
  }
}

}  // namespace

EFI_STATUS Dhcp4ReadLease(CONST EFI_DHCP4_PACKET *Ack, IP4_ADDR OfferedServer, DHCP4_LEASE *Lease) {
  const IP4_ADDR Client = Dhcp4Address(Ack->Dhcp4.Header.YourAddr);
  IP4_ADDR Mask = 0;
  if (!ReadUint32(Ack, DHCP4_TAG_NETMASK, &Mask)) {
    Mask = ClassMask(Client);
  }
  if (Mask == 0 || NetGetMaskLength(Mask) == IP4_MASK_NUM || NetGetIpClass(Client) >= IP4_ADDR_CLASSD ||
      !NetIp4IsUnicast(Client, Mask)) {
    return EFI_PROTOCOL_ERROR;
  }
  *Lease = {};
  Lease->Client = Client;
  Lease->Mask = Mask;
  CONST EFI_DHCP4_PACKET_OPTION *Routers = Dhcp4FindOption(Ack, DHCP4_TAG_ROUTER);
  if (Routers != nullptr && Routers->Length >= 4 && Routers->Length % 4 == 0) {
    const IP4_ADDR Router = (static_cast<IP4_ADDR>(Routers->Data[0]) << 24) |
                            (static_cast<IP4_ADDR>(Routers->Data[1]) << 16) |
                            (static_cast<IP4_ADDR>(Routers->Data[2]) << 8) | Routers->Data[3];
    if ((Router & Mask) == (Client & Mask) && NetIp4IsUnicast(Router, Mask) && Router != Client) {
      Lease->Router = Router;
    }
  }
  if (!ReadUint32(Ack, DHCP4_TAG_SERVER_ID, &Lease->Server)) {
    Lease->Server = OfferedServer;
  }
  if (!ReadUint32(Ack, DHCP4_TAG_LEASE, &Lease->LeaseTime)) {
    Lease->LeaseTime = DHCP4_INFINITE_LEASE;
  }
  if (Lease->LeaseTime == DHCP4_INFINITE_LEASE) {
    Lease->T1 = Lease->T2 = DHCP4_INFINITE_LEASE;
    return EFI_SUCCESS;
  }
  // RFC 2131, section 4.4.5: renew at half the lease, rebind at 7/8.
  if (!ReadUint32(Ack, DHCP4_TAG_T2, &Lease->T2) || Lease->T2 > Lease->LeaseTime) {
    Lease->T2 = Lease->LeaseTime - Lease->LeaseTime / 8;
  }
  if (!ReadUint32(Ack, DHCP4_TAG_T1, &Lease->T1) || Lease->T1 > Lease->T2) {
    Lease->T1 = Lease->LeaseTime / 2 < Lease->T2 ? Lease->LeaseTime / 2 : Lease->T2;
  }
  return EFI_SUCCESS;
}

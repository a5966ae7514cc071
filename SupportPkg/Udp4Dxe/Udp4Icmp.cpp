// ICMP errors about our datagrams (RFC 792): the quoted IPv4 and UDP
// headers name the instance that sent the datagram, which reports the
// error on its next receive token.
#include "Udp4Internal.h"

namespace {

constexpr UINT32 kIcmpHeaderSize = 8;

}  // namespace

EFI_STATUS Udp4IcmpStatus(UINT8 Type, UINT8 Code) {
  switch (Type) {
    case ICMP_TYPE_UNREACH:
      switch (Code) {
        case ICMP_CODE_UNREACH_NET:
        case 6:   // destination network unknown
        case 9:   // network administratively prohibited
        case 11:  // network unreachable for the type of service
          return EFI_NETWORK_UNREACHABLE;
        case ICMP_CODE_UNREACH_PROTOCOL:
          return EFI_PROTOCOL_UNREACHABLE;
        case ICMP_CODE_UNREACH_PORT:
          return EFI_PORT_UNREACHABLE;
        case ICMP_CODE_UNREACH_NEEDFRAG:
          return EFI_ICMP_ERROR;
        default:
          return EFI_HOST_UNREACHABLE;
      }
    case ICMP_TYPE_TIMXCEED:
    case ICMP_TYPE_PARAMPROB:
      return EFI_ICMP_ERROR;
    default:
      // Source quench and redirects tell the sender nothing it must act on.
      return EFI_SUCCESS;
  }
}

VOID Udp4OnIcmpError(UDP4_INSTANCE *Instance, CONST UINT8 *Message, UINT32 Length) {
  if (Length < kIcmpHeaderSize + sizeof(EFI_IP4_HEADER)) {
    return;
  }
  const UINT8 *Quoted = Message + kIcmpHeaderSize;
  const UINT32 QuotedHeaderLength = (Quoted[0] & 0x0F) * 4U;
  if ((Quoted[0] >> 4) != 4 || QuotedHeaderLength < sizeof(EFI_IP4_HEADER) ||
      Length < kIcmpHeaderSize + QuotedHeaderLength + UDP4_HEADER_SIZE || Quoted[9] != UDP4_PROTOCOL) {
    return;
  }
  const UINT8 *QuotedUdp = Quoted + QuotedHeaderLength;
  EFI_UDP4_SESSION_DATA Sent{};
  for (UINTN Index = 0; Index < 4; Index++) {
    Sent.SourceAddress.Addr[Index] = Quoted[12 + Index];
    Sent.DestinationAddress.Addr[Index] = Quoted[16 + Index];
  }
  Sent.SourcePort = static_cast<UINT16>((QuotedUdp[0] << 8) | QuotedUdp[1]);
  Sent.DestinationPort = static_cast<UINT16>((QuotedUdp[2] << 8) | QuotedUdp[3]);

  const EFI_UDP4_CONFIG_DATA &Config = Instance->Config;
  if (Sent.SourcePort != Config.StationPort) {
    return;
  }
  const IP4_ADDR Station = Udp4Address(Config.StationAddress);
  if (!Config.UseDefaultAddress && Station != 0 && Station != Udp4Address(Sent.SourceAddress)) {
    return;
  }
  if ((Udp4Address(Config.RemoteAddress) != 0 &&
       Udp4Address(Config.RemoteAddress) != Udp4Address(Sent.DestinationAddress)) ||
      (Config.RemotePort != 0 && Config.RemotePort != Sent.DestinationPort)) {
    return;
  }
  const EFI_STATUS Status = Udp4IcmpStatus(Message[0], Message[1]);
  if (Status == EFI_SUCCESS) {
    return;
  }
  Instance->IcmpError = Status;
  Udp4DeliverQueued(Instance);
}

// Building the client's messages: our options first, then the caller's,
// where a caller's parameter list or client identifier replaces ours.
#include "Dhcp4Message.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// What the client asks the server for: mask, router, DNS, domain name,
// lease, server id, T1 and T2.
constexpr UINT8 kParameters[] = {DHCP4_TAG_NETMASK,   DHCP4_TAG_ROUTER, 6,           15, DHCP4_TAG_LEASE,
                                 DHCP4_TAG_SERVER_ID, DHCP4_TAG_T1,     DHCP4_TAG_T2};

BOOLEAN CallerGives(CONST EFI_DHCP4_CONFIG_DATA *Config, UINT8 Tag) {
  for (UINT32 Index = 0; Index < Config->OptionCount; Index++) {
    if (Config->OptionList[Index]->OpCode == Tag) {
      return TRUE;
    }
  }
  return FALSE;
}

// Tags the client sets itself in every message; a caller's copy is left out.
BOOLEAN ClientOwns(UINT8 Tag) {
  return Tag == DHCP4_TAG_MSG_TYPE || Tag == DHCP4_TAG_REQUEST_IP || Tag == DHCP4_TAG_SERVER_ID ||
         Tag == DHCP4_TAG_PAD || Tag == DHCP4_TAG_END;
}

UINT8 *PutOption(UINT8 *Out, UINT8 Tag, CONST VOID *Data, UINT8 Length) {
  Out[0] = Tag;
  Out[1] = Length;
  CopyMem(Out + 2, Data, Length);
  return Out + 2 + Length;
}

UINT8 *PutAddress(UINT8 *Out, UINT8 Tag, IP4_ADDR Address) {
  const EFI_IPv4_ADDRESS Bytes = Dhcp4Ip(Address);
  return PutOption(Out, Tag, Bytes.Addr, 4);
}

}  // namespace

EFI_DHCP4_PACKET *Dhcp4NewMessage(DHCP4_SERVICE *Service, UINT8 Type, IP4_ADDR ClientAddress, IP4_ADDR Requested,
                                  IP4_ADDR ServerId) {
  const EFI_DHCP4_CONFIG_DATA *Config = &Service->Config;
  UINT32 OptionBytes = 3 + 6 + 6 + 2 + sizeof(kParameters) + 3 + Service->HwLength + 1;
  for (UINT32 Index = 0; Index < Config->OptionCount; Index++) {
    OptionBytes += 2U + Config->OptionList[Index]->Length;
  }
  const UINT32 Length = DHCP4_FIXED_LENGTH + OptionBytes;
  auto *Packet = static_cast<EFI_DHCP4_PACKET *>(AllocateZeroPool(DHCP4_PACKET_PREFIX + Length));
  if (Packet == nullptr) {
    return nullptr;
  }
  Packet->Size = DHCP4_PACKET_PREFIX + Length;
  EFI_DHCP4_HEADER &Header = Packet->Dhcp4.Header;
  Header.OpCode = DHCP4_OP_REQUEST;
  Header.HwType = Service->HwType;
  Header.HwAddrLen = Service->HwLength;
  Header.Xid = Service->Xid;
  // Without an address the client cannot take unicast replies: ask for
  // broadcasts (RFC 2131, section 4.1).
  if (ClientAddress == 0) {
    Header.Reserved = SwapBytes16(0x8000);
  }
  Header.ClientAddr = Dhcp4Ip(ClientAddress);
  CopyMem(Header.ClientHwAddr, Service->Mac.Addr, Service->HwLength);
  CopyMem(&Packet->Dhcp4.Magik, DHCP4_MAGIC, sizeof(DHCP4_MAGIC));

  UINT8 *Out = Packet->Dhcp4.Option;
  Out = PutOption(Out, DHCP4_TAG_MSG_TYPE, &Type, 1);
  if (Requested != 0) {
    Out = PutAddress(Out, DHCP4_TAG_REQUEST_IP, Requested);
  }
  if (ServerId != 0) {
    Out = PutAddress(Out, DHCP4_TAG_SERVER_ID, ServerId);
  }
  if (!CallerGives(Config, DHCP4_TAG_PARA_LIST)) {
    Out = PutOption(Out, DHCP4_TAG_PARA_LIST, kParameters, sizeof(kParameters));
  }
  if (!CallerGives(Config, DHCP4_TAG_CLIENT_ID) && Service->HwLength != 0) {
    UINT8 ClientId[17] = {Service->HwType};
    CopyMem(ClientId + 1, Service->Mac.Addr, Service->HwLength);
    Out = PutOption(Out, DHCP4_TAG_CLIENT_ID, ClientId, static_cast<UINT8>(Service->HwLength + 1));
  }
  for (UINT32 Index = 0; Index < Config->OptionCount; Index++) {
    const EFI_DHCP4_PACKET_OPTION *Option = Config->OptionList[Index];
    if (!ClientOwns(Option->OpCode)) {
      Out = PutOption(Out, Option->OpCode, Option->Data, Option->Length);
    }
  }
  *Out++ = DHCP4_TAG_END;
  Packet->Length = static_cast<UINT32>(Out - reinterpret_cast<UINT8 *>(&Packet->Dhcp4));
  return Packet;
}

// Tessary's receive path on arbitrary frame sequences: reassembly stays
// within its bounds, ICMP and IGMP messages are handled, datagrams reach a
// normal and a raw child, and everything the service sends is a well-formed
// IPv4 packet no larger than the link carries.
//
// The input is a sequence of frames, each a 16-bit big-endian length and
// that many bytes; a length with its top bit set also lets one second pass.
#include "Ip4Impl.h"

#include <HostPkg/TestMachine.h>
#include <Library/DpcLib.h>
#include <Library/DpcServiceLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/UefiBootServicesTableLib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Set once by LLVMFuzzerInitialize and reused by every input, so whatever an input leaves in the
// service or its children carries over unless the end of LLVMFuzzerTestOneInput clears it.
Host::TestMachine *gMachine = nullptr;
IP4_SERVICE *gService = nullptr;
IP4_INSTANCE *gChildren[2] = {};
constexpr IP4_ADDR kStation = 0x0A00020F;  // 10.0.2.15/24
constexpr UINT8 kPeerMac[6] = {0x52, 0x55, 10, 0, 2, 2};

// Aborts rather than returning an error, so that the fuzzer records the current input as a crash.
void Check(bool Condition) {
  if (!Condition) {
    std::abort();
  }
}

// One's complement sum over big-endian 16-bit words, an odd last byte counting as a high byte.
// Carries fold back into the low half: 0xFFFF + 0x0001 = 0x10000 becomes 0x0001. A header summed
// together with its own correct checksum gives 0xFFFF.
UINT16 Sum16(const UINT8 *Bytes, UINT32 Length) {
  UINT32 Sum = 0;
  for (UINT32 Index = 0; Index + 1 < Length; Index += 2) {
    Sum += (Bytes[Index] << 8) | Bytes[Index + 1];
  }
  if (Length % 2 != 0) {
    Sum += Bytes[Length - 1] << 8;
  }
  while (Sum > 0xFFFF) {
    Sum = (Sum & 0xFFFF) + (Sum >> 16);
  }
  return static_cast<UINT16>(Sum);
}

// The managed network below: it checks and completes every transmit.
EFI_STATUS EFIAPI CheckedTransmit(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
  const EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  UINT8 Packet[1500];
  UINT32 Length = 0;
  for (UINT16 Index = 0; Index < TxData->FragmentCount; Index++) {
    const UINT32 Piece = TxData->FragmentTable[Index].FragmentLength;
    // The running total is checked before the copy, since Packet holds just the 1500 bytes that
    // ModeData reports as the link's limit.
    Check(Length + Piece <= sizeof(Packet));
    std::memcpy(Packet + Length, TxData->FragmentTable[Index].FragmentBuffer, Piece);
    Length += Piece;
  }
  Check(Length == TxData->DataLength && Length >= 20);
  // The low nibble counts 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes, the smallest
  // legal header.
  const UINT32 HeadLen = (Packet[0] & 0x0F) * 4u;
  Check((Packet[0] >> 4) == 4 && HeadLen >= 20 && HeadLen <= Length);
  Check(static_cast<UINT32>((Packet[2] << 8) | Packet[3]) == Length);
  Check(Sum16(Packet, HeadLen) == 0xFFFF);
  // The status goes in before the signal, because the event's handler may read it from the token.
  // The transmit is thus complete before this call returns.
  Token->Status = EFI_SUCCESS;
  gBS->SignalEvent(Token->Event);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ModeData(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_CONFIG_DATA *,
                           EFI_SIMPLE_NETWORK_MODE *Mode) {
  if (Mode != nullptr) {
    std::memset(Mode, 0, sizeof(*Mode));
    Mode->HwAddressSize = 6;
    Mode->MaxPacketSize = 1500;
    Mode->MediaPresent = TRUE;
    std::memset(Mode->BroadcastAddress.Addr, 0xFF, 6);
    Mode->CurrentAddress.Addr[0] = 0x02;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI McastToMac(EFI_MANAGED_NETWORK_PROTOCOL *, BOOLEAN, EFI_IP_ADDRESS *Ip, EFI_MAC_ADDRESS *Mac) {
  std::memset(Mac, 0, sizeof(*Mac));
  const UINT8 Bytes[6] = {0x01, 0x00, 0x5E, static_cast<UINT8>(Ip->v4.Addr[1] & 0x7F), Ip->v4.Addr[2], Ip->v4.Addr[3]};
  std::memcpy(Mac->Addr, Bytes, 6);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AcceptGroups(EFI_MANAGED_NETWORK_PROTOCOL *, BOOLEAN, EFI_MAC_ADDRESS *) {
  return EFI_SUCCESS;
}
// Fills both the Receive and Cancel slots of gMnp. A receive token is accepted but never
// signalled, so frames enter only through the direct Ip4AcceptFrame call.
EFI_STATUS EFIAPI AcceptToken(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI AcceptConfig(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_CONFIG_DATA *) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI AcceptPoll(EFI_MANAGED_NETWORK_PROTOCOL *) {
  return EFI_SUCCESS;
}

EFI_MANAGED_NETWORK_PROTOCOL gMnp = {ModeData,        AcceptConfig, McastToMac,  AcceptGroups,
                                     CheckedTransmit, AcceptToken,  AcceptToken, AcceptPoll};

// ARP that knows every next hop.
EFI_STATUS EFIAPI Resolve(EFI_ARP_PROTOCOL *, VOID *, EFI_EVENT, VOID *HwAddress) {
  std::memcpy(HwAddress, kPeerMac, 6);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Forget(EFI_ARP_PROTOCOL *, VOID *, EFI_EVENT) {
  return EFI_SUCCESS;
}
// Just the request and cancel slots are filled; a call through any of the first five would go
// through a null pointer.
EFI_ARP_PROTOCOL gArp = {nullptr, nullptr, nullptr, nullptr, nullptr, Resolve, Forget};

// Builds a configured child by hand, without going through a Configure call. The default interface
// must exist already, as the child is linked both to it and to the service. The raw child takes
// any protocol, the other one UDP (17).
IP4_INSTANCE *MakeChild(BOOLEAN Raw) {
  auto *Child = static_cast<IP4_INSTANCE *>(calloc(1, sizeof(IP4_INSTANCE)));
  Ip4InitInstance(gService, Child);
  Child->State = IP4_STATE_CONFIGED;
  Child->Interface = gService->DefaultInterface;
  Child->RouteTable = Ip4CreateRouteTable();
  Child->ConfigData.DefaultProtocol = 17;
  Child->ConfigData.AcceptIcmpErrors = TRUE;
  Child->ConfigData.AcceptBroadcast = TRUE;
  Child->ConfigData.AcceptAnyProtocol = Raw;
  Child->ConfigData.RawData = Raw;
  Child->ConfigData.UseDefaultAddress = TRUE;
  InsertNodeAtTail(&gService->DefaultInterface->IpInstances, &Child->AddrLink);
  InsertNodeAtTail(&gService->Children, &Child->Link);
  return Child;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gMachine = new Host::TestMachine();
  EFI_HANDLE Dpc = nullptr;
  // The protocol is installed before the library constructors run, because the driver's libraries
  // look for it.
  Check(gMachine->BootServices()->InstallMultipleProtocolInterfaces(&Dpc, &gEfiDpcProtocolGuid, &gZelDpcService,
                                                                    nullptr) == EFI_SUCCESS);
  RunLibraryConstructors(gMachine->ImageHandle(), gMachine->SystemTable());
  gService = static_cast<IP4_SERVICE *>(calloc(1, sizeof(IP4_SERVICE)));
  gService->Signature = IP4_SERVICE_SIGNATURE;
  InitializeListHead(&gService->Children);
  InitializeListHead(&gService->Interfaces);
  InitializeListHead(&gService->Igmp.Groups);
  Ip4InitAssembleTable(&gService->Reassembly);
  gService->Mnp = &gMnp;
  // The link's 1500 bytes less a 20-byte IPv4 header.
  gService->MaxPacketSize = 1480;
  gService->OldMaxPacketSize = 1480;
  gService->State = IP4_SERVICE_CONFIGED;
  gService->DefaultRouteTable = Ip4CreateRouteTable();
  Check(Ip4AddRoute(gService->DefaultRouteTable, kStation & 0xFFFFFF00, 0xFFFFFF00, 0) == EFI_SUCCESS);
  Check(Ip4AddRoute(gService->DefaultRouteTable, 0, 0, 0x0A000202) == EFI_SUCCESS);
  IP4_INTERFACE *IpIf = Ip4CreateInterface(&gMnp, nullptr, nullptr);
  Check(IpIf != nullptr);
  IpIf->Ip = kStation;
  IpIf->SubnetMask = 0xFFFFFF00;
  IpIf->SubnetBrdcast = kStation | 0xFF;
  IpIf->Configured = TRUE;
  IpIf->Arp = &gArp;
  InsertNodeAtHead(&gService->Interfaces, &IpIf->Link);
  gService->DefaultInterface = IpIf;
  Check(Ip4InitIgmp(gService) == EFI_SUCCESS);
  gChildren[0] = MakeChild(FALSE);
  gChildren[1] = MakeChild(TRUE);
  // A group both children joined, so that queries and reports find it.
  static IP4_ADDR Group = SwapBytes32(0xEF010101);
  Check(Ip4JoinGroup(gChildren[0], 0xEF010101) == EFI_SUCCESS);
  // The child's list holds the group in network byte order, while Ip4JoinGroup takes it in host
  // order. Group is static because the child keeps this pointer across all inputs.
  gChildren[0]->Groups = &Group;
  gChildren[0]->GroupCount = 1;
  return 0;
}

// Bytes 0x80 0x14 announce a 20-byte frame followed by one tick of the timers. A lone trailing
// byte or a frame cut short ends the sequence, and the cleanup still runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  size_t At = 0;
  EFI_TPL Old = gBS->RaiseTPL(TPL_CALLBACK);
  while (At + 2 <= Size) {
    const UINT16 Prefix = static_cast<UINT16>((Data[At] << 8) | Data[At + 1]);
    At += 2;
    const size_t Length = Prefix & 0x7FFF;
    // The loop condition keeps At within Size, so the subtraction cannot wrap.
    if (Length > Size - At) {
      break;
    }
    // A zero length still allocates one byte but claims no space in it, so an empty frame is
    // delivered too.
    NET_BUF *Frame = NetbufAlloc(static_cast<UINT32>(Length == 0 ? 1 : Length));
    Check(Frame != nullptr);
    if (Length != 0) {
      std::memcpy(NetbufAllocSpace(Frame, static_cast<UINT32>(Length), FALSE), Data + At, Length);
    }
    At += Length;
    // The frame is handed over here and not freed by this loop.
    Ip4AcceptFrame(nullptr, Frame, EFI_SUCCESS, 0, gService);
    if ((Prefix & 0x8000) != 0) {
      Ip4PacketTimerTicking(gService);
      Ip4IgmpTicking(gService);
    }
    // Checked after each frame, so that a broken bound is caught at the frame that caused it.
    Check(gService->Reassembly.EntryCount <= IP4_MAX_ASSEMBLE_ENTRIES);
    UINTN Entries = 0;
    for (LIST_ENTRY &Bucket : gService->Reassembly.Buckets) {
      for (LIST_ENTRY *Entry = Bucket.ForwardLink; Entry != &Bucket; Entry = Entry->ForwardLink) {
        IP4_ASSEMBLE_ENTRY *Assemble = BASE_CR(Entry, IP4_ASSEMBLE_ENTRY, Link);
        Check(Assemble->FragmentCount <= IP4_MAX_ASSEMBLE_FRAGMENTS);
        Check(Assemble->CurLen <= 0xFFFF);
        Entries++;
      }
    }
    // The counter must match the entries actually linked, or the limit above would be enforced on
    // a wrong number.
    Check(Entries == gService->Reassembly.EntryCount);
  }
  // Queued procedures run before the lists are emptied, so that none is left to act on them during
  // the next input.
  DispatchDpc();
  // The run leaves nothing behind for the next one.
  for (IP4_INSTANCE *Child : gChildren) {
    NetbufFreeList(&Child->Received);
  }
  Ip4CleanAssembleTable(&gService->Reassembly);
  gBS->RestoreTPL(Old);
  return 0;
}

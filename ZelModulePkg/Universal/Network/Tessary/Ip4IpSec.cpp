// The IPsec hook shared by the receive and send paths: when the platform
// has an IPsec protocol, every packet goes through its ProcessExt, which
// may let it pass, refuse it or return new data for it. New data stays
// IPsec's until its recycle event is signalled, so the packet built over
// it keeps the original packet alive and signals that event when it goes.
#include "Ip4Impl.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

BOOLEAN mIpSec2Present = FALSE;
EFI_IPSEC2_PROTOCOL *mIpSec2Protocol = nullptr;

namespace {

// IPsec's headers and trailers on top of the packet: the send path
// fragments against the link's size less this while IPsec is in use.
constexpr UINT32 IP4_IPSEC_OVERHEAD = 54;
constexpr UINT8 IP4_VERSION = 4;  // ProcessExt's IpVer

// What a packet over IPsec's data keeps until it is freed.
struct IP4_IPSEC_HOLD {
  EFI_EVENT IpSecRecycleEvent;  // may be NULL
  NET_BUF *Packet;              // the packet handed to IPsec
};

VOID SignalRecycle(EFI_EVENT RecycleEvent) {
  if (RecycleEvent != nullptr) {
    gBS->SignalEvent(RecycleEvent);
  }
}

VOID EFIAPI Ip4IpSecFree(IN VOID *Arg) {
  auto *Hold = static_cast<IP4_IPSEC_HOLD *>(Arg);
  SignalRecycle(Hold->IpSecRecycleEvent);
  NetbufFree(Hold->Packet);
  FreePool(Hold);
}

VOID EFIAPI Ip4IpSec2InstalledNotify(IN EFI_EVENT Event, IN VOID *Context) {
  gBS->CloseEvent(Event);
  mIpSec2Present = TRUE;
}

// The IPsec protocol once it is there; NULL before.
EFI_IPSEC2_PROTOCOL *Ip4IpSec() {
  if (mIpSec2Present && mIpSec2Protocol == nullptr) {
    gBS->LocateProtocol(&gEfiIpSec2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&mIpSec2Protocol));
  }
  return mIpSec2Present ? mIpSec2Protocol : nullptr;
}

// A received packet over IPsec's data gets the header IPsec left in front
// of it, in host order and trimmed off again as the receive path keeps
// it, and the original's receive information.
EFI_STATUS Ip4RestoreInboundHead(NET_BUF *NewPacket, NET_BUF *Original, IPV4_HEADER *Head, UINT8 *Option,
                                 UINT32 OptionLen) {
  const EFI_STATUS Status = Ip4PrependHead(NewPacket, Head, Option, OptionLen);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *NewHead = reinterpret_cast<IPV4_HEADER *>(NewPacket->Ip.Ip4);
  Ip4NtohHead(NewHead);
  NetbufTrim(NewPacket, NewHead->HeaderLength * 4u, TRUE);
  CopyMem(IP4_GET_CLIP_INFO(NewPacket), IP4_GET_CLIP_INFO(Original), sizeof(IP4_CLIP_INFO));
  return EFI_SUCCESS;
}

}  // namespace

BOOLEAN Ip4IpSecClearedHead(const IPV4_HEADER *Head) {
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Head);
  for (UINTN Index = 0; Index < sizeof(IPV4_HEADER); Index++) {
    if (Bytes[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

VOID Ip4WatchIpSec() {
  VOID *Registration = nullptr;
  CreateProtocolNotifyEvent(&gEfiIpSec2ProtocolGuid, TPL_CALLBACK, Ip4IpSec2InstalledNotify, nullptr, &Registration);
}

EFI_STATUS Ip4IpSecProcessPacket(IP4_SERVICE *IpSb, IPV4_HEADER **Head, NET_BUF **Packet, UINT8 **Option,
                                 UINT32 *OptionLen, EFI_IPSEC_TRAFFIC_DIR Direction, IP4_TXTOKEN_WRAP *Context) {
  EFI_IPSEC2_PROTOCOL *IpSec = Ip4IpSec();
  if (IpSec == nullptr) {
    return EFI_SUCCESS;
  }
  if (IpSec->DisabledFlag) {
    IpSb->MaxPacketSize = IpSb->OldMaxPacketSize;
    return EFI_SUCCESS;
  }
  IpSb->MaxPacketSize = IpSb->OldMaxPacketSize - IP4_IPSEC_OVERHEAD;

  NET_BUF *Original = *Packet;
  UINT32 OriginalCount = Original->BlockOpNum;
  Zel::PoolPtr<NET_FRAGMENT> Table(static_cast<NET_FRAGMENT *>(AllocateZeroPool(OriginalCount * sizeof(NET_FRAGMENT))));
  if (!Table) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = NetbufBuildExt(Original, Table.Get(), &OriginalCount);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The protocol's fragment record has the network buffer's layout.
  static_assert(sizeof(EFI_IPSEC_FRAGMENT_DATA) == sizeof(NET_FRAGMENT));
  auto *Fragments = reinterpret_cast<EFI_IPSEC_FRAGMENT_DATA *>(Table.Get());
  UINT32 Count = OriginalCount;
  EFI_EVENT RecycleEvent = nullptr;
  Ip4NtohHead(*Head);
  Status =
      IpSec->ProcessExt(IpSec, IpSb->Controller, IP4_VERSION, *Head, &(*Head)->Protocol,
                        reinterpret_cast<VOID **>(Option), OptionLen, &Fragments, &Count, Direction, &RecycleEvent);
  Ip4NtohHead(*Head);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Fragments == reinterpret_cast<EFI_IPSEC_FRAGMENT_DATA *>(Table.Get()) && Count == OriginalCount) {
    return EFI_SUCCESS;  // bypassed: nothing changed
  }
  auto *Returned = reinterpret_cast<NET_FRAGMENT *>(Fragments);

  if (Direction == EfiIPsecOutBound && Context != nullptr) {
    // A child's transmit: the wrap's new packet completes its token and
    // gives IPsec its data back; the old one goes without doing either.
    Context->IpSecRecycleEvent = RecycleEvent;
    NET_BUF *NewPacket = NetbufFromExt(Returned, Count, IP4_MAX_HEADLEN, 0, Ip4FreeTxToken, Context);
    if (NewPacket == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    NetIpSecNetbufFree(Original);
    Context->Packet = NewPacket;
    *Packet = NewPacket;
    return EFI_SUCCESS;
  }

  auto *Hold = static_cast<IP4_IPSEC_HOLD *>(AllocatePool(sizeof(IP4_IPSEC_HOLD)));
  if (Hold == nullptr) {
    SignalRecycle(RecycleEvent);
    return EFI_OUT_OF_RESOURCES;
  }
  Hold->IpSecRecycleEvent = RecycleEvent;
  Hold->Packet = Original;
  NET_BUF *NewPacket = NetbufFromExt(Returned, Count, IP4_MAX_HEADLEN, 0, Ip4IpSecFree, Hold);
  if (NewPacket == nullptr) {
    SignalRecycle(RecycleEvent);
    FreePool(Hold);
    return EFI_OUT_OF_RESOURCES;
  }
  // From here the new packet holds the original: freeing it frees both.
  *Packet = NewPacket;
  if (Direction == EfiIPsecInBound && !Ip4IpSecClearedHead(*Head)) {
    return Ip4RestoreInboundHead(NewPacket, Original, *Head, *Option, *OptionLen);
  }
  return EFI_SUCCESS;
}

// Delivery to children: every child on every configured interface whose
// configuration accepts a datagram gets its own reference, queued with a
// life in seconds until a receive token takes it; and the service's
// one-second ageing of reassembly entries, queued packets and transmits.
#include "Ip4Impl.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Hands a received datagram to the IPv4 children and takes its memory back when they are done.
// Ip4Demultiplex offers the packet to the configured interfaces; Ip4InterfaceEnquePacket settles
// the cast type there, the function below filters for one child, and Ip4InstanceEnquePacket queues
// a clone on Received. Ip4InstanceDeliverPacket pairs queued packets with receive tokens and keeps
// their wraps on Delivered until the consumer signals RecycleSignal, which runs
// Ip4OnRecyclePacket. Ip4PacketTimerTicking drops queued packets whose Life runs out, and
// Ip4ReleaseInstancePackets cuts a child loose from its packets.
BOOLEAN Ip4InstanceFrameAcceptable(IP4_INSTANCE *IpInstance, IPV4_HEADER *Head, NET_BUF *Packet) {
  const EFI_IP4_CONFIG_DATA &Config = IpInstance->ConfigData;
  // This value turns reception off altogether, so it is tested ahead of the promiscuous shortcut.
  if (Config.ReceiveTimeout == 0xFFFFFFFF) {
    return FALSE;
  }
  if (Config.AcceptPromiscuous) {
    return TRUE;
  }
  UINT8 Proto = Head->Protocol;
  if (Proto == IP4_PROTO_ICMP && !Config.AcceptAnyProtocol && Config.DefaultProtocol != IP4_PROTO_ICMP) {
    // An ICMP error goes to the child that owns the flow it quotes; the
    // message may span blocks, so its bytes are read through the buffer.
    UINT8 Type = 0;
    if (NetbufCopy(Packet, 0, 1, &Type) != 1) {
      return FALSE;
    }
    if (Type <= ICMP_TYPE_INFOREPLY && Ip4IcmpClass(Type) == IP4_ICMP_CLASS_ERROR) {
      UINT8 Quoted = 0;
      if (!Config.AcceptIcmpErrors ||
          NetbufCopy(Packet, OFFSET_OF(IP4_ICMP_ERROR_HEAD, IpHead) + OFFSET_OF(IPV4_HEADER, Protocol), 1, &Quoted) !=
              1) {
        return FALSE;
      }
      // From here the quoted protocol stands in for ICMP: a child with DefaultProtocol 17 gets an
      // error about a UDP datagram, but not one about TCP, protocol 6.
      Proto = Quoted;
    }
  }
  if (!Config.AcceptAnyProtocol && Proto != Config.DefaultProtocol) {
    return FALSE;
  }
  // Ip4InterfaceEnquePacket has stored the cast type as seen from this child's interface.
  const INTN CastType = IP4_GET_CLIP_INFO(Packet)->CastType;
  if (IP4_IS_BROADCAST(CastType)) {
    return Config.AcceptBroadcast;
  }
  if (CastType == IP4_CAST_MULTICAST) {
    // A child on an interface without an address takes every group.
    if (!Config.UseDefaultAddress && IpInstance->Interface->Ip == 0) {
      return TRUE;
    }
    const IP4_ADDR Dst = Ip4Ntohl(Head->Destination);
    for (UINT32 Index = 0; Index < IpInstance->GroupCount; Index++) {
      if (IpInstance->Groups[Index] == Dst) {
        return TRUE;
      }
    }
    return FALSE;
  }
  return TRUE;
}

EFI_STATUS Ip4InstanceEnquePacket(IP4_INSTANCE *IpInstance, IPV4_HEADER *Head, NET_BUF *Packet) {
  if (IpInstance->State != IP4_STATE_CONFIGED) {
    return EFI_NOT_STARTED;
  }
  if (!Ip4InstanceFrameAcceptable(IpInstance, Head, Packet)) {
    return EFI_INVALID_PARAMETER;
  }
  // The clone has its own list node and clip info while the data stays shared, so Life can differ
  // from child to child.
  NET_BUF *Clone = NetbufClone(Packet);
  if (Clone == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  IP4_GET_CLIP_INFO(Clone)->Life = Ip4LifeOfTimeout(IpInstance->ConfigData.ReceiveTimeout);
  InsertNodeAtTail(&IpInstance->Received, &Clone->List);
  return EFI_SUCCESS;
}

// A raw child's own copy of the datagram with its header in front, so that
// writing the header changes nothing that other children share.
NET_BUF *Ip4RawCopy(IPV4_HEADER *Head, NET_BUF *Packet, UINT8 *Option, UINT32 OptionLen) {
  // The reserved space takes the largest IPv4 header, so header and options fit in front of the
  // data.
  NET_BUF *Copy = NetbufDuplicate(Packet, nullptr, IP4_MAX_HEADLEN);
  if (Copy == nullptr) {
    return nullptr;
  }
  IPV4_HEADER Whole = *Head;
  Whole.FragmentField &= IP4_HEAD_DF_MASK;  // the datagram is whole now
  if (EFI_ERROR(Ip4PrependHead(Copy, &Whole, Option, OptionLen))) {
    NetbufFree(Copy);
    return nullptr;
  }
  return Copy;
}

// Returns how many children of IpIf queued the datagram, 0 when it is not for this interface. The
// caller keeps its own reference to Packet.
UINTN Ip4InterfaceEnquePacket(IP4_SERVICE *IpSb, IPV4_HEADER *Head, NET_BUF *Packet, UINT8 *Option, UINT32 OptionLen,
                              IP4_INTERFACE *IpIf) {
  IP4_CLIP_INFO *Info = IP4_GET_CLIP_INFO(Packet);
  INTN LocalType = IP4_CAST_NONE;
  if (Info->CastType == IP4_CAST_MULTICAST || Info->CastType == IP4_CAST_LOCAL_BROADCAST) {
    LocalType = Info->CastType;
  } else if (IpIf->Ip == 0) {
    // An interface without an address takes every packet for this host.
    LocalType = IP4_CAST_LOCAL_HOST;
  } else {
    LocalType = Ip4GetNetCast(Head->Destination, IpIf);
    // A packet for another host still passes when a child here asked for promiscuous receive;
    // Ip4ServiceConfigMnp sets that flag.
    if (LocalType == IP4_CAST_NONE && IpIf->PromiscRecv) {
      LocalType = IP4_CAST_PROMISCUOUS;
    }
  }
  if (LocalType == IP4_CAST_NONE) {
    return 0;
  }
  // The same packet goes on to further interfaces, so the local cast type is stored in it just for
  // this loop, where clones and raw copies pick it up, and the earlier one is put back afterwards.
  const INTN SavedType = Info->CastType;
  Info->CastType = LocalType;
  UINTN Enqueued = 0;
  for (LIST_ENTRY *Entry = IpIf->IpInstances.ForwardLink; Entry != &IpIf->IpInstances; Entry = Entry->ForwardLink) {
    IP4_INSTANCE *IpInstance = BASE_CR(Entry, IP4_INSTANCE, AddrLink);
    ASSERT(IpInstance->Signature == IP4_PROTOCOL_SIGNATURE);
    if (!IpInstance->ConfigData.RawData) {
      if (!EFI_ERROR(Ip4InstanceEnquePacket(IpInstance, Head, Packet))) {
        Enqueued++;
      }
      continue;
    }
    NET_BUF *Copy = Ip4RawCopy(Head, Packet, Option, OptionLen);
    if (Copy == nullptr) {
      continue;
    }
    if (!EFI_ERROR(Ip4InstanceEnquePacket(IpInstance, Head, Copy))) {
      Enqueued++;
    }
    NetbufFree(Copy);  // the child's queue holds its own reference
  }
  Info->CastType = SavedType;
  return Enqueued;
}

// Runs when the consumer signals RecycleSignal. A null IpInstance means Ip4ReleaseInstancePackets
// has already unlinked the wrap, leaving no list or lock to touch. The wrap is freed last because
// the packet and the event are reached through it.
VOID EFIAPI Ip4OnRecyclePacket(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Wrap = static_cast<IP4_RXDATA_WRAP *>(Context);
  IP4_INSTANCE *IpInstance = Wrap->IpInstance;
  if (IpInstance != nullptr) {
    AcquireLockOrFail(&IpInstance->DeliveredLock);
    RemoveListNode(&Wrap->Link);
    ReleaseLock(&IpInstance->DeliveredLock);
  }
  ASSERT(!NET_BUF_SHARED(Wrap->Packet));
  NetbufFree(Wrap->Packet);
  gBS->CloseEvent(Wrap->RxData.RecycleSignal);
  FreePool(Wrap);
}

// On success the wrap holds Packet until it is recycled; on null the caller still owns Packet.
IP4_RXDATA_WRAP *Ip4WrapRxData(IP4_INSTANCE *IpInstance, NET_BUF *Packet) {
  // The wrap already contains one fragment entry, so a packet of three blocks adds two.
  const UINTN Size = sizeof(IP4_RXDATA_WRAP) + sizeof(EFI_IP4_FRAGMENT_DATA) * (Packet->BlockOpNum - 1);
  auto *Wrap = static_cast<IP4_RXDATA_WRAP *>(AllocateZeroPool(Size));
  if (Wrap == nullptr) {
    return nullptr;
  }
  InitializeListHead(&Wrap->Link);
  Wrap->IpInstance = IpInstance;
  Wrap->Packet = Packet;
  EFI_IP4_RECEIVE_DATA *RxData = &Wrap->RxData;
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Ip4OnRecyclePacket, Wrap, &RxData->RecycleSignal))) {
    FreePool(Wrap);
    return nullptr;
  }
  ASSERT_NOT_NULL(Packet->Ip.Ip4);
  // For a raw child the header fields stay zero from the zeroed pool, since its header is part of
  // the data.
  if (!IpInstance->ConfigData.RawData) {
    IPV4_HEADER *Head = IP4_PACKET_HEAD(Packet);
    // HeaderLength counts 4-byte words: 6 means 24 bytes, so 4 bytes of options start 20 bytes
    // into the header.
    RxData->HeaderLength = Head->HeaderLength * 4;
    RxData->Header = reinterpret_cast<EFI_IP4_HEADER *>(Ip4NtohHead(Head));
    RxData->OptionsLength = RxData->HeaderLength - IP4_MIN_HEADLEN;
    RxData->Options = RxData->OptionsLength != 0 ? reinterpret_cast<UINT8 *>(Head) + IP4_MIN_HEADLEN : nullptr;
  }
  RxData->DataLength = Packet->TotalSize;
  // Count goes in as the capacity of the table and comes back as the number of entries filled.
  UINT32 Count = Packet->BlockOpNum;
  NetbufBuildExt(Packet, reinterpret_cast<NET_FRAGMENT *>(RxData->FragmentTable), &Count);
  RxData->FragmentCount = Count;
  return Wrap;
}

// A child that runs out of memory keeps its packets queued and does not hold up the children after
// it, so its status is dropped.
EFI_STATUS Ip4InterfaceDeliverPacket(IP4_SERVICE *IpSb, IP4_INTERFACE *IpIf) {
  for (LIST_ENTRY *Entry = IpIf->IpInstances.ForwardLink; Entry != &IpIf->IpInstances; Entry = Entry->ForwardLink) {
    Ip4InstanceDeliverPacket(BASE_CR(Entry, IP4_INSTANCE, AddrLink));
  }
  return EFI_SUCCESS;
}

}  // namespace

// Runs until packets or tokens are used up. A packet leaves Received after its wrap exists, so a
// failed allocation leaves both packet and token queued for a later call.
EFI_STATUS Ip4InstanceDeliverPacket(IP4_INSTANCE *IpInstance) {
  while (!IsListEmpty(&IpInstance->Received) && !NetMapIsEmpty(&IpInstance->RxTokens)) {
    NET_BUF *Packet = BASE_CR(IpInstance->Received.ForwardLink, NET_BUF, List);
    IP4_RXDATA_WRAP *Wrap = nullptr;
    if (!NET_BUF_SHARED(Packet)) {
      Wrap = Ip4WrapRxData(IpInstance, Packet);
      if (Wrap == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      RemoveListNode(&Packet->List);
    } else {
      // Others hold the data: this child gets its own copy, the header
      // copied in front of it where a non-raw child reads it.
      const BOOLEAN Raw = IpInstance->ConfigData.RawData;
      NET_BUF *Dup = NetbufDuplicate(Packet, nullptr, Raw ? 0 : IP4_MAX_HEADLEN);
      if (Dup == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      if (!Raw) {
        IPV4_HEADER *Shared = IP4_PACKET_HEAD(Packet);
        const UINT32 HeadLen = Shared->HeaderLength * 4;
        // Allocating the space and trimming it again leaves the header in memory in front of the
        // data: Dup->Ip still reaches it, while TotalSize counts the payload alone.
        UINT8 *Head = NetbufAllocSpace(Dup, IP4_MAX_HEADLEN, TRUE);
        ASSERT_NOT_NULL(Head);
        CopyMem(Head, Shared, HeadLen);
        Dup->Ip.Ip4 = reinterpret_cast<EFI_IP4_HEADER *>(Head);
        NetbufTrim(Dup, IP4_MAX_HEADLEN, TRUE);
      } else {
        Dup->Ip.Ip4 = Packet->Ip.Ip4;
      }
      Wrap = Ip4WrapRxData(IpInstance, Dup);
      if (Wrap == nullptr) {
        NetbufFree(Dup);
        return EFI_OUT_OF_RESOURCES;
      }
      RemoveListNode(&Packet->List);
      NetbufFree(Packet);
      Packet = Dup;
    }
    // The wrap must be linked before the token's event is signalled, because the consumer may
    // recycle it at once and Ip4OnRecyclePacket unlinks it.
    AcquireLockOrFail(&IpInstance->DeliveredLock);
    InsertNodeAtHead(&IpInstance->Delivered, &Wrap->Link);
    ReleaseLock(&IpInstance->DeliveredLock);
    auto *Token = static_cast<EFI_IP4_COMPLETION_TOKEN *>(NetMapRemoveHead(&IpInstance->RxTokens, nullptr));
    Token->Status = IP4_GET_CLIP_INFO(Packet)->Status;
    Token->Packet.RxData = &Wrap->RxData;
    gBS->SignalEvent(Token->Event);
  }
  return EFI_SUCCESS;
}

// Takes over the caller's reference to Packet and releases it whether or not a child wanted the
// datagram.
EFI_STATUS Ip4Demultiplex(IP4_SERVICE *IpSb, IPV4_HEADER *Head, NET_BUF *Packet, UINT8 *Option, UINT32 OptionLen) {
  UINTN Enqueued = 0;
  for (LIST_ENTRY *Entry = IpSb->Interfaces.ForwardLink; Entry != &IpSb->Interfaces; Entry = Entry->ForwardLink) {
    IP4_INTERFACE *IpIf = BASE_CR(Entry, IP4_INTERFACE, Link);
    if (IpIf->Configured) {
      Enqueued += Ip4InterfaceEnquePacket(IpSb, Head, Packet, Option, OptionLen, IpIf);
    }
  }
  // Released before delivery, because this reference counts as sharing the data: without it, a
  // lone receiver can be handed its packet with no copy.
  NetbufFree(Packet);
  if (Enqueued == 0) {
    return EFI_NOT_FOUND;
  }
  for (LIST_ENTRY *Entry = IpSb->Interfaces.ForwardLink; Entry != &IpSb->Interfaces; Entry = Entry->ForwardLink) {
    IP4_INTERFACE *IpIf = BASE_CR(Entry, IP4_INTERFACE, Link);
    if (IpIf->Configured) {
      Ip4InterfaceDeliverPacket(IpSb, IpIf);
    }
  }
  return EFI_SUCCESS;
}

// Queued packets are freed here, but delivered ones are still in the consumer's hands. Their wraps
// are unlinked and lose their IpInstance, and Ip4OnRecyclePacket frees them once they are
// signalled, even if the child is gone by then.
VOID Ip4ReleaseInstancePackets(IP4_INSTANCE *IpInstance) {
  NetbufFreeList(&IpInstance->Received);
  AcquireLockOrFail(&IpInstance->DeliveredLock);
  while (!IsListEmpty(&IpInstance->Delivered)) {
    IP4_RXDATA_WRAP *Wrap = BASE_CR(IpInstance->Delivered.ForwardLink, IP4_RXDATA_WRAP, Link);
    RemoveListNode(&Wrap->Link);
    InitializeListHead(&Wrap->Link);
    Wrap->IpInstance = nullptr;
  }
  ReleaseLock(&IpInstance->DeliveredLock);
}

VOID Ip4PacketTimerTicking(IP4_SERVICE *IpSb) {
  Ip4AgeAssembleTable(&IpSb->Reassembly);
  for (LIST_ENTRY *Entry = IpSb->Children.ForwardLink; Entry != &IpSb->Children; Entry = Entry->ForwardLink) {
    IP4_INSTANCE *IpInstance = BASE_CR(Entry, IP4_INSTANCE, Link);
    LIST_ENTRY *Next = nullptr;
    for (LIST_ENTRY *Packet = IpInstance->Received.ForwardLink; Packet != &IpInstance->Received; Packet = Next) {
      // Read before Buf may be freed, since the list node lies inside it.
      Next = Packet->ForwardLink;
      NET_BUF *Buf = BASE_CR(Packet, NET_BUF, List);
      IP4_CLIP_INFO *Info = IP4_GET_CLIP_INFO(Buf);
      // A Life of 3 ends on the third tick; a Life of 0 fails the first test, so that packet does
      // not expire.
      if (Info->Life > 0 && --Info->Life == 0) {
        RemoveListNode(Packet);
        NetbufFree(Buf);
      }
    }
    NetMapIterate(&IpInstance->TxTokens, Ip4SentPacketTicking, nullptr);
  }
}

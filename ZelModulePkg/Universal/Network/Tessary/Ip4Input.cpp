// The receive path: every IPv4 frame of the service's managed network
// child is checked, stripped of its header and reassembled here, then goes
// to ICMP, IGMP or the children. Reassembly is bounded in datagrams, bytes
// and fragments per datagram, so forged fragment streams cannot take
// memory without end.
#include "Ip4Impl.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DpcLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

UINT32 Ip4AsmHash(IP4_ADDR Dst, IP4_ADDR Src, UINT16 Id, UINT8 Protocol) {
  return (Dst + Src + (static_cast<UINT32>(Id) << 16) + Protocol) % IP4_ASSEMBLE_HASH_SIZE;
}

IP4_ASSEMBLE_ENTRY *Ip4CreateAssembleEntry(IP4_ADDR Dst, IP4_ADDR Src, UINT16 Id, UINT8 Protocol) {
  auto *Assemble = static_cast<IP4_ASSEMBLE_ENTRY *>(AllocatePool(sizeof(IP4_ASSEMBLE_ENTRY)));
  if (Assemble == nullptr) {
    return nullptr;
  }
  InitializeListHead(&Assemble->Link);
  InitializeListHead(&Assemble->Fragments);
  Assemble->Dst = Dst;
  Assemble->Src = Src;
  Assemble->Id = Id;
  Assemble->Protocol = Protocol;
  Assemble->TotalLen = 0;
  Assemble->CurLen = 0;
  Assemble->FragmentCount = 0;
  Assemble->Head = nullptr;
  Assemble->Info = nullptr;
  Assemble->Life = IP4_FRAGMENT_LIFE;
  return Assemble;
}

VOID Ip4FreeAssembleEntry(IP4_ASSEMBLE_ENTRY *Assemble) {
  while (!IsListEmpty(&Assemble->Fragments)) {
    NET_BUF *Fragment = BASE_CR(Assemble->Fragments.ForwardLink, NET_BUF, List);
    RemoveListNode(&Fragment->List);
    NetbufFree(Fragment);
  }
  FreePool(Assemble);
}

// Unlinks an entry from its bucket and the table's count.
VOID Ip4UnlinkAssembleEntry(IP4_ASSEMBLE_TABLE *Table, IP4_ASSEMBLE_ENTRY *Assemble) {
  RemoveListNode(&Assemble->Link);
  Table->EntryCount--;
}

VOID EFIAPI Ip4OnFreeFragments(IN VOID *Arg) {
  Ip4FreeAssembleEntry(static_cast<IP4_ASSEMBLE_ENTRY *>(Arg));
}

// Cuts the packet to the part of it within [Start, End).
VOID Ip4TrimPacket(NET_BUF *Packet, INTN Start, INTN End) {
  IP4_CLIP_INFO *Info = IP4_GET_CLIP_INFO(Packet);
  ASSERT(Info->Start + Info->Length == Info->End);
  ASSERT((Info->Start < End) && (Start < Info->End));
  if (Info->Start < Start) {
    const INTN Len = Start - Info->Start;
    NetbufTrim(Packet, static_cast<UINT32>(Len), TRUE);
    Info->Start = Start;
    Info->Length -= Len;
  }
  if (End < Info->End) {
    const INTN Len = Info->End - End;
    NetbufTrim(Packet, static_cast<UINT32>(Len), FALSE);
    Info->End = End;
    Info->Length -= Len;
  }
}

VOID Ip4ReceiveAgain(IP4_SERVICE *IpSb) {
  if (IpSb->DefaultInterface != nullptr) {
    Ip4ReceiveFrame(IpSb->DefaultInterface, nullptr, Ip4AcceptFrame, IpSb);
  }
}

}  // namespace

VOID Ip4InitAssembleTable(IP4_ASSEMBLE_TABLE *Table) {
  for (LIST_ENTRY &Bucket : Table->Buckets) {
    InitializeListHead(&Bucket);
  }
  Table->EntryCount = 0;
}

VOID Ip4CleanAssembleTable(IP4_ASSEMBLE_TABLE *Table) {
  for (LIST_ENTRY &Bucket : Table->Buckets) {
    while (!IsListEmpty(&Bucket)) {
      IP4_ASSEMBLE_ENTRY *Assemble = BASE_CR(Bucket.ForwardLink, IP4_ASSEMBLE_ENTRY, Link);
      Ip4UnlinkAssembleEntry(Table, Assemble);
      Ip4FreeAssembleEntry(Assemble);
    }
  }
}

VOID Ip4AgeAssembleTable(IP4_ASSEMBLE_TABLE *Table) {
  for (LIST_ENTRY &Bucket : Table->Buckets) {
    LIST_ENTRY *Next = nullptr;
    for (LIST_ENTRY *Entry = Bucket.ForwardLink; Entry != &Bucket; Entry = Next) {
      Next = Entry->ForwardLink;
      IP4_ASSEMBLE_ENTRY *Assemble = BASE_CR(Entry, IP4_ASSEMBLE_ENTRY, Link);
      if (Assemble->Life > 0 && --Assemble->Life == 0) {
        Ip4UnlinkAssembleEntry(Table, Assemble);
        Ip4FreeAssembleEntry(Assemble);
      }
    }
  }
}

NET_BUF *Ip4Reassemble(IP4_ASSEMBLE_TABLE *Table, NET_BUF *Packet) {
  IPV4_HEADER *Head = IP4_PACKET_HEAD(Packet);
  IP4_CLIP_INFO *This = IP4_GET_CLIP_INFO(Packet);
  ASSERT_NOT_NULL(Head);

  const UINT32 Index = Ip4AsmHash(Head->Destination, Head->Source, Head->Identification, Head->Protocol);
  IP4_ASSEMBLE_ENTRY *Assemble = nullptr;
  for (LIST_ENTRY *Entry = Table->Buckets[Index].ForwardLink; Entry != &Table->Buckets[Index];
       Entry = Entry->ForwardLink) {
    IP4_ASSEMBLE_ENTRY *Candidate = BASE_CR(Entry, IP4_ASSEMBLE_ENTRY, Link);
    if (Candidate->Dst == Head->Destination && Candidate->Src == Head->Source &&
        Candidate->Id == Head->Identification && Candidate->Protocol == Head->Protocol) {
      Assemble = Candidate;
      break;
    }
  }
  if (Assemble == nullptr) {
    if (Table->EntryCount >= IP4_MAX_ASSEMBLE_ENTRIES) {
      NetbufFree(Packet);
      return nullptr;
    }
    Assemble = Ip4CreateAssembleEntry(Head->Destination, Head->Source, Head->Identification, Head->Protocol);
    if (Assemble == nullptr) {
      NetbufFree(Packet);
      return nullptr;
    }
    InsertNodeAtHead(&Table->Buckets[Index], &Assemble->Link);
    Table->EntryCount++;
  }
  if (Assemble->FragmentCount >= IP4_MAX_ASSEMBLE_FRAGMENTS) {
    NetbufFree(Packet);
    return nullptr;
  }

  // The first held fragment that starts after this one.
  LIST_ENTRY *Cur = Assemble->Fragments.ForwardLink;
  for (; Cur != &Assemble->Fragments; Cur = Cur->ForwardLink) {
    if (IP4_GET_CLIP_INFO(BASE_CR(Cur, NET_BUF, List))->Start > This->Start) {
      break;
    }
  }
  // Overlap with the fragment before: drop what it already holds.
  if (Cur->BackLink != &Assemble->Fragments) {
    IP4_CLIP_INFO *Prev = IP4_GET_CLIP_INFO(BASE_CR(Cur->BackLink, NET_BUF, List));
    if (This->Start < Prev->End) {
      if (This->End <= Prev->End) {
        NetbufFree(Packet);
        return nullptr;
      }
      Ip4TrimPacket(Packet, Prev->End, This->End);
    }
  }
  NetListInsertBefore(Cur, &Packet->List);
  Assemble->FragmentCount++;

  // Fragments after it that it covers go; a partly covered one trims it.
  while (Cur != &Assemble->Fragments) {
    NET_BUF *Fragment = BASE_CR(Cur, NET_BUF, List);
    IP4_CLIP_INFO *Node = IP4_GET_CLIP_INFO(Fragment);
    if (Node->End <= This->End) {
      Cur = Cur->ForwardLink;
      RemoveListNode(&Fragment->List);
      Assemble->CurLen -= Node->Length;
      Assemble->FragmentCount--;
      // The first fragment's header goes with it; the new one brings its own.
      if (Node->Start == 0) {
        Assemble->Head = nullptr;
        Assemble->Info = nullptr;
      }
      NetbufFree(Fragment);
      continue;
    }
    if (Node->Start < This->End) {
      if (This->Start == Node->Start) {
        RemoveListNode(&Packet->List);
        Assemble->FragmentCount--;
        NetbufFree(Packet);
        return nullptr;
      }
      Ip4TrimPacket(Packet, This->Start, Node->Start);
    }
    break;
  }

  Assemble->CurLen += This->Length;
  if (This->Start == 0) {
    // Only one fragment can start at 0: a second is covered or trimmed above.
    ASSERT_REPORTING(Assemble->Head == nullptr, "Assemble->Head == ((void *) 0)");
    Assemble->Head = Head;
    Assemble->Info = IP4_GET_CLIP_INFO(Packet);
  }
  if (!IP4_MORE_FRAGMENT(Head->FragmentField) && Assemble->TotalLen == 0) {
    Assemble->TotalLen = This->End;
  }
  if (Assemble->TotalLen == 0 || Assemble->CurLen < Assemble->TotalLen) {
    return nullptr;
  }

  Ip4UnlinkAssembleEntry(Table, Assemble);
  // A last fragment that ends before data already held is a forged or
  // inconsistent set.
  NET_BUF *Last = BASE_CR(Assemble->Fragments.BackLink, NET_BUF, List);
  if (IP4_GET_CLIP_INFO(Last)->End != Assemble->TotalLen || Assemble->Head == nullptr) {
    Ip4FreeAssembleEntry(Assemble);
    return nullptr;
  }
  NET_BUF *NewPacket = NetbufFromBufList(&Assemble->Fragments, 0, 0, Ip4OnFreeFragments, Assemble);
  if (NewPacket == nullptr) {
    Ip4FreeAssembleEntry(Assemble);
    return nullptr;
  }
  NewPacket->Ip.Ip4 = reinterpret_cast<EFI_IP4_HEADER *>(Assemble->Head);
  ASSERT_NOT_NULL(Assemble->Info);
  CopyMem(IP4_GET_CLIP_INFO(NewPacket), Assemble->Info, sizeof(IP4_CLIP_INFO));
  return NewPacket;
}

EFI_STATUS Ip4PreProcessPacket(IP4_SERVICE *IpSb, NET_BUF **Packet, IPV4_HEADER **Head, UINT8 **Option,
                               UINT32 *OptionLen, UINT32 Flag) {
  NET_BUF *Buf = *Packet;
  // The header and its options are contiguous once the first block with
  // data holds them: a frame is one block of the managed network's buffer,
  // and a plain packet back from IPsec starts with empty head room.
  UINT32 First = 0;
  while (First < Buf->BlockOpNum && Buf->BlockOp[First].Size == 0) {
    First++;
  }
  if (Buf->TotalSize < IP4_MIN_HEADLEN || First == Buf->BlockOpNum || Buf->BlockOp[First].Size < IP4_MIN_HEADLEN) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Header = reinterpret_cast<IPV4_HEADER *>(Buf->BlockOp[First].Head);
  const UINT32 HeadLen = static_cast<UINT32>(Header->HeaderLength) * 4;
  const UINT32 TotalLen = Ip4Ntohs(Header->TotalLength);
  if (TotalLen < Buf->TotalSize) {
    NetbufTrim(Buf, Buf->TotalSize - TotalLen, FALSE);  // link padding
  }
  if (Header->Version != 4 || HeadLen < IP4_MIN_HEADLEN || TotalLen < HeadLen || TotalLen != Buf->TotalSize ||
      HeadLen > Buf->BlockOp[First].Size) {
    return EFI_INVALID_PARAMETER;
  }
  // The sum over a correct header is all ones whatever its checksum field
  // holds, so every header is checked.
  if (NetblockChecksum(reinterpret_cast<UINT8 *>(Header), HeadLen) != 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  Ip4NtohHead(Header);
  Buf->Ip.Ip4 = reinterpret_cast<EFI_IP4_HEADER *>(Header);

  IP4_CLIP_INFO *Info = IP4_GET_CLIP_INFO(Buf);
  Info->LinkFlag = Flag;
  Info->CastType = Ip4GetHostCast(IpSb, Header->Destination, Header->Source);
  Info->Start = (static_cast<INTN>(Header->FragmentField & IP4_HEAD_OFFSET_MASK) * 8) & 0xFFFF;
  Info->Length = static_cast<INTN>(TotalLen - HeadLen);
  Info->End = Info->Start + Info->Length;
  Info->Life = 0;
  Info->Status = EFI_SUCCESS;

  UINT8 *Options = reinterpret_cast<UINT8 *>(Header) + IP4_MIN_HEADLEN;
  const UINT32 OptLen = HeadLen - IP4_MIN_HEADLEN;
  if (Info->CastType == IP4_CAST_NONE || Info->End > static_cast<INTN>(IP4_MAX_PACKET_SIZE) ||
      (OptLen != 0 && !Ip4OptionIsValid(Options, OptLen, TRUE))) {
    return EFI_INVALID_PARAMETER;
  }
  NetbufTrim(Buf, HeadLen, TRUE);

  if (IP4_IS_FRAGMENT(Header->FragmentField)) {
    if (IP4_DO_NOT_FRAGMENT(Header->FragmentField) ||
        (IP4_MORE_FRAGMENT(Header->FragmentField) && Info->Length % 8 != 0)) {
      return EFI_INVALID_PARAMETER;
    }
    *Packet = Ip4Reassemble(&IpSb->Reassembly, Buf);
    if (*Packet == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // The datagram's header and options are those of its first fragment.
    Header = IP4_PACKET_HEAD(*Packet);
    Options = reinterpret_cast<UINT8 *>(Header) + IP4_MIN_HEADLEN;
  }
  *Head = Header;
  *Option = Header->HeaderLength * 4 > IP4_MIN_HEADLEN ? Options : nullptr;
  *OptionLen = Header->HeaderLength * 4 - IP4_MIN_HEADLEN;
  return EFI_SUCCESS;
}

VOID Ip4AcceptFrame(IP4_INSTANCE *IpInstance, NET_BUF *Packet, EFI_STATUS IoStatus, UINT32 LinkFlag, VOID *Context) {
  auto *IpSb = static_cast<IP4_SERVICE *>(Context);
  // Without a receive the service stops listening until it starts one again.
  if (EFI_ERROR(IoStatus) || IpSb->State == IP4_SERVICE_DESTROY) {
    if (Packet != nullptr) {
      NetbufFree(Packet);
    }
    return;
  }
  IPV4_HEADER *Head = nullptr;
  UINT8 *Option = nullptr;
  UINT32 OptionLen = 0;
  EFI_STATUS Status = Ip4PreProcessPacket(IpSb, &Packet, &Head, &Option, &OptionLen, LinkFlag);
  if (!EFI_ERROR(Status)) {
    Status = Ip4IpSecProcessPacket(IpSb, &Head, &Packet, &Option, &OptionLen, EfiIPsecInBound, nullptr);
  }
  // IPsec that clears the header hands back a whole plain packet, checked
  // as a received one.
  if (!EFI_ERROR(Status) && Ip4IpSecClearedHead(Head)) {
    Status = Ip4PreProcessPacket(IpSb, &Packet, &Head, &Option, &OptionLen, LinkFlag);
  }
  if (!EFI_ERROR(Status)) {
    ASSERT_NOT_NULL(Packet);
    Head = IP4_PACKET_HEAD(Packet);
    IP4_GET_CLIP_INFO(Packet)->Status = EFI_SUCCESS;
    // The handlers own the packet.
    switch (Head->Protocol) {
      case IP4_PROTO_ICMP:
        Ip4IcmpHandle(IpSb, Head, Packet);
        break;
      case IP4_PROTO_IGMP:
        Ip4IgmpHandle(IpSb, Head, Packet);
        break;
      default:
        Ip4Demultiplex(IpSb, Head, Packet, Option, OptionLen);
        break;
    }
    Packet = nullptr;
    DispatchDpc();
  }
  Ip4ReceiveAgain(IpSb);
  if (Packet != nullptr) {
    NetbufFree(Packet);
  }
}

// Frames from the interface to the instances: each configured instance
// whose filters take a frame gets a copy of its own, with receive data that
// points into that copy, and frees it through the recycle event.
#include "MnpInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Frames taken from the interface per poll: a flood cannot hold the caller.
constexpr UINTN kFramesPerPoll = 64;

BOOLEAN IsBroadcast(CONST UINT8 *Address) {
  for (UINTN Index = 0; Index < 6; Index++) {
    if (Address[Index] != 0xFF) {
      return FALSE;
    }
  }
  return TRUE;
}

VOID EFIAPI RecycleNotify(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Delivery = static_cast<MNP_DELIVERY *>(Context);
  gBS->CloseEvent(Event);
  FreePool(Delivery);
}

// Whether Instance's filters take a frame to Destination of Type; the flags
// of the receive data say why.
BOOLEAN Takes(CONST MNP_INSTANCE *Instance, CONST UINT8 *Destination, UINT16 Type, CONST UINT8 *Station,
              BOOLEAN *Broadcast, BOOLEAN *Multicast, BOOLEAN *Promiscuous) {
  const EFI_MANAGED_NETWORK_CONFIG_DATA &Config = Instance->Config;
  if (Config.ProtocolTypeFilter != 0 && Config.ProtocolTypeFilter != Type) {
    return FALSE;
  }
  *Broadcast = IsBroadcast(Destination);
  *Multicast = !*Broadcast && (Destination[0] & 0x01) != 0;
  *Promiscuous = FALSE;
  if (*Broadcast && Config.EnableBroadcastReceive) {
    return TRUE;
  }
  if (*Multicast && Config.EnableMulticastReceive) {
    if (Instance->GroupCount == 0) {
      return TRUE;
    }
    for (UINT32 Index = 0; Index < Instance->GroupCount; Index++) {
      if (CompareMem(Instance->Groups[Index].Address.Addr, Destination, 6) == 0) {
        return TRUE;
      }
    }
  }
  if (!*Broadcast && !*Multicast && Config.EnableUnicastReceive && CompareMem(Station, Destination, 6) == 0) {
    return TRUE;
  }
  *Promiscuous = Config.EnablePromiscuousReceive;
  return Config.EnablePromiscuousReceive;
}

VOID Deliver(MNP_INSTANCE *Instance, CONST UINT8 *Frame, UINT32 Length, UINT16 Type, BOOLEAN Broadcast,
             BOOLEAN Multicast, BOOLEAN Promiscuous) {
  if (Instance->RxFrameCount >= MNP_MAX_QUEUED_FRAMES) {
    return;  // the instance does not keep up: the frame is dropped, as on the wire
  }
  auto *Delivery = static_cast<MNP_DELIVERY *>(AllocateZeroPool(OFFSET_OF(MNP_DELIVERY, Frame) + Length));
  if (Delivery == nullptr) {
    return;
  }
  if (EFI_ERROR(
          gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RecycleNotify, Delivery, &Delivery->RxData.RecycleEvent))) {
    FreePool(Delivery);
    return;
  }
  Delivery->Signature = MNP_DELIVERY_SIGNATURE;
  CopyMem(Delivery->Frame, Frame, Length);
  EFI_MANAGED_NETWORK_RECEIVE_DATA &RxData = Delivery->RxData;
  RxData.PacketLength = Length;
  RxData.HeaderLength = MNP_MEDIA_HEADER_SIZE;
  RxData.AddressLength = 6;
  RxData.DataLength = Length - MNP_MEDIA_HEADER_SIZE;
  RxData.BroadcastFlag = Broadcast;
  RxData.MulticastFlag = Multicast;
  RxData.PromiscuousFlag = Promiscuous;
  RxData.ProtocolType = Type;
  RxData.DestinationAddress = Delivery->Frame;
  RxData.SourceAddress = Delivery->Frame + 6;
  RxData.MediaHeader = Delivery->Frame;
  RxData.PacketData = Delivery->Frame + MNP_MEDIA_HEADER_SIZE;
  InsertNodeAtTail(&Instance->RxFrames, &Delivery->Link);
  Instance->RxFrameCount++;
  MnpMatchTokens(Instance);
}

}  // namespace

VOID MnpFreeDelivery(MNP_DELIVERY *Delivery) {
  gBS->CloseEvent(Delivery->RxData.RecycleEvent);
  FreePool(Delivery);
}

VOID MnpDeliverFrame(MNP_DEVICE *Device, CONST UINT8 *Frame, UINT32 Length) {
  if (Frame == nullptr || Length < MNP_MEDIA_HEADER_SIZE || Length > MNP_MAX_FRAME) {
    return;
  }
  UINT16 Type = static_cast<UINT16>(Frame[12] << 8 | Frame[13]);
  UINT16 VlanId = 0;
  // A tagged frame is handed on as its VLAN's children would have it on an
  // untagged link: the tag taken out.
  UINT8 Untagged[MNP_MAX_FRAME];
  if (Type == MNP_VLAN_TYPE) {
    if (Length < MNP_MEDIA_HEADER_SIZE + MNP_VLAN_TAG_SIZE) {
      return;
    }
    VlanId = static_cast<UINT16>((Frame[14] << 8 | Frame[15]) & 0x0FFF);
    CopyMem(Untagged, Frame, 12);
    CopyMem(Untagged + 12, Frame + 16, Length - 16);
    Length -= MNP_VLAN_TAG_SIZE;
    Frame = Untagged;
    Type = static_cast<UINT16>(Frame[12] << 8 | Frame[13]);
  }
  MNP_SERVICE *Service = MnpFindService(Device, VlanId);
  if (Service == nullptr) {
    return;  // no one serves that VLAN here
  }
  CONST UINT8 *Station = Device->Snp->Mode->CurrentAddress.Addr;
  for (LIST_ENTRY *Entry = Service->Children.ForwardLink; Entry != &Service->Children;) {
    // A token's notify may destroy the instance: step on first.
    LIST_ENTRY *Next = Entry->ForwardLink;
    MNP_INSTANCE *Instance = BASE_CR(Entry, MNP_INSTANCE, Link);
    BOOLEAN Broadcast = FALSE;
    BOOLEAN Multicast = FALSE;
    BOOLEAN Promiscuous = FALSE;
    if (Instance->Configured && Takes(Instance, Frame, Type, Station, &Broadcast, &Multicast, &Promiscuous)) {
      Deliver(Instance, Frame, Length, Type, Broadcast, Multicast, Promiscuous);
    }
    Entry = Next;
  }
}

VOID MnpPollInterface(MNP_DEVICE *Device) {
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = Device->Snp;
  for (UINTN Count = 0; Count < kFramesPerPoll; Count++) {
    UINTN Size = sizeof(Device->Frame);
    const EFI_STATUS Status = Snp->Receive(Snp, nullptr, &Size, Device->Frame, nullptr, nullptr, nullptr);
    // A frame larger than any tagged Ethernet frame stays with the interface
    // (as UEFI has it) and ends the poll, like an empty queue.
    if (EFI_ERROR(Status)) {
      return;
    }
    MnpDeliverFrame(Device, Device->Frame, static_cast<UINT32>(Size));
  }
}

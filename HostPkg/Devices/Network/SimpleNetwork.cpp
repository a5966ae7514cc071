// The simple network protocol members of the machine's interface.
//
// The state machine and parameter checks are the UEFI ones; frames go out
// and come in over the card's link.
#include <HostPkg/Network.h>

#include <cstring>

namespace Host {

// Turns calls through the protocol table into work on the NetworkDevice behind it. From finds the
// device by a cast that needs the protocol to be the first member of Interface, and
// CheckInitialized guards the members that need a running interface. SnpStart and SnpInitialize
// move Mode_.State from stopped over started to initialized; SnpShutdown and SnpStop lead back.
// Sent buffers wait in Recycled_ until SnpGetStatus returns them, and arriving frames wait in
// Received_ for SnpReceive.
NetworkDevice *NetworkDevice::From(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  return reinterpret_cast<Interface *>(This)->Self;
}

// Sets Device for any non-null This, even when the state is wrong, and leaves it alone for a null
// one. A started but uninitialized interface gets EFI_DEVICE_ERROR, a stopped one EFI_NOT_STARTED.
EFI_STATUS NetworkDevice::CheckInitialized(EFI_SIMPLE_NETWORK_PROTOCOL *This, NetworkDevice **Device) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Device = From(This);
  switch ((*Device)->Mode_.State) {
    case EfiSimpleNetworkStopped:
      return EFI_NOT_STARTED;
    case EfiSimpleNetworkInitialized:
      return EFI_SUCCESS;
    default:
      return EFI_DEVICE_ERROR;
  }
}

EFI_STATUS EFIAPI NetworkDevice::SnpStart(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NetworkDevice *Device = From(This);
  switch (Device->Mode_.State) {
    case EfiSimpleNetworkStopped:
      Device->Mode_.State = EfiSimpleNetworkStarted;
      return EFI_SUCCESS;
    case EfiSimpleNetworkStarted:
    case EfiSimpleNetworkInitialized:
      return EFI_ALREADY_STARTED;
    default:
      return EFI_DEVICE_ERROR;
  }
}

EFI_STATUS EFIAPI NetworkDevice::SnpStop(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NetworkDevice *Device = From(This);
  switch (Device->Mode_.State) {
    case EfiSimpleNetworkStopped:
      return EFI_NOT_STARTED;
    case EfiSimpleNetworkStarted:
      Device->Mode_.State = EfiSimpleNetworkStopped;
      return EFI_SUCCESS;
    default:
      // An initialized interface is shut down first.
      return EFI_DEVICE_ERROR;
  }
}

// The two sizes for extra buffers are ignored, as the queues here grow on their own. A second call
// on an initialized interface is allowed and clears the filters again, so the caller has to enable
// them anew.
EFI_STATUS EFIAPI NetworkDevice::SnpInitialize(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN, UINTN) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NetworkDevice *Device = From(This);
  switch (Device->Mode_.State) {
    case EfiSimpleNetworkStopped:
      return EFI_NOT_STARTED;
    case EfiSimpleNetworkStarted:
    case EfiSimpleNetworkInitialized:
      Device->ClearFilters();
      Device->Mode_.MediaPresent = Device->Link_;
      Device->Mode_.State = EfiSimpleNetworkInitialized;
      return EFI_SUCCESS;
    default:
      return EFI_DEVICE_ERROR;
  }
}

EFI_STATUS EFIAPI NetworkDevice::SnpReset(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN) {
  NetworkDevice *Device = nullptr;
  return CheckInitialized(This, &Device);
}

EFI_STATUS EFIAPI NetworkDevice::SnpShutdown(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  if (Status == EFI_SUCCESS) {
    Device->ClearFilters();
    // Goes back to started, not stopped; SnpStop accepts only that state for the last step.
    Device->Mode_.State = EfiSimpleNetworkStarted;
  }
  return Status;
}

EFI_STATUS EFIAPI NetworkDevice::SnpReceiveFilters(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 Enable, UINT32 Disable,
                                                   BOOLEAN ResetMCastFilter, UINTN MCastFilterCnt,
                                                   EFI_MAC_ADDRESS *MCastFilter) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  EFI_SIMPLE_NETWORK_MODE &Mode = Device->Mode_;
  // All checks come before the first change, so a refused call leaves the filters as they were.
  if (((Enable | Disable) & ~Mode.ReceiveFilterMask) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The list is looked at only if it will be used: a reset ignores it, and a count of 0 keeps the
  // present one.
  if (!ResetMCastFilter && MCastFilterCnt != 0) {
    if (MCastFilter == nullptr || MCastFilterCnt > Mode.MaxMCastFilterCount) {
      return EFI_INVALID_PARAMETER;
    }
    // Only group addresses (IEEE 802 I/G bit set) belong in the list.
    for (UINTN Index = 0; Index < MCastFilterCnt; Index++) {
      if ((MCastFilter[Index].Addr[0] & 0x01) == 0) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  // Disable is applied last and wins for a bit in both masks: from 0, Enable 0x03 with Disable
  // 0x02 gives 0x01.
  Mode.ReceiveFilterSetting = (Mode.ReceiveFilterSetting | Enable) & ~Disable;
  if (ResetMCastFilter) {
    Mode.MCastFilterCount = 0;
    std::memset(Mode.MCastFilter, 0, sizeof(Mode.MCastFilter));
  } else if (MCastFilterCnt != 0) {
    // Clearing first leaves no old entries behind when a shorter list replaces a longer one.
    std::memset(Mode.MCastFilter, 0, sizeof(Mode.MCastFilter));
    std::memcpy(Mode.MCastFilter, MCastFilter, MCastFilterCnt * sizeof(EFI_MAC_ADDRESS));
    Mode.MCastFilterCount = static_cast<UINT32>(MCastFilterCnt);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NetworkDevice::SnpStationAddress(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN Reset,
                                                   EFI_MAC_ADDRESS *New) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // Reset takes precedence, and New may then be null.
  if (Reset) {
    Device->Mode_.CurrentAddress = Device->Mode_.PermanentAddress;
    return EFI_SUCCESS;
  }
  if (New == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Only HwAddressSize bytes come from the caller; the rest of the larger EFI_MAC_ADDRESS stays
  // zero.
  EFI_MAC_ADDRESS Address{};
  std::memcpy(Address.Addr, New->Addr, Device->Mode_.HwAddressSize);
  // From here on Accepts matches unicast frames against this address, and SnpTransmit uses it as
  // the default source.
  Device->Mode_.CurrentAddress = Address;
  return EFI_SUCCESS;
}

// The card counts what it sees itself; the counters it cannot know (CRC
// errors, collisions) stay at zero. There is no NVRAM (NvRamSize 0), which
// UEFI lets an interface refuse.
EFI_STATUS EFIAPI NetworkDevice::SnpStatistics(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN Reset, UINTN *StatisticsSize,
                                               EFI_NETWORK_STATISTICS *StatisticsTable) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (StatisticsSize == nullptr) {
    // Without a size pointer the call can only be a plain reset, so a table or a missing Reset is
    // an error.
    if (!Reset || StatisticsTable != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  } else {
    // A null table with size 0 is a query for the size.
    if (StatisticsTable == nullptr && *StatisticsSize != 0) {
      return EFI_INVALID_PARAMETER;
    }
    // A short buffer receives the leading counters that fit.
    const UINTN Copy =
        *StatisticsSize < sizeof(EFI_NETWORK_STATISTICS) ? *StatisticsSize : sizeof(EFI_NETWORK_STATISTICS);
    if (StatisticsTable != nullptr) {
      std::memcpy(StatisticsTable, &Device->Statistics_, Copy);
    }
    // The status must be worked out before the next line overwrites the caller's size.
    Status = *StatisticsSize < sizeof(EFI_NETWORK_STATISTICS) ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS;
    *StatisticsSize = sizeof(EFI_NETWORK_STATISTICS);
  }
  // Clearing comes after the copy, so one call can read the counters and restart them.
  if (Reset) {
    Device->Statistics_ = EFI_NETWORK_STATISTICS{};
  }
  return Status;
}

// RFC 1112 (IPv4: 01-00-5E and the low 23 bits) and RFC 2464 (IPv6: 33-33
// and the low 32 bits).
EFI_STATUS EFIAPI NetworkDevice::SnpMCastIpToMac(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN IPv6, EFI_IP_ADDRESS *IP,
                                                 EFI_MAC_ADDRESS *MAC) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (IP == nullptr || MAC == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The bytes are read through the IPv6 view of the union; an IPv4 address is its first four
  // bytes.
  const UINT8 *Address = IP->v6.Addr;
  // Only multicast addresses can be mapped: IPv6 ones start with 0xFF, IPv4 ones have 0xE in the
  // top four bits.
  if (IPv6 ? Address[0] != 0xFF : (Address[0] & 0xF0) != 0xE0) {
    return EFI_INVALID_PARAMETER;
  }
  *MAC = EFI_MAC_ADDRESS{};
  if (IPv6) {
    const UINT8 Mac[6] = {0x33, 0x33, Address[12], Address[13], Address[14], Address[15]};
    std::memcpy(MAC->Addr, Mac, sizeof(Mac));
  } else {
    // The mask drops the top bit of the second byte, so 0x81 and 0x01 both give 0x01 and such
    // groups share a MAC address. The receiver has to sort them out by IP address.
    const UINT8 Mac[6] = {0x01, 0x00, 0x5E, static_cast<UINT8>(Address[1] & 0x7F), Address[2], Address[3]};
    std::memcpy(MAC->Addr, Mac, sizeof(Mac));
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NetworkDevice::SnpNvData(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN, UINTN, UINTN, VOID *) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  return Status != EFI_SUCCESS ? Status : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI NetworkDevice::SnpGetStatus(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 *InterruptStatus,
                                              VOID **TxBuf) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // Polling without waiting first lets the receive bit below cover frames that have just come in.
  Device->PollLink(0);
  Device->Mode_.MediaPresent = Device->Link_;
  if (InterruptStatus != nullptr) {
    *InterruptStatus =
        Device->InterruptStatus_ | (Device->Received_.empty() ? 0 : EFI_SIMPLE_NETWORK_RECEIVE_INTERRUPT);
    // Reading clears the stored bits, but the receive bit is derived from the queue and returns
    // until Received_ is empty.
    Device->InterruptStatus_ = 0;
  }
  // Each call hands back at most one sent buffer, oldest first, and null when there is none. A
  // caller with several frames out has to ask repeatedly.
  if (TxBuf != nullptr) {
    if (Device->Recycled_.empty()) {
      *TxBuf = nullptr;
    } else {
      *TxBuf = Device->Recycled_.front();
      Device->Recycled_.pop_front();
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NetworkDevice::SnpTransmit(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN HeaderSize, UINTN BufferSize,
                                             VOID *Buffer, EFI_MAC_ADDRESS *SrcAddr, EFI_MAC_ADDRESS *DestAddr,
                                             UINT16 *Protocol) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  const EFI_SIMPLE_NETWORK_MODE &Mode = Device->Mode_;
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // HeaderSize 0 means that the buffer already holds a complete frame. Otherwise the header is
  // built here, which needs exactly 14 bytes of room, a destination and a type.
  if (HeaderSize != 0 && (HeaderSize != Mode.MediaHeaderSize || DestAddr == nullptr || Protocol == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (BufferSize < Mode.MediaHeaderSize) {
    return EFI_BUFFER_TOO_SMALL;
  }
  // BufferSize includes the header, so frames of 14 to 1514 bytes pass.
  if (BufferSize > Mode.MediaHeaderSize + Mode.MaxPacketSize) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Device->Link_) {
    return EFI_NOT_READY;  // no cable: the frame cannot be taken now
  }
  auto *Frame = static_cast<UINT8 *>(Buffer);
  if (HeaderSize != 0) {
    // The caller leaves the media header to the interface: destination,
    // source (its own address unless given) and the big-endian type.
    std::memcpy(Frame, DestAddr->Addr, 6);
    std::memcpy(Frame + 6, (SrcAddr != nullptr ? SrcAddr : &Mode.CurrentAddress)->Addr, 6);
    // The type goes out high byte first: 0x0800 becomes 08 00.
    Frame[12] = static_cast<UINT8>(*Protocol >> 8);
    Frame[13] = static_cast<UINT8>(*Protocol & 0xFF);
  }
  // Counted before sending, so the totals also cover frames that the link refuses.
  Device->CountTransmit(Frame, BufferSize);
  if (!Device->Wire_->Send(Frame, BufferSize)) {
    Device->Statistics_.TxDroppedFrames++;
    return EFI_DEVICE_ERROR;
  }
  Device->Statistics_.TxGoodFrames++;
  // Only a buffer whose frame was sent is queued for return; after an error SnpGetStatus does not
  // report it.
  Device->Recycled_.push_back(Buffer);
  Device->InterruptStatus_ |= EFI_SIMPLE_NETWORK_TRANSMIT_INTERRUPT;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NetworkDevice::SnpReceive(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN *HeaderSize, UINTN *BufferSize,
                                            VOID *Buffer, EFI_MAC_ADDRESS *SrcAddr, EFI_MAC_ADDRESS *DestAddr,
                                            UINT16 *Protocol) {
  NetworkDevice *Device = nullptr;
  EFI_STATUS Status = CheckInitialized(This, &Device);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  if (BufferSize == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The link is polled only when nothing is queued, so waiting frames are delivered first and in
  // order.
  if (Device->Received_.empty()) {
    Device->PollLink(0);
  }
  if (Device->Received_.empty()) {
    return EFI_NOT_READY;
  }
  // This refers to the queue's own entry, so the frame must not be popped before the last field is
  // copied out.
  const std::vector<UINT8> &Frame = Device->Received_.front();
  // The frame stays queued, and the caller can retry with the size reported here.
  if (*BufferSize < Frame.size()) {
    *BufferSize = Frame.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  *BufferSize = Frame.size();
  std::memcpy(Buffer, Frame.data(), Frame.size());
  // The header is not stripped: Buffer holds the whole frame, and HeaderSize tells where the
  // payload starts.
  if (HeaderSize != nullptr) {
    *HeaderSize = Device->Mode_.MediaHeaderSize;
  }
  if (DestAddr != nullptr) {
    *DestAddr = EFI_MAC_ADDRESS{};
    std::memcpy(DestAddr->Addr, Frame.data(), 6);
  }
  if (SrcAddr != nullptr) {
    *SrcAddr = EFI_MAC_ADDRESS{};
    std::memcpy(SrcAddr->Addr, Frame.data() + 6, 6);
  }
  // Arrived rejects frames under 14 bytes, so bytes 12 and 13 exist. They are big-endian: 86 DD
  // gives 0x86DD.
  if (Protocol != nullptr) {
    *Protocol = static_cast<UINT16>(Frame[12] << 8 | Frame[13]);
  }
  Device->Received_.pop_front();
  return EFI_SUCCESS;
}

// Runs when the packet event is checked or waited on. It only looks at the queue, which the poller
// registered in Start fills, and leaves the event unsignalled while there is nothing to receive.
VOID EFIAPI NetworkDevice::WaitForPacketNotify(EFI_EVENT Event, VOID *Context) {
  auto *Device = static_cast<NetworkDevice *>(Context);
  if (Device->Mode_.State == EfiSimpleNetworkInitialized && !Device->Received_.empty()) {
    Device->Machine_.BootServices()->SignalEvent(Event);
  }
}

}  // namespace Host

// Frames between a card and its link: the receive filters, the receive
// queue and the counters of the statistics.
#include <HostPkg/Network.h>

#include <cstring>

namespace Host {

namespace {

// Moves frames from the link into the card's receive queue and keeps the traffic counters.
// PollLink pumps the link, which passes each frame to Arrived; that checks length, filters and
// queue space before storing a copy in Received_. SnpReceive later takes frames from there.
// CountTransmit does the counting for the sending side.
constexpr std::size_t kHeaderSize = 14;

bool IsBroadcast(const UINT8 *Address) {
  static constexpr UINT8 kAll[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return std::memcmp(Address, kAll, 6) == 0;
}

// The IEEE 802 group bit.
bool IsMulticast(const UINT8 *Address) {
  return (Address[0] & 0x01) != 0 && !IsBroadcast(Address);
}

}  // namespace

bool NetworkDevice::PollLink(UINT64 MaxWaitNanoseconds) {
  const std::size_t Before = Received_.size();
  Wire_->Pump(MaxWaitNanoseconds, [this](const UINT8 *Frame, std::size_t Length) { Arrived(Frame, Length); });
  // Only queued frames count as progress; one that Arrived discards does not make this true.
  return Received_.size() > Before;
}

bool NetworkDevice::InFlight() const {
  return !Received_.empty() || Wire_->InFlight();
}

// Promiscuous mode wins over everything else. Broadcast is tested before multicast, and a
// multicast address must match a list entry unless all multicast is let through.
bool NetworkDevice::Accepts(const UINT8 *Destination) const {
  const UINT32 Filter = Mode_.ReceiveFilterSetting;
  if ((Filter & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS) != 0) {
    return true;
  }
  if (IsBroadcast(Destination)) {
    return (Filter & EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST) != 0;
  }
  if (IsMulticast(Destination)) {
    if ((Filter & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST) != 0) {
      return true;
    }
    if ((Filter & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST) == 0) {
      return false;
    }
    for (UINT32 Index = 0; Index < Mode_.MCastFilterCount; Index++) {
      if (std::memcmp(Mode_.MCastFilter[Index].Addr, Destination, 6) == 0) {
        return true;
      }
    }
    return false;
  }
  return (Filter & EFI_SIMPLE_NETWORK_RECEIVE_UNICAST) != 0 &&
         std::memcmp(Mode_.CurrentAddress.Addr, Destination, 6) == 0;
}

void NetworkDevice::Arrived(const UINT8 *Frame, std::size_t Length) {
  // Only an initialized interface with its cable in hears the wire.
  if (Mode_.State != EfiSimpleNetworkInitialized || !Link_) {
    return;
  }
  Statistics_.RxTotalFrames++;
  // Totals include frames that are rejected below.
  Statistics_.RxTotalBytes += Length;
  if (Length < kHeaderSize) {
    Statistics_.RxUndersizeFrames++;
    return;
  }
  // The limit is 14 + 1500 + 4 = 1518 bytes.
  if (Length > kHeaderSize + Mode_.MaxPacketSize + 4) {  // room for one 802.1Q tag
    Statistics_.RxOversizeFrames++;
    return;
  }
  // When the queue is full the new frame is lost and the older ones stay.
  if (!Accepts(Frame) || Received_.size() >= kReceiveQueueFrames) {
    Statistics_.RxDroppedFrames++;
    return;
  }
  Statistics_.RxGoodFrames++;
  if (IsBroadcast(Frame)) {
    Statistics_.RxBroadcastFrames++;
  } else if (IsMulticast(Frame)) {
    Statistics_.RxMulticastFrames++;
  } else {
    Statistics_.RxUnicastFrames++;
  }
  // The bytes are copied, so the link may reuse its buffer after the callback.
  Received_.emplace_back(Frame, Frame + Length);
}

void NetworkDevice::CountTransmit(const UINT8 *Destination, std::size_t Length) {
  Statistics_.TxTotalFrames++;
  Statistics_.TxTotalBytes += Length;
  if (IsBroadcast(Destination)) {
    Statistics_.TxBroadcastFrames++;
  } else if (IsMulticast(Destination)) {
    Statistics_.TxMulticastFrames++;
  } else {
    Statistics_.TxUnicastFrames++;
  }
}

}  // namespace Host

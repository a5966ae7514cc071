// Which child a segment is for: the connection with its four addresses and
// ports, else a listener on its port (which makes a child for a SYN), else
// nobody, and the sender gets a reset.
#include "Tcp4Internal.h"

#include <Library/NetLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Sorts each incoming TCP segment to the child that must handle it. Tcp4Dispatch parses the bytes
// and walks the service's instances once: a matching connection takes the segment at once, while
// the first fitting listener is only remembered, so a connection further down the list still wins.
// Accept and SendReset do the rest after the walk, the first through a spawned child, the second
// through a throwaway instance on the stack.
BOOLEAN IsConnectionOf(const TCP4_INSTANCE &Instance, const TCP_SEGMENT &Segment, IP4_ADDR Source,
                       IP4_ADDR Destination) {
  const TCP_CB &Cb = Instance.Cb;
  return Instance.Configured && Cb.State != TcpStateClosed && Cb.State != TcpStateListen &&
         Cb.LocalPort == Segment.DestinationPort && Cb.RemotePort == Segment.SourcePort && Cb.RemoteAddress == Source &&
         Cb.LocalAddress == Destination;
}

BOOLEAN IsListenerFor(const TCP4_INSTANCE &Instance, const TCP4_ENDPOINT *Endpoint, const TCP_SEGMENT &Segment,
                      IP4_ADDR Source) {
  // Compared by endpoint, not by local address: the endpoint a segment came in on already stands
  // for the station address.
  const EFI_TCP4_ACCESS_POINT &Point = Instance.Config.AccessPoint;
  if (!Instance.Configured || Instance.Cb.State != TcpStateListen || Instance.Endpoint != Endpoint ||
      Point.StationPort != Segment.DestinationPort) {
    return FALSE;
  }
  // A listener may wait for one peer only.
  const IP4_ADDR Remote = static_cast<IP4_ADDR>(Point.RemoteAddress.Addr[0]) << 24 |
                          static_cast<IP4_ADDR>(Point.RemoteAddress.Addr[1]) << 16 |
                          static_cast<IP4_ADDR>(Point.RemoteAddress.Addr[2]) << 8 | Point.RemoteAddress.Addr[3];
  return (Remote == 0 || Remote == Source) && (Point.RemotePort == 0 || Point.RemotePort == Segment.SourcePort);
}

VOID SendReset(TCP4_ENDPOINT *Endpoint, const TCP_SEGMENT &Segment, IP4_ADDR Source, IP4_ADDR Destination) {
  UINT8 Reset[TCP_HEADER_LENGTH];
  const UINT32 Length = TcpBuildResetFor(Segment, Source, Destination, Reset, sizeof(Reset));
  if (Length == 0) {
    return;
  }
  // A closed connection end that only knows where to send.
  TCP4_INSTANCE Sender{};
  // Output finds the endpoint through Context and takes just RemoteAddress from the block, so the
  // rest can stay zero. It copies the bytes before it returns, which lets Sender and Reset live on
  // the stack.
  Sender.Endpoint = Endpoint;
  Sender.Cb.Context = &Sender;
  Sender.Cb.LocalAddress = Destination;
  Sender.Cb.RemoteAddress = Source;
  gTcp4CbOps.Output(&Sender.Cb, Reset, Length);
}

// The clock adds 250 per ms, so one second moves the number on by 250000. The sum may wrap, as
// sequence numbers do.
UINT32 InitialSequence(const TCP4_SERVICE &Service) {
  // Random, and moving on with the clock as RFC 793 suggests.
  return NetRandomSeed() + static_cast<UINT32>(Service.Now * 250);
}

VOID Accept(TCP4_INSTANCE *Listener, const TCP_SEGMENT &Segment, IP4_ADDR Source, IP4_ADDR Destination) {
  const UINT32 Backlog = Listener->Option.MaxSynBackLog != 0 ? Listener->Option.MaxSynBackLog : 5;
  if (Listener->BacklogCount >= Backlog) {
    return;  // the peer tries again
  }
  TCP4_INSTANCE *Child = Tcp4SpawnFromListener(Listener);
  if (Child == nullptr) {
    return;
  }
  // The child exists before the SYN is checked, so a refused SYN has to destroy it again.
  if (EFI_ERROR(TcpAcceptSyn(&Child->Cb, Listener->Cb, Segment, Source, Destination,
                             InitialSequence(*Listener->Service), Listener->Service->Now))) {
    Listener->Service->ServiceBinding.DestroyChild(&Listener->Service->ServiceBinding, Child->Handle);
  }
}

}  // namespace

VOID Tcp4Dispatch(TCP4_ENDPOINT *Endpoint, CONST UINT8 *Bytes, UINT32 Length, IP4_ADDR Source, IP4_ADDR Destination) {
  TCP_SEGMENT Segment{};
  if (EFI_ERROR(TcpParseSegment(Bytes, Length, Source, Destination, &Segment))) {
    return;
  }
  TCP4_SERVICE *Service = Endpoint->Service;
  TCP4_INSTANCE *Listener = nullptr;
  for (LIST_ENTRY *Entry = Service->Instances.ForwardLink; Entry != &Service->Instances; Entry = Entry->ForwardLink) {
    TCP4_INSTANCE *Instance = BASE_CR(Entry, TCP4_INSTANCE, Link);
    if (IsConnectionOf(*Instance, Segment, Source, Destination)) {
      // Input comes first because tokens are served from the state it leaves behind.
      TcpInput(&Instance->Cb, Segment, Service->Now);
      Tcp4ServeTokens(Instance);
      return;
    }
    if (Listener == nullptr && IsListenerFor(*Instance, Endpoint, Segment, Source)) {
      Listener = Instance;
    }
  }
  // A SYN that also carries ACK or RST opens nothing and falls through to SendReset; other flags
  // are not looked at.
  if (Listener != nullptr && (Segment.Flags & (TCP_FLAG_SYN | TCP_FLAG_ACK | TCP_FLAG_RST)) == TCP_FLAG_SYN) {
    Accept(Listener, Segment, Source, Destination);
    return;
  }
  SendReset(Endpoint, Segment, Source, Destination);
}

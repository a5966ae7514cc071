// The client state machine (RFC 2131, section 4.4): discover, offer,
// request and ACK or NAK; then renewing at T1, rebinding at T2 and losing
// the address at the lease's end. Every wait is counted in the service's
// 100 ms ticks, every request is sent again with the configured timeouts.
#include "Dhcp4Message.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Drives a DHCP client from two inputs, received packets and a periodic tick, with Service->State
// choosing what each of them does. Starting a discovery or renewal builds a message and hands it
// to Service->Retry, which owns it and resends it on ticks until an answer or the last try.
// Replies are passed by state to the offer, ACK or NAK handler, which takes over the packet.
// Dhcp4EndRun records the result of a run and signals whoever waits for it.
constexpr IP4_ADDR kBroadcast = 0xFFFFFFFF;

// The caller's callback, if any; EFI_SUCCESS otherwise.
EFI_STATUS Notify(DHCP4_SERVICE *Service, EFI_DHCP4_EVENT Event, EFI_DHCP4_PACKET *Packet) {
  if (Service->Config.Dhcp4Callback == nullptr || Service->Active == nullptr) {
    return EFI_SUCCESS;
  }
  return Service->Config.Dhcp4Callback(&Service->Active->Protocol, Service->Config.CallbackContext, Service->State,
                                       Event, Packet, nullptr);
}

VOID FreePacket(EFI_DHCP4_PACKET **Packet) {
  if (*Packet != nullptr) {
    FreePool(*Packet);
    *Packet = nullptr;
  }
}

UINT32 TicksOf(UINT32 Seconds) {
  return Seconds * DHCP4_TICKS_PER_SECOND;
}

// Without a timeout table, as in automatic renewals, each wait has the same length. With one,
// TryIndex must stay below the number of tries, which RetryExpired checks before it asks for the
// next wait.
UINT32 RetrySeconds(CONST DHCP4_RETRY *Retry) {
  return Retry->Timeouts == nullptr ? DHCP4_LEASE_RETRY_SECONDS : Retry->Timeouts[Retry->TryIndex];
}

// Makes Packet the message to send now and on each timeout, Tries times.
EFI_STATUS StartRetry(DHCP4_SERVICE *Service, EFI_DHCP4_PACKET *Packet, UINT32 Tries, CONST UINT32 *Timeouts,
                      IP4_ADDR Destination) {
  // Retry owns the packet from here on, even if the first send fails, so callers must not free it
  // afterwards.
  FreePacket(&Service->Retry.Sent);
  Service->Retry = {Packet, Tries, 0, Timeouts, 0, Destination};
  Service->Retry.TicksLeft = TicksOf(RetrySeconds(&Service->Retry));
  return Dhcp4Send(Service, Packet, Destination, Service->Lease.Client);
}

VOID RequestTries(DHCP4_SERVICE *Service, UINT32 *Tries, CONST UINT32 **Timeouts) {
  if (Service->Config.RequestTryCount != 0) {
    *Tries = Service->Config.RequestTryCount;
    *Timeouts = Service->Config.RequestTimeout;
  } else {
    *Tries = DHCP4_DEFAULT_TRIES;
    *Timeouts = DHCP4_DEFAULT_TIMEOUTS;
  }
}

// The run failed: back to Init with nothing learnt.
VOID Fail(DHCP4_SERVICE *Service, EFI_STATUS Result) {
  // The callback is told before State is reset below, so it is passed the state in which the
  // caller gave up.
  Notify(Service, Dhcp4Fail, nullptr);
  Dhcp4ClearLease(Service);
  Service->State = Dhcp4Init;
  Dhcp4EndRun(Service, Result);
}

// Used at the end of the lease and for a NAK to a renewal. EFI_NO_MAPPING reaches only a run in
// progress; otherwise Dhcp4EndRun does nothing.
VOID LoseAddress(DHCP4_SERVICE *Service) {
  Notify(Service, Dhcp4AddressLost, nullptr);
  Dhcp4ClearLease(Service);
  Service->State = Dhcp4Init;
  Dhcp4EndRun(Service, EFI_NO_MAPPING);
}

// Counts down the current wait; at its end the message goes again, or
// the tries are used up and TRUE is returned.
BOOLEAN RetryExpired(DHCP4_SERVICE *Service) {
  DHCP4_RETRY &Retry = Service->Retry;
  // With no message held, the count is left alone. After TRUE the caller must drop the message, or
  // the next tick would count down from zero and wrap.
  if (Retry.Sent == nullptr || --Retry.TicksLeft != 0) {
    return FALSE;
  }
  // With two tries and timeouts of 4 and 8 seconds, the message goes out at once and again after
  // 40 ticks; 80 ticks later TryIndex is 2 and the tries are used up.
  if (++Retry.TryIndex >= Retry.Tries) {
    return TRUE;
  }
  Retry.TicksLeft = TicksOf(RetrySeconds(&Retry));
  Dhcp4Send(Service, Retry.Sent, Retry.Destination, Service->Lease.Client);
  return FALSE;
}

BOOLEAN Reached(UINT64 Ticks, UINT32 Seconds) {
  // The product is taken in 64 bits because a long lease, such as 500,000,000 seconds, would
  // overflow 32 bits as ticks. An infinite time is never reached.
  return Seconds != DHCP4_INFINITE_LEASE && Ticks >= static_cast<UINT64>(Seconds) * DHCP4_TICKS_PER_SECOND;
}

VOID OnOffer(DHCP4_SERVICE *Service, EFI_DHCP4_PACKET *Offer) {
  CONST EFI_DHCP4_PACKET_OPTION *ServerId = Dhcp4FindOption(Offer, DHCP4_TAG_SERVER_ID);
  const IP4_ADDR Offered = Dhcp4Address(Offer->Dhcp4.Header.YourAddr);
  if (ServerId == nullptr || ServerId->Length != 4 || Offered == 0 || NetGetIpClass(Offered) >= IP4_ADDR_CLASSD) {
    FreePool(Offer);
    return;
  }
  // EFI_NOT_READY and EFI_ABORTED are the two results that turn the offer down; with others the
  // client goes on to request it.
  const EFI_STATUS Choice = Notify(Service, Dhcp4RcvdOffer, Offer);
  if (Choice == EFI_NOT_READY) {
    FreePool(Offer);  // the caller waits for another
    return;
  }
  if (Choice == EFI_ABORTED) {
    FreePool(Offer);
    Fail(Service, EFI_ABORTED);
    return;
  }
  FreePacket(&Service->Offer);
  Service->Offer = Offer;
  // ServerId points into the offer, which the service now keeps, so it can still be read.
  const IP4_ADDR Server = Dhcp4Address(*reinterpret_cast<CONST EFI_IPv4_ADDRESS *>(ServerId->Data));
  EFI_DHCP4_PACKET *Request = Dhcp4NewMessage(Service, DHCP4_MSG_REQUEST, 0, Offered, Server);
  if (Request == nullptr) {
    Fail(Service, EFI_OUT_OF_RESOURCES);
    return;
  }
  Service->State = Dhcp4Requesting;
  if (Notify(Service, Dhcp4SendRequest, Request) == EFI_ABORTED) {
    FreePool(Request);
    Fail(Service, EFI_ABORTED);
    return;
  }
  UINT32 Tries = 0;
  CONST UINT32 *Timeouts = nullptr;
  RequestTries(Service, &Tries, &Timeouts);
  // Broadcast although one server was chosen, so that the other servers learn their offers were
  // not taken.
  StartRetry(Service, Request, Tries, Timeouts, kBroadcast);
}

// An ACK that holds a usable lease binds the client.
VOID OnAck(DHCP4_SERVICE *Service, EFI_DHCP4_PACKET *Ack, IP4_ADDR ExpectedServer) {
  DHCP4_LEASE Lease;
  // ExpectedServer is zero while renewing or rebinding, when any server may answer, but the ACK
  // must then confirm the address already held.
  if (EFI_ERROR(Dhcp4ReadLease(Ack, ExpectedServer, &Lease)) ||
      (ExpectedServer != 0 && Lease.Server != ExpectedServer) ||
      (Service->State != Dhcp4Requesting && Lease.Client != Service->Lease.Client)) {
    FreePool(Ack);  // not an answer: the request goes again on its timeout
    return;
  }
  if (Notify(Service, Dhcp4RcvdAck, Ack) == EFI_ABORTED) {
    FreePool(Ack);
    Fail(Service, EFI_ABORTED);
    return;
  }
  FreePacket(&Service->Retry.Sent);
  FreePacket(&Service->Reply);
  Service->Reply = Ack;
  Service->Lease = Lease;
  // T1, T2 and the lease's end are all measured from this ACK.
  Service->BoundTicks = 0;
  Service->Naks = 0;
  Service->State = Dhcp4Bound;
  Notify(Service, Dhcp4BoundCompleted, Ack);
  Dhcp4EndRun(Service, EFI_SUCCESS);
}

VOID OnNak(DHCP4_SERVICE *Service, EFI_DHCP4_PACKET *Nak) {
  Notify(Service, Dhcp4RcvdNak, Nak);
  FreePool(Nak);
  // A NAK to a renewal or rebinding takes away an address in use. While requesting there is none
  // yet, so the client discovers again, until DHCP4_MAX_NAKS refusals have come without an ACK
  // between them.
  if (Service->State != Dhcp4Requesting) {
    LoseAddress(Service);
    return;
  }
  Dhcp4ClearLease(Service);
  if (++Service->Naks >= DHCP4_MAX_NAKS) {
    Service->State = Dhcp4Init;
    Fail(Service, EFI_NO_RESPONSE);
    return;
  }
  const EFI_STATUS Status = Dhcp4BeginDiscover(Service);
  if (EFI_ERROR(Status)) {
    Fail(Service, Status);
  }
}

}  // namespace

// Leaves State, Xid and Naks alone: callers set the state themselves, and the NAK count has to
// survive from one discovery to the next.
VOID Dhcp4ClearLease(DHCP4_SERVICE *Service) {
  FreePacket(&Service->Retry.Sent);
  FreePacket(&Service->Offer);
  FreePacket(&Service->Reply);
  Service->Retry = {};
  Service->Lease = {};
  Service->BoundTicks = 0;
}

// Acts once per run. Later calls, and calls from renewals nobody asked for, find Running false and
// change nothing.
VOID Dhcp4EndRun(DHCP4_SERVICE *Service, EFI_STATUS Result) {
  if (!Service->Running) {
    return;
  }
  Service->Running = FALSE;
  Service->Result = Result;
  if (Service->Completion != nullptr) {
    gBS->SignalEvent(Service->Completion);
    Service->Completion = nullptr;
  }
}

EFI_STATUS Dhcp4BeginDiscover(DHCP4_SERVICE *Service) {
  // With a new transaction number, late replies to an earlier discovery fail the Xid test in
  // Dhcp4HandleReply.
  Service->Xid = NetRandomSeed();
  EFI_DHCP4_PACKET *Discover =
      Dhcp4NewMessage(Service, DHCP4_MSG_DISCOVER, 0, Dhcp4Address(Service->Config.ClientAddress), 0);
  if (Discover == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Notify(Service, Dhcp4SendDiscover, Discover) == EFI_ABORTED) {
    FreePool(Discover);
    return EFI_ABORTED;
  }
  Service->State = Dhcp4Selecting;
  const BOOLEAN Own = Service->Config.DiscoverTryCount != 0;
  return StartRetry(Service, Discover, Own ? Service->Config.DiscoverTryCount : DHCP4_DEFAULT_TRIES,
                    Own ? Service->Config.DiscoverTimeout : DHCP4_DEFAULT_TIMEOUTS, kBroadcast);
}

// Asked marks a renewal requested by the caller, with limited tries. If no message can be
// allocated the state is unchanged, so on the automatic path the next tick tries again.
EFI_STATUS Dhcp4BeginRenew(DHCP4_SERVICE *Service, BOOLEAN Rebind, BOOLEAN Asked) {
  EFI_DHCP4_PACKET *Request = Dhcp4NewMessage(Service, DHCP4_MSG_REQUEST, Service->Lease.Client, 0, 0);
  if (Request == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Service->State = Rebind ? Dhcp4Rebinding : Dhcp4Renewing;
  Notify(Service, Rebind ? Dhcp4EnterRebinding : Dhcp4EnterRenewing, nullptr);
  // Automatic renewals in effect never run out of tries; T2, the lease's end or an answer stops
  // them.
  UINT32 Tries = 0xFFFFFFFF;
  CONST UINT32 *Timeouts = nullptr;
  if (Asked) {
    RequestTries(Service, &Tries, &Timeouts);
  }
  // Renewing asks the server that gave the lease; rebinding asks every server on the link.
  return StartRetry(Service, Request, Tries, Timeouts, Rebind ? kBroadcast : Service->Lease.Server);
}

EFI_STATUS Dhcp4SendRelease(DHCP4_SERVICE *Service) {
  // A release gets no answer, so it is sent once, outside Retry, and freed on return.
  Zel::PoolPtr<EFI_DHCP4_PACKET> Release(
      Dhcp4NewMessage(Service, DHCP4_MSG_RELEASE, Service->Lease.Client, 0, Service->Lease.Server));
  if (!Release) {
    return EFI_OUT_OF_RESOURCES;
  }
  return Dhcp4Send(Service, Release.Get(), Service->Lease.Server, Service->Lease.Client);
}

// Takes ownership of Packet: it is handed to one handler or freed here. The format is checked
// before options are read.
VOID Dhcp4HandleReply(DHCP4_SERVICE *Service, EFI_DHCP4_PACKET *Packet) {
  const EFI_DHCP4_HEADER &Header = Packet->Dhcp4.Header;
  if (EFI_ERROR(Dhcp4CheckPacket(Packet)) || Header.OpCode != DHCP4_OP_REPLY || Header.Xid != Service->Xid ||
      CompareMem(Header.ClientHwAddr, Service->Mac.Addr, Service->HwLength) != 0) {
    FreePool(Packet);
    return;
  }
  const UINT8 Type = Dhcp4MessageType(Packet);
  switch (Service->State) {
    case Dhcp4Selecting:
      if (Type == DHCP4_MSG_OFFER) {
        OnOffer(Service, Packet);
        return;
      }
      break;
    case Dhcp4Requesting:
    case Dhcp4Renewing:
    case Dhcp4Rebinding: {
      if (Type == DHCP4_MSG_NAK) {
        OnNak(Service, Packet);
        return;
      }
      if (Type == DHCP4_MSG_ACK) {
        // OnOffer stored this offer and checked its server identifier before it entered
        // Dhcp4Requesting.
        CONST EFI_DHCP4_PACKET_OPTION *Chosen =
            Service->State == Dhcp4Requesting ? Dhcp4FindOption(Service->Offer, DHCP4_TAG_SERVER_ID) : nullptr;
        const IP4_ADDR Expected =
            Chosen != nullptr ? Dhcp4Address(*reinterpret_cast<CONST EFI_IPv4_ADDRESS *>(Chosen->Data)) : 0;
        OnAck(Service, Packet, Expected);
        return;
      }
      break;
    }
    default:
      break;
  }
  FreePool(Packet);
}

VOID EFIAPI Dhcp4OnTick(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Service = static_cast<DHCP4_SERVICE *>(Context);
  switch (Service->State) {
    case Dhcp4Selecting:
    case Dhcp4Requesting:
      if (RetryExpired(Service)) {
        Fail(Service, EFI_TIMEOUT);
      }
      return;
    case Dhcp4Bound:
      Service->BoundTicks++;
      // With T1 at 1800 seconds and ten ticks a second, renewal starts at tick 18000.
      if (Reached(Service->BoundTicks, Service->Lease.T1)) {
        Dhcp4BeginRenew(Service, FALSE, FALSE);
      }
      return;
    case Dhcp4Renewing:
    case Dhcp4Rebinding:
      Service->BoundTicks++;
      // The lease's end is tested first, so no retry or rebinding can outlast it. BoundTicks keeps
      // counting through renewals, and a renewal the caller asked for is not replaced by a
      // rebinding at T2.
      if (Reached(Service->BoundTicks, Service->Lease.LeaseTime)) {
        LoseAddress(Service);
      } else if (Service->State == Dhcp4Renewing && !Service->Running &&
                 Reached(Service->BoundTicks, Service->Lease.T2)) {
        Dhcp4BeginRenew(Service, TRUE, FALSE);
      } else if (RetryExpired(Service)) {
        // Only an asked-for renewal runs out of tries: the lease stays.
        FreePacket(&Service->Retry.Sent);
        // Back in Dhcp4Bound, the next tick starts an automatic renewal if T1 has already passed.
        Service->State = Dhcp4Bound;
        Dhcp4EndRun(Service, EFI_TIMEOUT);
      }
      return;
    default:
      return;
  }
}

// Configuring a child: its access point checked, a port picked where it
// names none, its endpoint found or made and its connection end set up;
// and undoing all of it.
#include "Tcp4Internal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/NetLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Takes a TCP child from unconfigured to usable and back. Tcp4Configure checks the access point,
// copies it into the instance, settles the port, acquires the endpoint and sets up the connection
// block, marking the child Configured last; Tcp4Unconfigure takes that apart again.
// Tcp4SpawnFromListener instead builds a child from a listener's configuration and endpoint and
// queues it in the backlog. Endpoint references must balance across all these paths. Addresses are
// compared as host-order numbers, so the bytes 1, 2, 3, 4 become 0x01020304.
IP4_ADDR HostOrder(const EFI_IPv4_ADDRESS &Address) {
  return static_cast<IP4_ADDR>(Address.Addr[0]) << 24 | static_cast<IP4_ADDR>(Address.Addr[1]) << 16 |
         static_cast<IP4_ADDR>(Address.Addr[2]) << 8 | Address.Addr[3];
}

// Seconds from the user, ms for the connection; 0 keeps the default.
UINT32 Milliseconds(UINT32 Seconds, UINT32 Default) {
  if (Seconds == 0) {
    return Default;
  }
  // Clamps instead of wrapping: 4294967 seconds still fit as 4294967000 ms, while 4294968 would
  // overflow and give MAX_UINT32.
  return Seconds > MAX_UINT32 / 1000 ? MAX_UINT32 : Seconds * 1000;
}

// Tells whether another configured child stands in the way of this port. Two children may both use
// port 5000 while their peers differ in address or port; the same peer twice is a conflict.
BOOLEAN PortInUse(const TCP4_SERVICE &Service, const TCP4_INSTANCE &Self, UINT16 Port, IP4_ADDR Remote,
                  UINT16 RemotePort) {
  for (LIST_ENTRY *Entry = Service.Instances.ForwardLink; Entry != &Service.Instances; Entry = Entry->ForwardLink) {
    const TCP4_INSTANCE *Other = BASE_CR(Entry, TCP4_INSTANCE, Link);
    if (Other == &Self || !Other->Configured || Other->Cb.LocalPort != Port) {
      continue;
    }
    // A listener's own connections share its port; two ends may share a
    // port only when their peers differ.
    if (Other->Listener != nullptr || Other == Self.Listener) {
      continue;
    }
    // A zero address on either side means any peer, which overlaps with whatever the other end
    // names.
    if (Remote == 0 || Other->Cb.RemoteAddress == 0 ||
        (Other->Cb.RemoteAddress == Remote && Other->Cb.RemotePort == RemotePort)) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS PickPort(TCP4_INSTANCE *Instance, IP4_ADDR Remote, UINT16 RemotePort, UINT16 *Port) {
  TCP4_SERVICE *Service = Instance->Service;
  // One try for each port from TCP4_FIRST_EPHEMERAL_PORT up to 65535, so the search goes round
  // once and then reports that none is free.
  for (UINT32 Tries = 0; Tries < 65536 - TCP4_FIRST_EPHEMERAL_PORT; Tries++) {
    const UINT16 Candidate = Service->NextPort;
    // The counter moves on even when the candidate is taken, so the next child starts behind it.
    // After 65535 it returns to the first ephemeral port, not to 0.
    Service->NextPort = Candidate == MAX_UINT16 ? TCP4_FIRST_EPHEMERAL_PORT : static_cast<UINT16>(Candidate + 1);
    if (!PortInUse(*Service, *Instance, Candidate, Remote, RemotePort)) {
      *Port = Candidate;
      return EFI_SUCCESS;
    }
  }
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS CheckAccessPoint(const EFI_TCP4_ACCESS_POINT &Point) {
  const IP4_ADDR Station = HostOrder(Point.StationAddress);
  const IP4_ADDR Mask = HostOrder(Point.SubnetMask);
  // NetGetMaskLength returns IP4_MASK_NUM for a mask whose one bits are not contiguous. With the
  // default address, station and mask are ignored, as they are filled in after the endpoint is
  // known.
  if (!Point.UseDefaultAddress && (NetGetMaskLength(Mask) == IP4_MASK_NUM || !NetIp4IsUnicast(Station, Mask))) {
    return EFI_INVALID_PARAMETER;
  }
  // An active child has to name its whole peer; a passive one may leave it at zero and accept any.
  if (Point.ActiveFlag && (HostOrder(Point.RemoteAddress) == 0 || Point.RemotePort == 0)) {
    return EFI_INVALID_PARAMETER;
  }
  const IP4_ADDR Remote = HostOrder(Point.RemoteAddress);
  // A peer is one host: no multicast, reserved or broadcast address.
  if (Remote != 0 && NetGetIpClass(Remote) > IP4_ADDR_CLASSC) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// The connection end with the user's settings and the segment size the
// endpoint's interface carries.
EFI_STATUS InitConnection(TCP4_INSTANCE *Instance) {
  TCP_CB_SETTINGS Settings = Tcp4SettingsFrom(&Instance->Option);
  // Needs the endpoint, so it must be attached to the instance before this runs.
  Settings.Mss = Instance->Endpoint->Mss;
  return TcpCbInit(&Instance->Cb, &gTcp4CbOps, Instance, Settings);
}

// The connection end of a configured child: addresses, port and settings.
EFI_STATUS SetUp(TCP4_INSTANCE *Instance) {
  const EFI_TCP4_ACCESS_POINT &Point = Instance->Config.AccessPoint;
  EFI_STATUS Status = InitConnection(Instance);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Taken from the endpoint and not from the access point, which need not hold an address when the
  // default one is used.
  Instance->Cb.LocalAddress = Instance->Endpoint->Station;
  Instance->Cb.LocalPort = Point.StationPort;
  Instance->Cb.RemoteAddress = HostOrder(Point.RemoteAddress);
  Instance->Cb.RemotePort = Point.RemotePort;
  // Listening starts after addresses and port are in place; an active child is left without any
  // connection attempt here.
  if (!Point.ActiveFlag) {
    TcpListen(&Instance->Cb);
  }
  return EFI_SUCCESS;
}

}  // namespace

// Starts from the defaults and lets non-zero options replace them. Without options the defaults
// stand unchanged.
TCP_CB_SETTINGS Tcp4SettingsFrom(const EFI_TCP4_OPTION *Option) {
  TCP_CB_SETTINGS Settings = TCP_DEFAULT_SETTINGS;
  if (Option == nullptr) {
    return Settings;
  }
  // Buffers between 4 KiB and 4 MiB: enough for a window of segments, and
  // no more than pool memory should give one connection.
  if (Option->ReceiveBufferSize != 0) {
    // A request for 1000 bytes becomes 4 KiB, and one for 8 MiB is cut to 4 MiB by the next
    // statement. Zero never gets here and keeps the default size.
    Settings.ReceiveBufferSize = Option->ReceiveBufferSize < SIZE_4KB ? SIZE_4KB : Option->ReceiveBufferSize;
    Settings.ReceiveBufferSize =
        Settings.ReceiveBufferSize > (4 * SIZE_1MB) ? (4 * SIZE_1MB) : Settings.ReceiveBufferSize;
  }
  if (Option->SendBufferSize != 0) {
    Settings.SendBufferSize = Option->SendBufferSize < SIZE_4KB ? SIZE_4KB : Option->SendBufferSize;
    Settings.SendBufferSize = Settings.SendBufferSize > (4 * SIZE_1MB) ? (4 * SIZE_1MB) : Settings.SendBufferSize;
  }
  Settings.ConnectionTimeout = Milliseconds(Option->ConnectionTimeout, Settings.ConnectionTimeout);
  Settings.DataRetries = Option->DataRetries != 0 ? Option->DataRetries : Settings.DataRetries;
  Settings.FinTimeout = Milliseconds(Option->FinTimeout, Settings.FinTimeout);
  Settings.TimeWaitTimeout = Milliseconds(Option->TimeWaitTimeout, Settings.TimeWaitTimeout);
  Settings.KeepAliveProbes = Option->KeepAliveProbes != 0 ? Option->KeepAliveProbes : Settings.KeepAliveProbes;
  // Unlike the other times, zero gives 0 here and not the default setting.
  Settings.KeepAliveTime = Milliseconds(Option->KeepAliveTime, 0);
  Settings.KeepAliveInterval = Milliseconds(Option->KeepAliveInterval, Settings.KeepAliveInterval);
  // Flags have no value for "not given", so they are copied as they are, and a zeroed option
  // record switches both off.
  Settings.EnableNagle = Option->EnableNagle;
  Settings.EnableWindowScaling = Option->EnableWindowScaling;
  return Settings;
}

EFI_STATUS EFIAPI Tcp4Configure(IN EFI_TCP4_PROTOCOL *This, IN EFI_TCP4_CONFIG_DATA *TcpConfigData OPTIONAL) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TCP4_INSTANCE *Instance = TCP4_INSTANCE_FROM_PROTOCOL(This);
  // Holds the task priority at TPL_CALLBACK until return, so callbacks at that level cannot see a
  // half-configured child or change the instance list during the port search.
  Zel::TplGuard Raised(TPL_CALLBACK);
  if (TcpConfigData == nullptr) {
    Tcp4Unconfigure(Instance, EFI_ABORTED);
    return EFI_SUCCESS;
  }
  // A second configuration is refused; the caller has to unconfigure with null first.
  if (Instance->Configured) {
    return EFI_ACCESS_DENIED;
  }
  EFI_STATUS Status = CheckAccessPoint(TcpConfigData->AccessPoint);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Instance->Config = *TcpConfigData;
  // The pointer leads to the caller's memory, which need not outlive this call. The options
  // themselves are copied into Option.
  Instance->Config.ControlOption = nullptr;
  Instance->Option = {};
  if (TcpConfigData->ControlOption != nullptr) {
    Instance->Option = *TcpConfigData->ControlOption;
  } else {
    // The record was just zeroed, so without this line a child with no options would lose window
    // scaling.
    Instance->Option.EnableWindowScaling = TRUE;
  }
  EFI_TCP4_ACCESS_POINT &Point = Instance->Config.AccessPoint;
  // Point refers to the instance's own copy, so the picked port lands in the stored configuration,
  // where SetUp reads it.
  if (Point.StationPort == 0) {
    Status = PickPort(Instance, HostOrder(Point.RemoteAddress), Point.RemotePort, &Point.StationPort);
  } else if (PortInUse(*Instance->Service, *Instance, Point.StationPort, HostOrder(Point.RemoteAddress),
                       Point.RemotePort)) {
    Status = EFI_ACCESS_DENIED;
  }
  if (!EFI_ERROR(Status)) {
    Status = Tcp4AcquireEndpoint(Instance);
  }
  if (!EFI_ERROR(Status)) {
    Status = SetUp(Instance);
    if (EFI_ERROR(Status)) {
      // Configured is still FALSE, so a later Tcp4Unconfigure would return at once and the
      // reference would never be given back.
      Tcp4ReleaseEndpoint(Instance);
    }
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Writes the address and mask actually in use into the stored configuration, splitting them from
  // the highest byte down: 0x01020304 becomes 1, 2, 3, 4.
  if (Point.UseDefaultAddress) {
    Point.StationAddress = {
        {static_cast<UINT8>(Instance->Cb.LocalAddress >> 24), static_cast<UINT8>(Instance->Cb.LocalAddress >> 16),
         static_cast<UINT8>(Instance->Cb.LocalAddress >> 8), static_cast<UINT8>(Instance->Cb.LocalAddress)}};
    const IP4_ADDR Mask = Instance->Endpoint->Mask;
    Point.SubnetMask = {{static_cast<UINT8>(Mask >> 24), static_cast<UINT8>(Mask >> 16), static_cast<UINT8>(Mask >> 8),
                         static_cast<UINT8>(Mask)}};
  }
  // Set last because PortInUse and Tcp4Unconfigure go by it; a failed attempt leaves a child that
  // holds no port.
  Instance->Configured = TRUE;
  return EFI_SUCCESS;
}

// Does nothing for an unconfigured child, so it may be called repeatedly. TokenStatus is what the
// pending tokens are completed with.
VOID Tcp4Unconfigure(TCP4_INSTANCE *Instance, EFI_STATUS TokenStatus) {
  if (!Instance->Configured) {
    return;
  }
  // Connections waiting in a listener's backlog go with it.
  while (!IsListEmpty(&Instance->Backlog)) {
    TCP4_INSTANCE *Child = BASE_CR(Instance->Backlog.ForwardLink, TCP4_INSTANCE, BacklogLink);
    RemoveListNode(&Child->BacklogLink);
    Instance->BacklogCount--;
    // Cleared before the child is destroyed, since unconfiguring it with the link still set would
    // unlink it from the backlog and lower the count a second time.
    Child->Listener = nullptr;
    Instance->Service->ServiceBinding.DestroyChild(&Instance->Service->ServiceBinding, Child->Handle);
  }
  // The reverse case: a connection that still waits in a listener's backlog takes itself out,
  // keeping list and count in step.
  if (Instance->Listener != nullptr) {
    RemoveListNode(&Instance->BacklogLink);
    Instance->Listener->BacklogCount--;
    Instance->Listener = nullptr;
  }
  // The abort comes while the connection block and its endpoint are still there; both are given up
  // below.
  if (Instance->Cb.State != TcpStateClosed) {
    TcpAbort(&Instance->Cb);
  }
  Tcp4FlushTokens(Instance, TokenStatus);
  TcpCbRelease(&Instance->Cb);
  Tcp4ReleaseEndpoint(Instance);
  Instance->Configured = FALSE;
}

TCP4_INSTANCE *Tcp4SpawnFromListener(TCP4_INSTANCE *Listener) {
  TCP4_SERVICE *Service = Listener->Service;
  EFI_HANDLE Handle = nullptr;
  if (EFI_ERROR(Tcp4CreateChild(&Service->ServiceBinding, &Handle))) {
    return nullptr;
  }
  // The new child is taken from the tail of the instance list, so this depends on Tcp4CreateChild
  // appending there and on nothing being added in between.
  TCP4_INSTANCE *Child = BASE_CR(Service->Instances.BackLink, TCP4_INSTANCE, Link);
  Child->Config = Listener->Config;
  Child->Option = Listener->Option;
  Child->Endpoint = Listener->Endpoint;
  // The endpoint is shared rather than looked up, so its reference is counted by hand;
  // Tcp4ReleaseEndpoint gives it back.
  Child->Endpoint->References++;
  if (EFI_ERROR(InitConnection(Child))) {
    // The child is not marked Configured yet, so Tcp4Unconfigure would skip the release. It has to
    // happen here, before the child is gone.
    Tcp4ReleaseEndpoint(Child);
    Tcp4DestroyChild(&Service->ServiceBinding, Handle);
    return nullptr;
  }
  Child->Configured = TRUE;
  // With the listener recorded, PortInUse does not count this child against the port it shares,
  // and Tcp4Unconfigure knows to take it out of the backlog.
  Child->Listener = Listener;
  InsertNodeAtTail(&Listener->Backlog, &Child->BacklogLink);
  Listener->BacklogCount++;
  return Child;
}

// Header byte order, how an address relates to this host, interface
// look-ups by address and multicast MAC addresses.
#include "Ip4Impl.h"

// The swap is done in place and is its own inverse, so the same call also turns a host-order
// header back to network order. The checksum is left as it is.
IPV4_HEADER *Ip4NtohHead(IPV4_HEADER *Head) {
  Head->TotalLength = Ip4Ntohs(Head->TotalLength);
  Head->Identification = Ip4Ntohs(Head->Identification);
  Head->FragmentField = Ip4Ntohs(Head->FragmentField);
  Head->Source = Ip4Ntohl(Head->Source);
  Head->Destination = Ip4Ntohl(Head->Destination);
  return Head;
}

// It does not look at Configured, so callers skip interfaces without an address first.
INTN Ip4GetNetCast(IP4_ADDR IpAddr, IP4_INTERFACE *IpIf) {
  if (IpAddr == IpIf->Ip) {
    return IP4_CAST_LOCAL_HOST;
  }
  if (IpAddr == IpIf->SubnetBrdcast) {
    return IP4_CAST_SUBNET_BROADCAST;
  }
  return IP4_CAST_NONE;
}

INTN Ip4GetHostCast(IP4_SERVICE *IpSb, IP4_ADDR Dst, IP4_ADDR Src) {
  // This is the floor for the loop: an interface decides only with a class numerically above it,
  // so the order of the IP4_CAST_ values matters.
  INTN Type = IpSb->MnpConfigData.EnablePromiscuousReceive ? IP4_CAST_PROMISCUOUS : IP4_CAST_NONE;
  for (LIST_ENTRY *Entry = IpSb->Interfaces.ForwardLink; Entry != &IpSb->Interfaces; Entry = Entry->ForwardLink) {
    IP4_INTERFACE *IpIf = BASE_CR(Entry, IP4_INTERFACE, Link);
    // A packet from one of the interface's broadcast addresses is not for it.
    if (!IpIf->Configured || IP4_IS_BROADCAST(Ip4GetNetCast(Src, IpIf))) {
      continue;
    }
    const INTN Class = Ip4GetNetCast(Dst, IpIf);
    if (Class > Type) {
      return Class;
    }
  }
  if (Dst == IP4_ALLONE_ADDRESS) {
    // The all-ones address names no subnet, so the sender's address picks the interface.
    IP4_INTERFACE *IpIf = Ip4FindNet(IpSb, Src);
    if (IpIf != nullptr && !IP4_IS_BROADCAST(Ip4GetNetCast(Src, IpIf))) {
      return IP4_CAST_LOCAL_BROADCAST;
    }
  } else if (IP4_IS_MULTICAST(Dst) && Ip4FindGroup(&IpSb->Igmp, Dst) != nullptr) {
    return IP4_CAST_MULTICAST;
  }
  return Type;
}

IP4_INTERFACE *Ip4FindInterface(IP4_SERVICE *IpSb, IP4_ADDR Ip) {
  for (LIST_ENTRY *Entry = IpSb->Interfaces.ForwardLink; Entry != &IpSb->Interfaces; Entry = Entry->ForwardLink) {
    IP4_INTERFACE *IpIf = BASE_CR(Entry, IP4_INTERFACE, Link);
    if (IpIf->Configured && IpIf->Ip == Ip) {
      return IpIf;
    }
  }
  return nullptr;
}

IP4_INTERFACE *Ip4FindNet(IP4_SERVICE *IpSb, IP4_ADDR Ip) {
  for (LIST_ENTRY *Entry = IpSb->Interfaces.ForwardLink; Entry != &IpSb->Interfaces; Entry = Entry->ForwardLink) {
    IP4_INTERFACE *IpIf = BASE_CR(Entry, IP4_INTERFACE, Link);
    if (IpIf->Configured && IP4_NET_EQUAL(Ip, IpIf->Ip, IpIf->SubnetMask)) {
      return IpIf;
    }
  }
  return nullptr;
}

IP4_INTERFACE *Ip4FindStationAddress(IP4_SERVICE *IpSb, IP4_ADDR Ip, IP4_ADDR Netmask) {
  for (LIST_ENTRY *Entry = IpSb->Interfaces.ForwardLink; Entry != &IpSb->Interfaces; Entry = Entry->ForwardLink) {
    IP4_INTERFACE *IpIf = BASE_CR(Entry, IP4_INTERFACE, Link);
    if (IpIf->Configured && IpIf->Ip == Ip && IpIf->SubnetMask == Netmask) {
      return IpIf;
    }
  }
  return nullptr;
}

EFI_STATUS Ip4GetMulticastMac(EFI_MANAGED_NETWORK_PROTOCOL *Mnp, IP4_ADDR Multicast, EFI_MAC_ADDRESS *Mac) {
  EFI_IP_ADDRESS EfiIp{};
  EfiIp.v4 = Ip4ToEfi(Multicast);
  return Mnp->McastIpToMac(Mnp, FALSE, &EfiIp, Mac);
}

BOOLEAN Ip4StationAddressValid(IP4_ADDR Ip, IP4_ADDR Netmask) {
  if (Netmask == 0) {
    return Ip == 0;
  }
  // NetGetMaskLength gives this value for a mask whose one bits are not contiguous, such as
  // 255.0.255.0.
  if (NetGetMaskLength(Netmask) == IP4_MASK_NUM) {
    return FALSE;
  }
  const INTN Class = NetGetIpClass(Ip);
  if (Class == IP4_ADDR_CLASSD || Class == IP4_ADDR_CLASSE) {
    return FALSE;
  }
  // Neither the subnet's own address nor its broadcast address.
  return (Ip & ~Netmask) != 0 && (Ip | Netmask) != IP4_ALLONE_ADDRESS;
}

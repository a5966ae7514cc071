// The port table: the configured children of one service share the UDP
// ports of its interface.
#include "Udp4Internal.h"

namespace {

// Two children's station addresses can receive the same datagram when
// either takes the interface's default address or any address, or when
// they are equal.
BOOLEAN AddressesOverlap(CONST EFI_UDP4_CONFIG_DATA *One, CONST EFI_UDP4_CONFIG_DATA *Other) {
  if (One->UseDefaultAddress || Other->UseDefaultAddress) {
    return TRUE;
  }
  const IP4_ADDR First = Udp4Address(One->StationAddress);
  const IP4_ADDR Second = Udp4Address(Other->StationAddress);
  return First == 0 || Second == 0 || First == Second;
}

BOOLEAN PortIsTaken(UDP4_INSTANCE *Instance, CONST EFI_UDP4_CONFIG_DATA *Config, UINT16 Port) {
  for (LIST_ENTRY *Node = GetFirstNode(&Instance->Service->Children); !IsListHead(&Instance->Service->Children, Node);
       Node = GetNextNode(&Instance->Service->Children, Node)) {
    UDP4_INSTANCE *Other = BASE_CR(Node, UDP4_INSTANCE, Link);
    if (Other != Instance && Other->Configured && Other->Config.StationPort == Port &&
        AddressesOverlap(&Other->Config, Config)) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

BOOLEAN Udp4PortIsFree(UDP4_INSTANCE *Instance, CONST EFI_UDP4_CONFIG_DATA *Config) {
  return Config->AllowDuplicatePort || !PortIsTaken(Instance, Config, Config->StationPort);
}

UINT16 Udp4PickPort(UDP4_INSTANCE *Instance, CONST EFI_UDP4_CONFIG_DATA *Config) {
  UDP4_SERVICE *Service = Instance->Service;
  constexpr UINT32 RangeSize = 65536 - UDP4_EPHEMERAL_FIRST;
  for (UINT32 Tried = 0; Tried < RangeSize; Tried++) {
    const UINT16 Port = Service->NextEphemeral;
    Service->NextEphemeral = static_cast<UINT16>(Port == 0xFFFF ? UDP4_EPHEMERAL_FIRST : static_cast<UINT16>(Port + 1));
    if (!PortIsTaken(Instance, Config, Port)) {
      return Port;
    }
  }
  return 0;
}

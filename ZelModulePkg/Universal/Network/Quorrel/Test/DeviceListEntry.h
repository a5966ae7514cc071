// A device-list entry for the tests: the card address zelhost gives, with
// Last as its last byte, and a VLAN.
#pragma once

#include <cstring>

#include "../IScsiDeviceList.h"

inline ISCSI_MAC_INFO DeviceListEntry(UINT8 Last, UINT16 Vlan = 0) {
  ISCSI_MAC_INFO Info{};
  const UINT8 Mac[6] = {0x02, 0x5A, 0x45, 0x4C, 0x00, Last};
  std::memcpy(Info.Mac, Mac, sizeof(Mac));
  Info.Len = sizeof(Mac);
  std::memcpy(&Info.Vlan, &Vlan, sizeof(Vlan));
  return Info;
}

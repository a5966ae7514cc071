// The text of a MAC-address node, as the network device list shows it.
#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>

#include "DeviceManager.h"

namespace {

// Interface types 0 and 1 (Ethernet) have 6 address bytes; other types
// use the whole address field.
constexpr UINTN kEthernetBytes = 6;

// The id of the first VLAN node after Node, 0 when there is none.
UINT16 VlanIdAfter(IN CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  for (CONST EFI_DEVICE_PATH_PROTOCOL *Each = NextDevicePathNode(Node); !IsDevicePathEnd(Each);
       Each = NextDevicePathNode(Each)) {
    if (DevicePathType(Each) == MESSAGING_DEVICE_PATH && DevicePathSubType(Each) == MSG_VLAN_DP &&
        DevicePathNodeLength(Each) >= sizeof(VLAN_DEVICE_PATH)) {
      return ReadUnaligned16(&reinterpret_cast<CONST VLAN_DEVICE_PATH *>(Each)->VlanId);
    }
  }
  return 0;
}

}  // namespace

BOOLEAN GetMacAddressString(IN CONST EFI_DEVICE_PATH_PROTOCOL *MacAddressNode, OUT CHAR16 **Text) {
  *Text = NULL;
  if (DevicePathNodeLength(MacAddressNode) < sizeof(MAC_ADDR_DEVICE_PATH)) {
    return FALSE;
  }
  auto *Node = reinterpret_cast<CONST MAC_ADDR_DEVICE_PATH *>(MacAddressNode);
  const UINTN Count = Node->IfType == 0 || Node->IfType == 1 ? kEthernetBytes : sizeof(Node->MacAddress);
  // "MAC:", three characters a byte, "\" and four digits of a VLAN id.
  const UINTN Length = 3 * Count + 9;
  auto *Buffer = static_cast<CHAR16 *>(AllocateZeroPool(Length * sizeof(CHAR16)));
  if (Buffer == NULL) {
    return FALSE;
  }
  StrCpyS(Buffer, Length, u"MAC:");
  for (UINTN Index = 0; Index < Count; ++Index) {
    UINTN At = StrLen(Buffer);
    UnicodeSPrint(Buffer + At, (Length - At) * sizeof(CHAR16), Index == 0 ? u"%02X" : u":%02X",
                  static_cast<UINT32>(Node->MacAddress.Addr[Index]));
  }
  UINT16 VlanId = VlanIdAfter(MacAddressNode);
  if (VlanId != 0) {
    UINTN At = StrLen(Buffer);
    UnicodeSPrint(Buffer + At, (Length - At) * sizeof(CHAR16), u"\\%04X", static_cast<UINT32>(VlanId));
  }
  *Text = Buffer;
  return TRUE;
}

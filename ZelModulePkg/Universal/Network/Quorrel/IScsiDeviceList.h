// "iSCSIDeviceList": the interfaces the page has seen, so that the settings
// of an interface that has gone are deleted rather than left behind.
#pragma once

#include <Uefi.h>

#pragma pack(push, 1)
struct ISCSI_MAC_INFO {
  UINT8 Mac[32];
  UINT8 Len;
  UINT16 Vlan;
};
#pragma pack(pop)
static_assert(sizeof(ISCSI_MAC_INFO) == 35, "ISCSI_MAC_INFO layout");

#define ISCSI_DEVICE_LIST_NAME u"iSCSIDeviceList"

// Deletes the session and CHAP variables of every listed interface that is
// not among the Count present ones, then stores the present ones as the
// list. A stored list whose count disagrees with its size is dropped.
EFI_STATUS IScsiReconcileDeviceList(IN CONST ISCSI_MAC_INFO *Present, IN UINTN Count);

// The same over the interfaces that carry the MNP service binding now.
EFI_STATUS IScsiUpdateDeviceList(VOID);

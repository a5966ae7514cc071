// Short-form paths: a USB class or WWID node, or a hard-disk partition node,
// stands for whichever device matches it; expanding finds that device and
// puts its full path in front of the nodes that follow.
#include "BdsInternal.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/UsbIo.h>

namespace {

// Recognises short-form nodes and turns them into full device paths. Two tables of work meet here:
// a predicate says which kind a node is, and its expander walks the handles carrying one protocol,
// comparing the wanted node with every node of each handle's path. The first match wins, and its
// whole path is joined to the nodes after the short-form node. If nothing matches, every
// controller is connected and the search runs a second time.
constexpr UINT16 kAnyUsbId = 0xFFFF;
constexpr UINT8 kAnyUsbClass = 0xFF;

BOOLEAN BdsIsUsbShortFormPath(CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  return BdsNodeIs(Node, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP) ||
         BdsNodeIs(Node, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP);
}

BOOLEAN BdsIsHardDiskShortFormPath(CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  return BdsNodeIs(Node, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
}

// Only the wanted side can be a wildcard: 0xFFFF in the short form accepts any id, but 0xFFFF
// reported by a device matches nothing except a wildcard.
BOOLEAN IdMatches(UINT16 Wanted, UINT16 Actual) {
  return Wanted == kAnyUsbId || Wanted == Actual;
}

BOOLEAN ClassMatches(UINT8 Wanted, UINT8 Actual) {
  return Wanted == kAnyUsbClass || Wanted == Actual;
}

// A device's USB node against the short-form node, both of the same kind.
BOOLEAN UsbNodeMatches(CONST EFI_DEVICE_PATH_PROTOCOL *Wanted, CONST EFI_DEVICE_PATH_PROTOCOL *Actual) {
  // A class node is never compared with a WWID node, as their layouts differ past the header.
  if (DevicePathSubType(Wanted) != DevicePathSubType(Actual)) {
    return FALSE;
  }
  if (DevicePathSubType(Wanted) == MSG_USB_WWID_DP) {
    UINTN WantedLength = DevicePathNodeLength(Wanted);
    UINTN ActualLength = DevicePathNodeLength(Actual);
    // Equal lengths keep a serial from matching its own prefix: eight characters make a 26-byte
    // node, seven a 24-byte one. The minimum also keeps the subtraction below from wrapping and
    // the compare inside the node. The interface number lies before VendorId, so it takes no part.
    if (WantedLength < sizeof(USB_WWID_DEVICE_PATH) || WantedLength != ActualLength) {
      return FALSE;
    }
    CONST auto *W = reinterpret_cast<CONST UINT8 *>(Wanted);
    CONST auto *A = reinterpret_cast<CONST UINT8 *>(Actual);
    // Vendor and product ids, then the serial text to the end of the node.
    return CompareMem(W + OFFSET_OF(USB_WWID_DEVICE_PATH, VendorId), A + OFFSET_OF(USB_WWID_DEVICE_PATH, VendorId),
                      WantedLength - OFFSET_OF(USB_WWID_DEVICE_PATH, VendorId)) == 0;
  }
  // Both nodes must hold the full structure before the casts below read its fields.
  if (DevicePathNodeLength(Wanted) < sizeof(USB_CLASS_DEVICE_PATH) ||
      DevicePathNodeLength(Actual) < sizeof(USB_CLASS_DEVICE_PATH)) {
    return FALSE;
  }
  CONST auto *W = reinterpret_cast<CONST USB_CLASS_DEVICE_PATH *>(Wanted);
  CONST auto *A = reinterpret_cast<CONST USB_CLASS_DEVICE_PATH *>(Actual);
  // Nodes are packed byte after byte, so the 16-bit fields may sit at odd addresses and need
  // unaligned reads.
  return IdMatches(ReadUnaligned16(&W->VendorId), ReadUnaligned16(&A->VendorId)) &&
         IdMatches(ReadUnaligned16(&W->ProductId), ReadUnaligned16(&A->ProductId)) &&
         ClassMatches(W->DeviceClass, A->DeviceClass) && ClassMatches(W->DeviceSubClass, A->DeviceSubClass) &&
         ClassMatches(W->DeviceProtocol, A->DeviceProtocol);
}

BOOLEAN HardDiskNodeMatches(CONST EFI_DEVICE_PATH_PROTOCOL *Wanted, CONST EFI_DEVICE_PATH_PROTOCOL *Actual) {
  // The search passes in every node of a device's path, PCI nodes included, so the kind of Actual
  // is checked here before its fields are read.
  if (!BdsIsHardDiskShortFormPath(Actual) || DevicePathNodeLength(Wanted) < sizeof(HARDDRIVE_DEVICE_PATH) ||
      DevicePathNodeLength(Actual) < sizeof(HARDDRIVE_DEVICE_PATH)) {
    return FALSE;
  }
  CONST auto *W = reinterpret_cast<CONST HARDDRIVE_DEVICE_PATH *>(Wanted);
  CONST auto *A = reinterpret_cast<CONST HARDDRIVE_DEVICE_PATH *>(Actual);
  // The partition's start and size are not compared: signature type, signature and partition
  // number decide alone.
  return W->SignatureType == A->SignatureType && CompareMem(W->Signature, A->Signature, sizeof(W->Signature)) == 0 &&
         ReadUnaligned32(&W->PartitionNumber) == ReadUnaligned32(&A->PartitionNumber);
}

// The first handle with Protocol whose path has a node matching Node.
EFI_STATUS ExpandOver(EFI_GUID *Protocol, CONST EFI_DEVICE_PATH_PROTOCOL *Node,
                      BOOLEAN (*Matches)(CONST EFI_DEVICE_PATH_PROTOCOL *, CONST EFI_DEVICE_PATH_PROTOCOL *),
                      EFI_HANDLE *Handle, EFI_DEVICE_PATH_PROTOCOL **NewPath) {
  Zel::HandleBuffer Handles;
  EFI_STATUS Status = Handles.Locate(ByProtocol, Protocol);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (EFI_HANDLE Candidate : Handles) {
    EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Candidate);
    // A handle without a device path gives NULL and is passed over. The match may be at any node,
    // not just the last.
    for (EFI_DEVICE_PATH_PROTOCOL *At = Path; At != NULL && !IsDevicePathEnd(At); At = NextDevicePathNode(At)) {
      if (Matches(Node, At)) {
        *NewPath = AppendDevicePath(Path, NextDevicePathNode(Node));
        // Handle is written only after the append succeeds, so a failed allocation leaves it as it
        // was. The new path is pool memory that the caller frees.
        if (*NewPath == NULL) {
          return EFI_OUT_OF_RESOURCES;
        }
        *Handle = Candidate;
        return EFI_SUCCESS;
      }
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS BdsExpandUsbShortFormPath(CONST EFI_DEVICE_PATH_PROTOCOL *Node, EFI_HANDLE *Handle,
                                     EFI_DEVICE_PATH_PROTOCOL **NewPath) {
  return ExpandOver(&gEfiUsbIoProtocolGuid, Node, UsbNodeMatches, Handle, NewPath);
}

// Partitions are found by their block I/O, which every disk I/O sits on and
// which firmware without a disk I/O layer offers too.
EFI_STATUS BdsExpandHardDiskShortFormPath(CONST EFI_DEVICE_PATH_PROTOCOL *Node, EFI_HANDLE *Handle,
                                          EFI_DEVICE_PATH_PROTOCOL **NewPath) {
  return ExpandOver(&gEfiBlockIoProtocolGuid, Node, HardDiskNodeMatches, Handle, NewPath);
}

// Pairs the test for one kind of short form with the function that expands it.
struct BDS_SHORT_FORM_ROW {
  BOOLEAN (*IsShortForm)(CONST EFI_DEVICE_PATH_PROTOCOL *Node);
  EFI_STATUS (*Expand)(CONST EFI_DEVICE_PATH_PROTOCOL *Node, EFI_HANDLE *Handle, EFI_DEVICE_PATH_PROTOCOL **NewPath);
};

// Both public functions walk this table, so a new kind needs only a row. The tests exclude each
// other, so row order does not change the result.
constexpr BDS_SHORT_FORM_ROW kShortForms[] = {
    {BdsIsUsbShortFormPath, BdsExpandUsbShortFormPath},
    {BdsIsHardDiskShortFormPath, BdsExpandHardDiskShortFormPath},
};

}  // namespace

// Looks at the first node only, whereas expansion also finds a short-form node further along.
BOOLEAN EFIAPI BdsIsShortFormPath(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  for (const BDS_SHORT_FORM_ROW &Row : kShortForms) {
    if (Row.IsShortForm(DevicePath)) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS EFIAPI BdsExpandShortFormPath(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, OUT EFI_HANDLE *Handle,
                                         OUT EFI_DEVICE_PATH_PROTOCOL **NewDevicePath) {
  // The first short-form node settles the outcome. Nodes before it do not appear in the new path,
  // and later ones are not tried if it fails.
  for (EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    for (const BDS_SHORT_FORM_ROW &Row : kShortForms) {
      if (Row.IsShortForm(Node)) {
        EFI_STATUS Status = Row.Expand(Node, Handle, NewDevicePath);
        // Connecting is slow and helps only when no device was found, so other errors go straight
        // back. The second expansion locates the handles afresh and therefore sees new devices.
        if (Status == EFI_NOT_FOUND) {
          // The device may sit behind a controller nobody connected yet.
          BdsConnectEverything();
          Status = Row.Expand(Node, Handle, NewDevicePath);
        }
        return Status;
      }
    }
  }
  return EFI_NOT_FOUND;
}

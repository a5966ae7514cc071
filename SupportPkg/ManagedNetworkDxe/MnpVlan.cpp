// The VLAN configuration protocol of a card: each VLAN is a service on a
// child controller of its own, and the card's VLANs are kept in a
// non-volatile variable named by the card's MAC address text, so they come
// back at the next start.
#include "MnpInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/NetLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

namespace {

// The variable's vendor GUID; its data is an array of these.
constinit EFI_GUID gZelVlanStoreGuid = {0x5a454c56, 0x4c41, 0x4e53, {0x8e, 0x21, 0x3b, 0x7d, 0x10, 0x64, 0xc2, 0x95}};

#pragma pack(1)
// The stored form of one VLAN, packed to four bytes. A change of layout would misread variables
// written before it. The full sixteen VLANs take 64 bytes.
struct VLAN_RECORD {
  UINT16 VlanId;
  UINT8 Priority;
  UINT8 Reserved;
};
#pragma pack()
static_assert(sizeof(VLAN_RECORD) == 4, "VLAN_RECORD layout");

// Rewrites the whole list from the services now present, so it has to run after the change it
// records. Without a MAC address string there is no variable name, and nothing is stored.
VOID Save(MNP_DEVICE *Device) {
  Zel::PoolPtr<CHAR16> Name;
  if (EFI_ERROR(NetLibGetMacString(Device->Controller, Device->ImageHandle, Name.Out()))) {
    return;
  }
  VLAN_RECORD Records[MNP_MAX_VLANS] = {};
  UINTN Count = 0;
  for (LIST_ENTRY *Link = Device->Services.ForwardLink; Link != &Device->Services; Link = Link->ForwardLink) {
    MNP_SERVICE *Service = BASE_CR(Link, MNP_SERVICE, Link);
    // The untagged service is no VLAN and is left out; the bound keeps the writes inside Records.
    if (Service->VlanId != 0 && Count < MNP_MAX_VLANS) {
      Records[Count++] = VLAN_RECORD{Service->VlanId, Service->Priority, 0};
    }
  }
  // No VLANs: the variable goes (a size of zero deletes it).
  gRT->SetVariable(Name.Get(), &gZelVlanStoreGuid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                   Count * sizeof(VLAN_RECORD), Count == 0 ? nullptr : Records);
}

UINTN VlanCount(MNP_DEVICE *Device) {
  UINTN Count = 0;
  for (LIST_ENTRY *Link = Device->Services.ForwardLink; Link != &Device->Services; Link = Link->ForwardLink) {
    Count += BASE_CR(Link, MNP_SERVICE, Link)->VlanId != 0 ? 1 : 0;
  }
  return Count;
}

EFI_STATUS EFIAPI VlanSet(IN EFI_VLAN_CONFIG_PROTOCOL *This, IN UINT16 VlanId, IN UINT8 Priority) {
  if (This == nullptr || VlanId == 0 || VlanId > MNP_MAX_VLAN_ID || Priority > MNP_MAX_VLAN_PRIORITY) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_DEVICE *Device = MNP_DEVICE_FROM_VLAN_CONFIG(This);
  MNP_SERVICE *Service = MnpFindService(Device, VlanId);
  if (Service != nullptr) {
    // A known VLAN keeps its handle and children. BuildTaggedFrame reads the priority for each
    // frame, so the new value applies from the next one on.
    Service->Priority = Priority;
  } else {
    // The limit equals the size of the record arrays in Save and MnpRestoreVlans, so the VLANs
    // made here fit the store.
    if (VlanCount(Device) == MNP_MAX_VLANS) {
      return EFI_OUT_OF_RESOURCES;
    }
    const EFI_STATUS Status = MnpAddService(Device, VlanId, Priority, nullptr);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  Save(Device);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI VlanFind(IN EFI_VLAN_CONFIG_PROTOCOL *This, IN UINT16 *VlanId OPTIONAL, OUT UINT16 *NumberOfVlan,
                           OUT EFI_VLAN_FIND_DATA **Entries) {
  if (This == nullptr || NumberOfVlan == nullptr || Entries == nullptr ||
      (VlanId != nullptr && *VlanId > MNP_MAX_VLAN_ID)) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_DEVICE *Device = MNP_DEVICE_FROM_VLAN_CONFIG(This);
  *NumberOfVlan = 0;
  *Entries = nullptr;
  // The count sizes the array, and the loop below fills it under the same conditions. With VLANs
  // 10 and 20, a null VlanId counts 2, an id of 20 counts 1, and an id of 0 counts none.
  const UINTN Count =
      VlanId != nullptr ? (MnpFindService(Device, *VlanId) != nullptr && *VlanId != 0 ? 1 : 0) : VlanCount(Device);
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  auto *Found = static_cast<EFI_VLAN_FIND_DATA *>(AllocateZeroPool(Count * sizeof(EFI_VLAN_FIND_DATA)));
  if (Found == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16 Index = 0;
  for (LIST_ENTRY *Link = Device->Services.ForwardLink; Link != &Device->Services; Link = Link->ForwardLink) {
    MNP_SERVICE *Service = BASE_CR(Link, MNP_SERVICE, Link);
    if (Service->VlanId != 0 && (VlanId == nullptr || Service->VlanId == *VlanId)) {
      Found[Index++] = EFI_VLAN_FIND_DATA{Service->VlanId, Service->Priority};
    }
  }
  *NumberOfVlan = Index;
  *Entries = Found;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI VlanRemove(IN EFI_VLAN_CONFIG_PROTOCOL *This, IN UINT16 VlanId) {
  if (This == nullptr || VlanId > MNP_MAX_VLAN_ID) {
    return EFI_INVALID_PARAMETER;
  }
  MNP_DEVICE *Device = MNP_DEVICE_FROM_VLAN_CONFIG(This);
  // A lookup of VLAN 0 would return the untagged service, which is not to be removed this way, so
  // 0 counts as not found.
  MNP_SERVICE *Service = VlanId == 0 ? nullptr : MnpFindService(Device, VlanId);
  if (Service == nullptr) {
    return EFI_NOT_FOUND;
  }
  const EFI_STATUS Status = MnpRemoveService(Service);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A refused removal has returned above, so the store goes on listing a VLAN that is still there.
  Save(Device);
  return EFI_SUCCESS;
}

}  // namespace

// The members recover the device from This, so they must be called through the VlanConfig inside
// an MNP_DEVICE, not through this constant's own address.
constinit CONST EFI_VLAN_CONFIG_PROTOCOL gMnpVlanConfig = {VlanSet, VlanFind, VlanRemove};

VOID MnpRestoreVlans(MNP_DEVICE *Device) {
  Zel::PoolPtr<CHAR16> Name;
  if (EFI_ERROR(NetLibGetMacString(Device->Controller, Device->ImageHandle, Name.Out()))) {
    return;
  }
  VLAN_RECORD Records[MNP_MAX_VLANS] = {};
  UINTN Size = sizeof(Records);
  // A variable of more than sixteen records does not fit the buffer and fails the read. A size of
  // 8 gives two records, while 10 leaves a remainder of 2 and is ignored.
  if (EFI_ERROR(gRT->GetVariable(Name.Get(), &gZelVlanStoreGuid, nullptr, &Size, Records)) ||
      Size % sizeof(VLAN_RECORD) != 0) {
    return;  // none stored, or not a list of records: the card starts untagged
  }
  for (UINTN Index = 0; Index < Size / sizeof(VLAN_RECORD); Index++) {
    const VLAN_RECORD &Record = Records[Index];
    // Stored records must meet the same limits that VlanSet applies. A repeated id finds the
    // service made for its first record and is skipped, and a VLAN that cannot be made does not
    // keep later ones from being tried.
    if (Record.VlanId != 0 && Record.VlanId <= MNP_MAX_VLAN_ID && Record.Priority <= MNP_MAX_VLAN_PRIORITY &&
        MnpFindService(Device, Record.VlanId) == nullptr) {
      MnpAddService(Device, Record.VlanId, Record.Priority, nullptr);
    }
  }
}

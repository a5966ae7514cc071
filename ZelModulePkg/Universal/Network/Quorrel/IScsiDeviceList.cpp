// Reconciling the device list with the interfaces present.
#include "IScsiDeviceList.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/NetLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/ManagedNetwork.h>

#include "IScsiConfig.h"
#include "IScsiConfigPage.h"
#include "IScsiMisc.h"

namespace {

// The list holds its count in one byte.
constexpr UINTN kMaxListed = 0xFF;

// The length is held to the 32 bytes of Mac before the compare, so a stored entry with a larger
// Len matches nothing. The VLAN counts too: one card on two VLANs is two interfaces. Vlan sits at
// offset 33 of the packed record, hence the unaligned reads.
BOOLEAN SameInterface(IN CONST ISCSI_MAC_INFO &First, IN CONST ISCSI_MAC_INFO &Second) {
  return First.Len == Second.Len && ReadUnaligned16(&First.Vlan) == ReadUnaligned16(&Second.Vlan) &&
         First.Len <= sizeof(First.Mac) && CompareMem(First.Mac, Second.Mac, First.Len) == 0;
}

// Settings are stored under a name made from the MAC address and VLAN, so the name is rebuilt here
// and deleted under both vendor GUIDs. An entry whose Len exceeds its array is passed over, as the
// copy below would read past it.
VOID DeleteSettings(IN CONST ISCSI_MAC_INFO &Gone) {
  if (Gone.Len > sizeof(Gone.Mac)) {
    return;
  }
  EFI_MAC_ADDRESS Mac;
  ZeroMem(&Mac, sizeof(Mac));
  CopyMem(&Mac, Gone.Mac, Gone.Len);
  CHAR16 Name[ISCSI_MAX_MAC_STRING_LEN];
  IScsiMacAddrToStr(&Mac, Gone.Len, ReadUnaligned16(&Gone.Vlan), Name);
  // A data size of zero deletes the variable. The status is ignored, so a variable that was never
  // written does no harm.
  gRT->SetVariable(Name, &gEfiIScsiInitiatorNameProtocolGuid, 0, 0, NULL);
  gRT->SetVariable(Name, &gIScsiConfigVariableGuid, 0, 0, NULL);
}

}  // namespace

EFI_STATUS IScsiReconcileDeviceList(IN CONST ISCSI_MAC_INFO *Present, IN UINTN Count) {
  // Without the cap, 256 interfaces would be stored with a count byte of 0.
  Count = Count > kMaxListed ? kMaxListed : Count;
  VOID *Stored = NULL;
  UINTN Size = 0;
  EFI_STATUS Status = GetVariableAllocated(ISCSI_DEVICE_LIST_NAME, &gIScsiConfigFormSetGuid, &Stored, &Size);
  Zel::PoolPtr<UINT8> List(static_cast<UINT8 *>(Stored));
  if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND) {
    return Status;
  }
  // Two entries must take exactly 1 + 2 * 35 = 71 bytes; with any other size nothing is deleted
  // and the list is simply replaced.
  if (List && Size >= 1 && Size == 1 + (UINTN)List.Get()[0] * sizeof(ISCSI_MAC_INFO)) {
    UINTN Listed = List.Get()[0];
    ISCSI_MAC_INFO *Entries = reinterpret_cast<ISCSI_MAC_INFO *>(List.Get() + 1);
    UINTN Matched = 0;
    for (UINTN Index = 0; Index < Count && Matched < Listed; Index++) {
      // Entries before Matched are still present. Stored A B C against present C A becomes C B A,
      // then C A B with Matched at 2, so only B is deleted below.
      for (UINTN Scan = Matched; Scan < Listed; Scan++) {
        if (SameInterface(Entries[Scan], Present[Index])) {
          ISCSI_MAC_INFO Swap;
          CopyMem(&Swap, &Entries[Matched], sizeof(Swap));
          CopyMem(&Entries[Matched], &Entries[Scan], sizeof(Swap));
          CopyMem(&Entries[Scan], &Swap, sizeof(Swap));
          Matched++;
          break;
        }
      }
    }
    for (UINTN Gone = Matched; Gone < Listed; Gone++) {
      DeleteSettings(Entries[Gone]);
    }
  }
  UINTN NewSize = 1 + Count * sizeof(ISCSI_MAC_INFO);
  Zel::PoolPtr<UINT8> DeviceList(static_cast<UINT8 *>(AllocateZeroPool(NewSize)));
  if (!DeviceList) {
    return EFI_OUT_OF_RESOURCES;
  }
  DeviceList.Get()[0] = (UINT8)Count;
  CopyMem(DeviceList.Get() + 1, Present, Count * sizeof(ISCSI_MAC_INFO));
  return gRT->SetVariable(const_cast<CHAR16 *>(ISCSI_DEVICE_LIST_NAME), &gIScsiConfigFormSetGuid,
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, NewSize, DeviceList.Get());
}

EFI_STATUS IScsiUpdateDeviceList(VOID) {
  Zel::HandleBuffer Handles;
  EFI_STATUS Status = Handles.Locate(ByProtocol, &gEfiManagedNetworkServiceBindingProtocolGuid);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // One spare record keeps the allocation from being of size zero.
  Zel::PoolPtr<ISCSI_MAC_INFO> Present(
      static_cast<ISCSI_MAC_INFO *>(AllocateZeroPool((Handles.Count + 1) * sizeof(ISCSI_MAC_INFO))));
  if (!Present) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Count = 0;
  for (EFI_HANDLE Handle : Handles) {
    EFI_MAC_ADDRESS Mac;
    UINTN MacSize = 0;
    if (EFI_ERROR(NetLibGetMacAddress(Handle, &Mac, &MacSize)) || MacSize > sizeof(Present.Get()->Mac)) {
      continue;
    }
    // Count moves only for a usable address, so the records stay dense.
    ISCSI_MAC_INFO &Info = Present.Get()[Count++];
    CopyMem(Info.Mac, &Mac, MacSize);
    Info.Len = (UINT8)MacSize;
    WriteUnaligned16(&Info.Vlan, NetLibGetVlanId(Handle));
  }
  return IScsiReconcileDeviceList(Present.Get(), Count);
}

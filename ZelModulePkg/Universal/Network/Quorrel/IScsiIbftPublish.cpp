// Publishing the iBFT through the platform's ACPI table protocol: the table
// installed before goes first, then one for every logged-in interface.
#include <Guid/Acpi.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/AcpiTable.h>
#include <Protocol/PciIo.h>

#include "IScsiIbft.h"

namespace {

// Keeps at most one boot table of this driver installed and replaces it on each successful run. A
// run finds the ACPI protocol and the root table, removes the earlier table, gathers the
// interfaces that carry the driver's marker protocol and have a logged-in session, and hands them
// to the builder. The flag and key kept between runs say whether a table is installed and how to
// remove it.
BOOLEAN mIScsiIbftPublished = FALSE;
// Meaningful only while mIScsiIbftPublished is TRUE.
UINTN mIScsiIbftTableKey = 0;

// The root table whose OEM ids the iBFT repeats: the XSDT where the root
// pointer has one, else the RSDT.
EFI_ACPI_DESCRIPTION_HEADER *FindRootTable(VOID) {
  EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp = NULL;
  if (EFI_ERROR(LookUpConfigurationTable(&gEfiAcpi20TableGuid, (VOID **)&Rsdp)) &&
      EFI_ERROR(LookUpConfigurationTable(&gEfiAcpi10TableGuid, (VOID **)&Rsdp))) {
    return NULL;
  }
  // The revision is tested first because an ACPI 1.0 root pointer ends before the XSDT address.
  if (Rsdp->Revision < 2 || Rsdp->XsdtAddress == 0) {
    return Rsdp->RsdtAddress != 0 ? (EFI_ACPI_DESCRIPTION_HEADER *)(UINTN)Rsdp->RsdtAddress : NULL;
  }
  return (EFI_ACPI_DESCRIPTION_HEADER *)(UINTN)Rsdp->XsdtAddress;
}

UINT16 NicPciLocation(EFI_HANDLE Controller) {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevicePathFromHandle(Controller);
  EFI_HANDLE PciHandle;
  EFI_PCI_IO_PROTOCOL *PciIo;
  UINTN Segment, Bus, Device, Function;
  // LocateDevicePath finds the nearest handle along the path that has PCI I/O, so the controller
  // itself need not carry that protocol.
  if (DevicePath == NULL || EFI_ERROR(gBS->LocateDevicePath(&gEfiPciIoProtocolGuid, &DevicePath, &PciHandle)) ||
      EFI_ERROR(gBS->HandleProtocol(PciHandle, &gEfiPciIoProtocolGuid, (VOID **)&PciIo)) ||
      EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function))) {
    return 0;
  }
  // Bus 2, device 3, function 1 gives 0x0219. The segment is not part of the value.
  return (UINT16)((Bus << 8) | (Device << 3) | Function);
}

BOOLEAN DescribeInterface(EFI_HANDLE Handle, ISCSI_IBFT_INTERFACE *Interface) {
  UINTN *Identifier = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gQuorrelPrivateGuid, (VOID **)&Identifier))) {
    return FALSE;
  }
  ISCSI_DRIVER_DATA *Private = IScsiDriverDataFromIdentifier(Identifier);
  // Only a session that logged in says how the operating system can.
  if (Private->Session.State != ISCSI_SESSION_LOGGED_IN) {
    return FALSE;
  }
  EFI_MAC_ADDRESS Mac;
  UINTN MacSize = 0;
  EFI_STATUS Status = NetLibGetMacAddress(Private->Controller, &Mac, &MacSize);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    return FALSE;
  }
  // Points into the live driver record, so that record has to stay in place until the table is
  // built. The entry is written only after the checks that can fail, which leaves the slot
  // unchanged on FALSE.
  Interface->Session = &Private->Session;
  CopyMem(Interface->Mac, Mac.Addr, sizeof(Interface->Mac));
  Interface->Vlan = NetLibGetVlanId(Private->Controller);
  Interface->PciLocation = NicPciLocation(Private->Controller);
  return TRUE;
}

}  // namespace

VOID IScsiPublishIbft(VOID) {
  EFI_ACPI_TABLE_PROTOCOL *AcpiTable = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiAcpiTableProtocolGuid, NULL, (VOID **)&AcpiTable))) {
    return;
  }
  EFI_ACPI_DESCRIPTION_HEADER *Root = FindRootTable();
  if (Root == NULL) {
    return;
  }
  if (mIScsiIbftPublished) {
    // When removal fails, flag and key are kept and no second table is installed, so a later call
    // can try again.
    if (EFI_ERROR(AcpiTable->UninstallAcpiTable(AcpiTable, mIScsiIbftTableKey))) {
      return;
    }
    mIScsiIbftPublished = FALSE;
  }
  Zel::HandleBuffer Handles;
  if (EFI_ERROR(Handles.Locate(ByProtocol, &gQuorrelPrivateGuid))) {
    return;
  }
  Zel::PoolPtr<ISCSI_IBFT_INTERFACE> Interfaces(
      (ISCSI_IBFT_INTERFACE *)AllocateZeroPool(Handles.Count * sizeof(ISCSI_IBFT_INTERFACE)));
  Zel::PoolPtr<UINT8> Table((UINT8 *)AllocateZeroPool(2 * IBFT_TABLE_SIZE));
  if (!Interfaces || !Table) {
    return;
  }
  UINTN Count = 0;
  for (EFI_HANDLE Handle : Handles) {
    // The slot advances only on success, so skipped handles leave no gaps.
    if (DescribeInterface(Handle, &Interfaces[Count])) {
      Count++;
    }
  }
  UINT8 OemTableId[8];
  CopyMem(OemTableId, &Root->OemTableId, sizeof(OemTableId));
  // With no logged-in interface, the earlier table is already gone and none takes its place.
  if (IScsiBuildIbft(Table.Get(), Root->OemId, OemTableId, Interfaces.Get(), Count) == 0) {
    return;
  }
  UINTN Key = 0;
  if (!EFI_ERROR(AcpiTable->InstallAcpiTable(AcpiTable, Table.Get(), IBFT_TABLE_SIZE, &Key))) {
    // The key is recorded only after a successful install, for the removal in the next run.
    mIScsiIbftTableKey = Key;
    mIScsiIbftPublished = TRUE;
  }
}

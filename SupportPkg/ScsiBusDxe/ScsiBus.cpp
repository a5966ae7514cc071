// The SCSI bus driver: it binds to every extended SCSI pass-thru, asks each
// target and LUN the pass-thru lists for its INQUIRY data, and gives every
// unit that answers as present a child handle with its device path and the
// SCSI I/O protocol.
#include "ScsiBusInternal.h"

#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/ScsiCommandLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DriverBinding.h>

namespace {

// Supported tries the exclusive open of the pass-thru that Start will need, and Start repeats it,
// keeps it and walks the listed units. AddDevice turns each present unit into a SCSI_IO_DEVICE
// record owned by its child handle, and StopDevice gets that record back from the child's SCSI I/O
// protocol. Stopping goes the other way: the children are removed first, and a call with no
// children then releases the pass-thru.
EFI_STATUS EFIAPI ScsiBusSupported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                                   IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  Zel::OpenedProtocol<EFI_EXT_SCSI_PASS_THRU_PROTOCOL> PassThru;
  EFI_STATUS Status = PassThru.Open(Controller, &gEfiExtScsiPassThruProtocolGuid, This->DriverBindingHandle, Controller,
                                    EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Only asks whether a device path is there, without opening it. Start needs one as the prefix of
  // its children's paths.
  return gBS->OpenProtocol(Controller, &gEfiDevicePathProtocolGuid, NULL, This->DriverBindingHandle, Controller,
                           EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

// Works on a record at any stage of AddDevice, since DevicePath stays null until it is built. The
// protocols must no longer be installed, because the ScsiIo interface lies inside the record.
VOID FreeDevice(SCSI_IO_DEVICE *Device) {
  if (Device->DevicePath != NULL) {
    FreePool(Device->DevicePath);
  }
  FreePool(Device);
}

// A unit is there when INQUIRY succeeds and its qualifier says connected.
BOOLEAN ProbeDevice(SCSI_IO_DEVICE *Device) {
  EFI_SCSI_INQUIRY_DATA Inquiry;
  SCSI_COMMAND_RESULT Result;
  // The command travels through the record's own ScsiIo, so ScsiIoInitProtocol must have run
  // before.
  EFI_STATUS Status = ScsiInquiry(&Device->ScsiIo, SCSI_BUS_COMMAND_TIMEOUT, &Inquiry, &Result);
  // A successful call only means that the command was carried out; the adapter and the target
  // report their own results. At least one byte must have arrived, as the tests below read byte 0
  // of the data.
  if (EFI_ERROR(Status) || Result.HostAdapterStatus != 0 || Result.TargetStatus != EFI_SCSI_STATUS_GOOD ||
      Result.TransferLength < 1) {
    return FALSE;
  }
  if ((Inquiry.PeripheralTypeAndQualifier >> 5) == EFI_SCSI_PERIPHERAL_QUALIFIER_NOT_CONNECTED) {
    return FALSE;
  }
  // Byte 0 holds the qualifier in its top three bits and the type in the lower five: 0x25 splits
  // into qualifier 1 and type 5. The type is kept for GetDeviceType.
  Device->DeviceType = Inquiry.PeripheralTypeAndQualifier & 0x1F;
  return TRUE;
}

// The unit is probed before any path or handle is made, so an absent one costs just the record.
// Each later failure undoes what was done up to then.
EFI_STATUS AddDevice(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                     EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru, EFI_DEVICE_PATH_PROTOCOL *ParentPath,
                     CONST UINT8 *Target, UINT64 Lun) {
  SCSI_IO_DEVICE *Device = (SCSI_IO_DEVICE *)AllocateZeroPool(sizeof(SCSI_IO_DEVICE));
  if (Device == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Device->Signature = SCSI_IO_DEVICE_SIGNATURE;
  Device->Controller = Controller;
  Device->PassThru = PassThru;
  // Copied because Start passes the same buffer for every unit and the next step of the listing
  // overwrites it.
  CopyMem(Device->Target, Target, TARGET_MAX_BYTES);
  Device->Lun = Lun;
  // Must come after PassThru is set, since it reads the pass-thru's Mode, and before the probe,
  // which sends its INQUIRY through these members.
  ScsiIoInitProtocol(Device);
  if (!ProbeDevice(Device)) {
    FreeDevice(Device);
    return EFI_NOT_FOUND;
  }
  EFI_DEVICE_PATH_PROTOCOL *Node = NULL;
  EFI_STATUS Status = PassThru->BuildDevicePath(PassThru, Device->Target, Lun, &Node);
  if (EFI_ERROR(Status)) {
    FreeDevice(Device);
    return Status;
  }
  Device->DevicePath = AppendDevicePathNode(ParentPath, Node);
  // Appending copies the node into a new path, so the node is freed whether or not that worked.
  FreePool(Node);
  if (Device->DevicePath == NULL) {
    FreeDevice(Device);
    return EFI_OUT_OF_RESOURCES;
  }
  // Handle is still null from the zeroed allocation, so this creates a new handle and stores it in
  // the record.
  Status = gBS->InstallMultipleProtocolInterfaces(&Device->Handle, &gEfiDevicePathProtocolGuid, Device->DevicePath,
                                                  &gEfiScsiIoProtocolGuid, &Device->ScsiIo, NULL);
  if (EFI_ERROR(Status)) {
    FreeDevice(Device);
    return Status;
  }
  VOID *Parent;
  // Opening the pass-thru on behalf of the child records the parent and child relation, by which
  // the firmware knows the children to hand to Stop.
  Status = gBS->OpenProtocol(Controller, &gEfiExtScsiPassThruProtocolGuid, &Parent, This->DriverBindingHandle,
                             Device->Handle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR(Status)) {
    gBS->UninstallMultipleProtocolInterfaces(Device->Handle, &gEfiDevicePathProtocolGuid, Device->DevicePath,
                                             &gEfiScsiIoProtocolGuid, &Device->ScsiIo, NULL);
    FreeDevice(Device);
  }
  return Status;
}

EFI_STATUS EFIAPI ScsiBusStart(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                               IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  Zel::OpenedProtocol<EFI_EXT_SCSI_PASS_THRU_PROTOCOL> PassThru;
  EFI_STATUS Status = PassThru.Open(Controller, &gEfiExtScsiPassThruProtocolGuid, This->DriverBindingHandle, Controller,
                                    EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *ParentPath = DevicePathFromHandle(Controller);
  // The children's paths extend this one, so without it there is nothing to build them from.
  if (ParentPath == NULL) {
    return EFI_UNSUPPORTED;
  }
  // Every target and LUN the pass-thru lists, from the start value; a
  // pass-thru that lists without end is cut off.
  UINT8 TargetId[TARGET_MAX_BYTES];
  // A target of all 0xFF bytes asks the pass-thru for its first unit; each call then moves Target
  // and Lun on to the next.
  SetMem(TargetId, sizeof(TargetId), 0xFF);
  UINT8 *Target = TargetId;
  UINT64 Lun = 0;
  for (UINTN Count = 0; Count < 4096; Count++) {
    if (EFI_ERROR(PassThru->GetNextTargetLun(PassThru.Get(), &Target, &Lun))) {
      break;
    }
    // The result is dropped on purpose of the loop: an absent or failing unit is skipped and the
    // rest are still tried. Start succeeds even when no unit was found.
    AddDevice(This, Controller, PassThru.Get(), ParentPath, TargetId, Lun);
  }
  // An early return above gives the open back when PassThru goes out of scope. From here it has to
  // last as long as the driver is bound, until Stop closes it.
  PassThru.Keep();
  return EFI_SUCCESS;
}

EFI_STATUS StopDevice(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child) {
  EFI_SCSI_IO_PROTOCOL *ScsiIo = NULL;
  if (EFI_ERROR(gBS->OpenProtocol(Child, &gEfiScsiIoProtocolGuid, (VOID **)&ScsiIo, This->DriverBindingHandle,
                                  Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_DEVICE_ERROR;
  }
  SCSI_IO_DEVICE *Device = ScsiIoDeviceFromProtocol(ScsiIo);
  // The child's hold on the parent is dropped before its protocols go, and is taken again below if
  // they cannot be removed.
  gBS->CloseProtocol(Controller, &gEfiExtScsiPassThruProtocolGuid, This->DriverBindingHandle, Child);
  EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces(Child, &gEfiDevicePathProtocolGuid, Device->DevicePath,
                                                               &gEfiScsiIoProtocolGuid, &Device->ScsiIo, NULL);
  // Someone still uses the child, so it stays whole: the parent link is restored and the record is
  // not freed.
  if (EFI_ERROR(Status)) {
    VOID *Parent;
    gBS->OpenProtocol(Controller, &gEfiExtScsiPassThruProtocolGuid, &Parent, This->DriverBindingHandle, Child,
                      EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    return Status;
  }
  FreeDevice(Device);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ScsiBusStop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller, IN UINTN NumberOfChildren,
                              IN EFI_HANDLE *ChildHandleBuffer OPTIONAL) {
  // The firmware stops the children in a call of its own and then calls again with none, which
  // ends the open that Start kept.
  if (NumberOfChildren == 0) {
    return gBS->CloseProtocol(Controller, &gEfiExtScsiPassThruProtocolGuid, This->DriverBindingHandle, Controller);
  }
  EFI_STATUS Result = EFI_SUCCESS;
  // One child that cannot be stopped does not keep the others from being tried; the call as a
  // whole then reports a device error.
  for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
    if (EFI_ERROR(StopDevice(This, Controller, ChildHandleBuffer[Index]))) {
      Result = EFI_DEVICE_ERROR;
    }
  }
  return Result;
}

}  // namespace

// Constant initialisation means the table is filled in without running a constructor. Both handles
// stay null until the entry point sets them.
constinit EFI_DRIVER_BINDING_PROTOCOL gScsiBusDriverBinding = {ScsiBusSupported, ScsiBusStart, ScsiBusStop, 0x10,
                                                               nullptr,          nullptr};

EFI_STATUS EFIAPI ScsiBusDxeEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  gScsiBusDriverBinding.ImageHandle = ImageHandle;
  gScsiBusDriverBinding.DriverBindingHandle = ImageHandle;
  // The handle is already the image's own, so the binding is added to that handle and no new one
  // is created.
  return gBS->InstallMultipleProtocolInterfaces(&gScsiBusDriverBinding.DriverBindingHandle,
                                                &gEfiDriverBindingProtocolGuid, &gScsiBusDriverBinding, nullptr);
}

// The SCSI disk driver: block I/O on every direct-access unit the SCSI bus
// offers, sized by READ CAPACITY, on which partitions and file systems
// mount.
#include "ScsiDiskInternal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DriverBinding.h>

namespace {

// Binds to SCSI I/O handles of disk type and puts block I/O on the same handle. ScsiDiskSupported
// opens the protocol just to ask the device type and lets it close again, while ScsiDiskStart
// opens it anew, fills a zeroed record, sizes the medium and publishes. One SCSI_DISK per handle
// carries all state; it is found again from its block I/O pointer, and ScsiDiskStop undoes the
// start in reverse. The entry point installs the binding that leads to these three.
EFI_STATUS EFIAPI ScsiDiskSupported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                                    IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  Zel::OpenedProtocol<EFI_SCSI_IO_PROTOCOL> ScsiIo;
  EFI_STATUS Status = ScsiIo.Open(Controller, &gEfiScsiIoProtocolGuid, This->DriverBindingHandle, Controller,
                                  EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 Type;
  Status = ScsiIo->GetDeviceType(ScsiIo.Get(), &Type);
  // Type holds a value only after a successful call, so the status has to be tested first.
  if (EFI_ERROR(Status) || Type != EFI_SCSI_IO_TYPE_DISK) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ScsiDiskStart(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                                IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL) {
  Zel::OpenedProtocol<EFI_SCSI_IO_PROTOCOL> ScsiIo;
  EFI_STATUS Status = ScsiIo.Open(Controller, &gEfiScsiIoProtocolGuid, This->DriverBindingHandle, Controller,
                                  EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Until Take and Keep below, an early return frees the record and closes the SCSI I/O again.
  // Zeroed memory matters too: without a medium LastBlock stays 0.
  Zel::PoolPtr<SCSI_DISK> Disk((SCSI_DISK *)AllocateZeroPool(sizeof(SCSI_DISK)));
  if (!Disk) {
    return EFI_OUT_OF_RESOURCES;
  }
  Disk->Signature = SCSI_DISK_SIGNATURE;
  Disk->Handle = Controller;
  Disk->ScsiIo = ScsiIo.Get();
  // The block I/O points at the Media inside this record, so detection may clear and refill that
  // Media afterwards without breaking the pointer.
  ScsiDiskInitBlockIo(Disk.Get());
  Status = ScsiDiskDetectMedia(Disk.Get());
  if (Status == EFI_NO_MEDIA) {
    // A removable drive without a medium still gets its block I/O.
    Disk->Media.MediaPresent = FALSE;
    Disk->Media.RemovableMedia = TRUE;
    // A plain non-zero size for clients that look at it; requests end with EFI_NO_MEDIA before
    // anything divides by it.
    Disk->Media.BlockSize = 512;
  } else if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "SCSI disk: the unit did not answer as a disk: %r\n", Status));
    return Status;
  }
  // Clients may call in as soon as this succeeds, so the media data must be complete by now.
  Status = gBS->InstallMultipleProtocolInterfaces(&Controller, &gEfiBlockIoProtocolGuid, &Disk->BlockIo, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The installed interface lives inside the record, so from here both the record and the open
  // SCSI I/O must last until ScsiDiskStop.
  Disk.Take();
  ScsiIo.Keep();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ScsiDiskStop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                               IN UINTN NumberOfChildren, IN EFI_HANDLE *ChildHandleBuffer OPTIONAL) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
  if (EFI_ERROR(gBS->OpenProtocol(Controller, &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo, This->DriverBindingHandle,
                                  Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_DEVICE_ERROR;
  }
  SCSI_DISK *Disk = ScsiDiskFromBlockIo(BlockIo);
  // Uninstalling comes first because it can fail while a client still holds the block I/O. The
  // record and the SCSI I/O then stay as they were, and the disk keeps working.
  EFI_STATUS Status =
      gBS->UninstallMultipleProtocolInterfaces(Controller, &gEfiBlockIoProtocolGuid, &Disk->BlockIo, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gBS->CloseProtocol(Controller, &gEfiScsiIoProtocolGuid, This->DriverBindingHandle, Controller);
  FreePool(Disk);
  return EFI_SUCCESS;
}

}  // namespace

constinit EFI_DRIVER_BINDING_PROTOCOL gScsiDiskDriverBinding = {ScsiDiskSupported, ScsiDiskStart, ScsiDiskStop, 0x10,
                                                                nullptr,           nullptr};

EFI_STATUS EFIAPI ScsiDiskDxeEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  gScsiDiskDriverBinding.ImageHandle = ImageHandle;
  gScsiDiskDriverBinding.DriverBindingHandle = ImageHandle;
  return gBS->InstallMultipleProtocolInterfaces(&gScsiDiskDriverBinding.DriverBindingHandle,
                                                &gEfiDriverBindingProtocolGuid, &gScsiDiskDriverBinding, nullptr);
}

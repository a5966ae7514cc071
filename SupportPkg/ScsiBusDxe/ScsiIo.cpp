// The SCSI I/O protocol of one logical unit: each request goes to the
// pass-thru with the unit's target and LUN.
#include "ScsiBusInternal.h"

#include <Library/BaseMemoryLib.h>

namespace {

// Each function recovers the unit's record from the protocol pointer it was called with, then
// either answers from the record or calls the pass-thru with the stored target and LUN. The type
// and location are those saved when the unit was added, so asking for them sends no command.
// ScsiIoInitProtocol connects these functions to a record and must run before the first command.
EFI_STATUS EFIAPI ScsiGetDeviceType(IN EFI_SCSI_IO_PROTOCOL *This, OUT UINT8 *DeviceType) {
  if (DeviceType == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *DeviceType = ScsiIoDeviceFromProtocol(This)->DeviceType;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ScsiGetDeviceLocation(IN EFI_SCSI_IO_PROTOCOL *This, IN OUT UINT8 **Target, OUT UINT64 *Lun) {
  // Target points to the caller's own buffer pointer, so both levels are checked. The buffer must
  // have room for TARGET_MAX_BYTES, as that many are copied whatever the target's real length.
  if (Target == NULL || *Target == NULL || Lun == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  SCSI_IO_DEVICE *Device = ScsiIoDeviceFromProtocol(This);
  CopyMem(*Target, Device->Target, TARGET_MAX_BYTES);
  *Lun = Device->Lun;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ScsiResetBus(IN EFI_SCSI_IO_PROTOCOL *This) {
  SCSI_IO_DEVICE *Device = ScsiIoDeviceFromProtocol(This);
  // This resets the whole channel, so the other units behind the same pass-thru are affected too.
  return Device->PassThru->ResetChannel(Device->PassThru);
}

EFI_STATUS EFIAPI ScsiResetDevice(IN EFI_SCSI_IO_PROTOCOL *This) {
  SCSI_IO_DEVICE *Device = ScsiIoDeviceFromProtocol(This);
  return Device->PassThru->ResetTargetLun(Device->PassThru, Device->Target, Device->Lun);
}

EFI_STATUS EFIAPI ScsiExecuteScsiCommand(IN EFI_SCSI_IO_PROTOCOL *This, IN OUT EFI_SCSI_IO_SCSI_REQUEST_PACKET *Packet,
                                         IN EFI_EVENT Event OPTIONAL) {
  if (Packet == NULL || Packet->Cdb == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  SCSI_IO_DEVICE *Device = ScsiIoDeviceFromProtocol(This);
  // The two request packets have the same fields in the same places.
  static_assert(sizeof(EFI_SCSI_IO_SCSI_REQUEST_PACKET) == sizeof(EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET),
                "request packet layouts");
  // The caller's packet is passed on in place, not copied, so what the pass-thru writes into it
  // reaches the caller directly. The event goes along unchanged, and a null one is passed on as it
  // is.
  return Device->PassThru->PassThru(Device->PassThru, Device->Target, Device->Lun,
                                    reinterpret_cast<EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *>(Packet), Event);
}

}  // namespace

VOID ScsiIoInitProtocol(IN OUT SCSI_IO_DEVICE *Device) {
  Device->ScsiIo.GetDeviceType = ScsiGetDeviceType;
  Device->ScsiIo.GetDeviceLocation = ScsiGetDeviceLocation;
  Device->ScsiIo.ResetBus = ScsiResetBus;
  Device->ScsiIo.ResetDevice = ScsiResetDevice;
  Device->ScsiIo.ExecuteScsiCommand = ScsiExecuteScsiCommand;
  // Buffers go straight to the pass-thru, so its alignment demand is the unit's as well. PassThru
  // must already be set in the record.
  Device->ScsiIo.IoAlign = Device->PassThru->Mode->IoAlign;
}

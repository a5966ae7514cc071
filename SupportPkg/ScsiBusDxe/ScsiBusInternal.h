// The SCSI bus driver's records: one per logical unit found behind an
// extended SCSI pass-thru, each a child handle with SCSI I/O.
#pragma once

#include <Uefi.h>
#include <Library/DebugLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/ExtScsiPassThru.h>
#include <Protocol/ScsiIo.h>

#define SCSI_IO_DEVICE_SIGNATURE SIGNATURE_32('s', 'c', 'i', 'o')

// INQUIRY and the first commands of a device wait this long (100-ns units).
#define SCSI_BUS_COMMAND_TIMEOUT (5 * 10000000ULL)

struct SCSI_IO_DEVICE {
  UINT32 Signature;
  EFI_HANDLE Handle;
  EFI_HANDLE Controller;  // the pass-thru's handle
  EFI_SCSI_IO_PROTOCOL ScsiIo;
  EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;
  UINT8 Target[TARGET_MAX_BYTES];
  UINT64 Lun;
  UINT8 DeviceType;
};

inline SCSI_IO_DEVICE *ScsiIoDeviceFromProtocol(EFI_SCSI_IO_PROTOCOL *ScsiIo) {
  return Zel::SignedRecord<&SCSI_IO_DEVICE::ScsiIo>(ScsiIo, SCSI_IO_DEVICE_SIGNATURE);
}

// The SCSI I/O members of a device record.
VOID ScsiIoInitProtocol(IN OUT SCSI_IO_DEVICE *Device);

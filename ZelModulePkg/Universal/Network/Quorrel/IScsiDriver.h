// The per-interface record of the iSCSI driver and the protocols it offers
// from it: the extended SCSI pass-thru of the session, the initiator name,
// and the iSCSI Boot Firmware Table built from every logged-in interface.
#pragma once

#include <Uefi.h>
#include <Library/DebugLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/ExtScsiPassThru.h>
#include <Protocol/IScsiInitiatorName.h>

#include "IScsiProto.h"

#define ISCSI_DRIVER_DATA_SIGNATURE SIGNATURE_32('I', 'S', 'D', 'A')

// The module's own identifier; as a protocol it marks the interfaces the
// driver manages and leads back to their records.
inline EFI_GUID gQuorrelPrivateGuid = {0x4579b72d, 0x7ec4, 0x4dd4, {0x84, 0x86, 0x08, 0x3c, 0x86, 0xb1, 0x82, 0xa7}};

struct ISCSI_DRIVER_DATA {
  UINT32 Signature;
  EFI_HANDLE Image;
  EFI_HANDLE Controller;
  UINTN IScsiIdentifier;  // the marker protocol's interface
  EFI_HANDLE ChildHandle;
  EFI_EVENT ExitBootServiceEvent;
  EFI_EXT_SCSI_PASS_THRU_PROTOCOL ExtScsiPassThru;
  EFI_EXT_SCSI_PASS_THRU_MODE ExtScsiPassThruMode;
  EFI_HANDLE ExtScsiPassThruHandle;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;
  ISCSI_SESSION Session;
};

#define ISCSI_PASS_THRU_ADAPTER_ID 2
#define ISCSI_PASS_THRU_IO_ALIGN 4

extern CONST EFI_EXT_SCSI_PASS_THRU_PROTOCOL mIScsiExtScsiPassThruTemplate;
extern EFI_ISCSI_INITIATOR_NAME_PROTOCOL mIScsiInitiatorName;

inline ISCSI_DRIVER_DATA *IScsiDriverDataFromPassThru(EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru) {
  return Zel::SignedRecord<&ISCSI_DRIVER_DATA::ExtScsiPassThru>(PassThru, ISCSI_DRIVER_DATA_SIGNATURE);
}
inline ISCSI_DRIVER_DATA *IScsiDriverDataFromIdentifier(UINTN *Identifier) {
  return Zel::SignedRecord<&ISCSI_DRIVER_DATA::IScsiIdentifier>(Identifier, ISCSI_DRIVER_DATA_SIGNATURE);
}

// Extended SCSI pass-thru members.
EFI_STATUS EFIAPI IScsiExtScsiPassThruFunction(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, IN UINT8 *Target,
                                               IN UINT64 Lun, IN OUT EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet,
                                               IN EFI_EVENT Event OPTIONAL);
EFI_STATUS EFIAPI IScsiExtScsiPassThruGetNextTargetLun(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, IN OUT UINT8 **Target,
                                                       IN OUT UINT64 *Lun);
EFI_STATUS EFIAPI IScsiExtScsiPassThruBuildDevicePath(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, IN UINT8 *Target,
                                                      IN UINT64 Lun, OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath);
EFI_STATUS EFIAPI IScsiExtScsiPassThruGetTargetLun(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This,
                                                   IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, OUT UINT8 **Target,
                                                   OUT UINT64 *Lun);
EFI_STATUS EFIAPI IScsiExtScsiPassThruResetChannel(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This);
EFI_STATUS EFIAPI IScsiExtScsiPassThruResetTargetLun(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, IN UINT8 *Target,
                                                     IN UINT64 Lun);
EFI_STATUS EFIAPI IScsiExtScsiPassThruGetNextTarget(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, IN OUT UINT8 **Target);

// Initiator name members.
EFI_STATUS EFIAPI IScsiInitiatorNameGet(IN EFI_ISCSI_INITIATOR_NAME_PROTOCOL *This, IN OUT UINTN *BufferSize,
                                        OUT VOID *Buffer);
EFI_STATUS EFIAPI IScsiInitiatorNameSet(IN EFI_ISCSI_INITIATOR_NAME_PROTOCOL *This, IN OUT UINTN *BufferSize,
                                        IN VOID *Buffer);

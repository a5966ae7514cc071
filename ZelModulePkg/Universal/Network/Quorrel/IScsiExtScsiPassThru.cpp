// The extended SCSI pass-thru of a logged-in session: one target (id 0) with
// one logical unit (the configured boot LUN), each request one iSCSI command.
#include "IScsiDriver.h"

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

// Answers SCSI pass-thru calls by recovering the driver record from the protocol pointer and
// running commands on that record's session. Discovery starts from a target id of all 0xFF bytes
// and yields target 0 with the configured boot LUN; the command and device path calls then accept
// that pair. A device path built here carries the target name, and the reverse lookup matches that
// name against the configuration to give the same target and LUN back.
BOOLEAN IsStartTarget(CONST UINT8 *Target) {
  for (UINTN Index = 0; Index < TARGET_MAX_BYTES; Index++) {
    if (Target[Index] != 0xFF) {
      return FALSE;
    }
  }
  return TRUE;
}

// Compares all eight bytes as stored, with no byte-order conversion, so a caller has to pass the
// LUN in the form that BootLun returns.
BOOLEAN IsBootLun(ISCSI_DRIVER_DATA *Private, UINT64 Lun) {
  return (BOOLEAN)(CompareMem(&Lun, Private->Session.ConfigData.NvData.BootLun, sizeof(Lun)) == 0);
}

// The configured bytes are copied unchanged into the integer: 00 05 00 00 00 00 00 00 reads as
// 0x0500 on a little-endian processor, not as 5.
UINT64 BootLun(ISCSI_DRIVER_DATA *Private) {
  UINT64 Lun;
  CopyMem(&Lun, Private->Session.ConfigData.NvData.BootLun, sizeof(Lun));
  return Lun;
}

// The one target id: 0 followed by fifteen 0xFF bytes.
VOID SetOnlyTarget(UINT8 *Target) {
  SetMem(Target, TARGET_MAX_BYTES, 0xFF);
  Target[0] = 0;
}

}  // namespace

// The entries follow the protocol's member order. The leading NULL is the Mode pointer, which an
// interface's own copy has to fill in. Callers must go through the copy inside an
// ISCSI_DRIVER_DATA, because the members find their record from the address of that field.
CONST EFI_EXT_SCSI_PASS_THRU_PROTOCOL mIScsiExtScsiPassThruTemplate = {
    NULL,
    IScsiExtScsiPassThruFunction,
    IScsiExtScsiPassThruGetNextTargetLun,
    IScsiExtScsiPassThruBuildDevicePath,
    IScsiExtScsiPassThruGetTargetLun,
    IScsiExtScsiPassThruResetChannel,
    IScsiExtScsiPassThruResetTargetLun,
    IScsiExtScsiPassThruGetNextTarget,
};

EFI_STATUS EFIAPI IScsiExtScsiPassThruFunction(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, IN UINT8 *Target,
                                               IN UINT64 Lun, IN OUT EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet,
                                               IN EFI_EVENT Event OPTIONAL) {
  ISCSI_DRIVER_DATA *Private = IScsiDriverDataFromPassThru(This);
  // Only the first target byte is tested; the other fifteen don't affect the result.
  if (Target == NULL || Target[0] != 0 || !IsBootLun(Private, Lun) || Packet == NULL || Packet->Cdb == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = IScsiExecuteScsiCommand(&Private->Session, Lun, Packet);
  // EFI_NOT_READY goes straight back, since reinstating the session would not be the answer to a
  // command window that is merely closed.
  if (!EFI_ERROR(Status) || Status == EFI_NOT_READY) {
    return Status;
  }
  // One reinstatement (itself a few tries) and one retry per call; a closed
  // command window is left to the caller to try again later.
  if (Private->Session.State == ISCSI_SESSION_FREE || EFI_ERROR(IScsiSessionReinstatement(&Private->Session))) {
    return EFI_DEVICE_ERROR;
  }
  // The result of this second attempt is final, whatever it is.
  return IScsiExecuteScsiCommand(&Private->Session, Lun, Packet);
}

EFI_STATUS EFIAPI IScsiExtScsiPassThruGetNextTargetLun(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, IN OUT UINT8 **Target,
                                                       IN OUT UINT64 *Lun) {
  ISCSI_DRIVER_DATA *Private = IScsiDriverDataFromPassThru(This);
  if (Target == NULL || *Target == NULL || Lun == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The one existing pair was passed in, so the enumeration ends here.
  if ((*Target)[0] == 0 && IsBootLun(Private, *Lun)) {
    return EFI_NOT_FOUND;
  }
  // Setting the first byte of an all-0xFF id is enough to form the id that SetOnlyTarget writes.
  // The incoming LUN is ignored in this case.
  if (IsStartTarget(*Target)) {
    (*Target)[0] = 0;
    *Lun = BootLun(Private);
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI IScsiExtScsiPassThruBuildDevicePath(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, IN UINT8 *Target,
                                                      IN UINT64 Lun, OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  ISCSI_DRIVER_DATA *Private = IScsiDriverDataFromPassThru(This);
  if (DevicePath == NULL || Target == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Target[0] != 0 || !IsBootLun(Private, Lun)) {
    return EFI_NOT_FOUND;
  }
  ISCSI_SESSION *Session = &Private->Session;
  CONST CHAR8 *TargetName = Session->ConfigData.NvData.TargetName;
  // Counts the NUL and caps the total at ISCSI_NAME_MAX_SIZE: a name of 20 characters gives 21.
  UINTN NameSize = AsciiStrnLenS(TargetName, ISCSI_NAME_MAX_SIZE - 1) + 1;
  UINTN Length = sizeof(ISCSI_DEVICE_PATH) + NameSize;
  // The node comes from pool and passes to the caller on success. Zero-filling matters, because
  // the name is later copied without its NUL.
  ISCSI_DEVICE_PATH *Node = (ISCSI_DEVICE_PATH *)AllocateZeroPool(Length);
  if (Node == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Node->Header.Type = MESSAGING_DEVICE_PATH;
  Node->Header.SubType = MSG_ISCSI_DP;
  // A device path node stores its length as two bytes, low byte first.
  Node->Header.Length[0] = (UINT8)Length;
  Node->Header.Length[1] = (UINT8)(Length >> 8);
  WriteUnaligned16(&Node->NetworkProtocol, 0);
  UINT16 LoginOption;
  switch (Session->AuthData.AuthConfig.CHAPType) {
    case ISCSI_CHAP_NONE:
      LoginOption = ISCSI_LOGIN_OPTION_AUTHMETHOD_NON;
      break;
    case ISCSI_CHAP_UNI:
      LoginOption = ISCSI_LOGIN_OPTION_CHAP_UNI;
      break;
    // Any CHAP type other than none or one-way is reported as mutual.
    default:
      LoginOption = ISCSI_LOGIN_OPTION_CHAP_BI;
      break;
  }
  WriteUnaligned16(&Node->LoginOption, LoginOption);
  CopyMem(&Node->Lun, Session->ConfigData.NvData.BootLun, sizeof(Node->Lun));
  WriteUnaligned16(&Node->TargetPortalGroupTag, Session->TargetPortalGroupTag);
  // Copies the characters only; the last byte of the zeroed node terminates the name.
  CopyMem(Node + 1, TargetName, NameSize - 1);
  *DevicePath = &Node->Header;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI IScsiExtScsiPassThruGetTargetLun(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This,
                                                   IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, OUT UINT8 **Target,
                                                   OUT UINT64 *Lun) {
  if (DevicePath == NULL || Target == NULL || *Target == NULL || Lun == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ISCSI_DRIVER_DATA *Private = IScsiDriverDataFromPassThru(This);
  UINTN Length = (UINTN)DevicePath->Length[0] | ((UINTN)DevicePath->Length[1] << 8);
  // A node with no byte after the fixed part is refused too, which keeps the subtraction for the
  // name length above zero.
  if (DevicePath->Type != MESSAGING_DEVICE_PATH || DevicePath->SubType != MSG_ISCSI_DP ||
      Length <= sizeof(ISCSI_DEVICE_PATH)) {
    return EFI_UNSUPPORTED;
  }
  // The target is written before the name is compared, so the caller's buffer changes even when
  // the result is EFI_UNSUPPORTED. The LUN is written only on a match.
  SetOnlyTarget(*Target);
  // The node's name runs to the node's end, terminated or not; it must
  // equal the configured name exactly, compared inside the node.
  CONST CHAR8 *NodeName = (CONST CHAR8 *)DevicePath + sizeof(ISCSI_DEVICE_PATH);
  // Stops at a NUL or at the node's end, so 21 name bytes holding 20 characters and a NUL measure
  // 20.
  UINTN NodeNameLength = AsciiStrnLenS(NodeName, Length - sizeof(ISCSI_DEVICE_PATH));
  CONST CHAR8 *TargetName = Private->Session.ConfigData.NvData.TargetName;
  UINTN TargetNameLength = AsciiStrnLenS(TargetName, ISCSI_NAME_MAX_SIZE);
  // Equal lengths are required first, so the comparison can't read beyond the node's name. Upper
  // and lower case count as different.
  if (NodeNameLength != TargetNameLength || CompareMem(NodeName, TargetName, TargetNameLength) != 0) {
    return EFI_UNSUPPORTED;
  }
  *Lun = BootLun(Private);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI IScsiExtScsiPassThruResetChannel(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI IScsiExtScsiPassThruResetTargetLun(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, IN UINT8 *Target,
                                                     IN UINT64 Lun) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI IScsiExtScsiPassThruGetNextTarget(IN EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This, IN OUT UINT8 **Target) {
  if (Target == NULL || *Target == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsStartTarget(*Target)) {
    (*Target)[0] = 0;
    return EFI_SUCCESS;
  }
  // Target 0 has no successor, while any other id was never handed out by this enumeration.
  return (*Target)[0] == 0 ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

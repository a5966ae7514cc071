// The system's one iSCSI initiator name, kept in the variable "I_NAME".
#include "IScsiDriver.h"

#include <Library/UefiRuntimeServicesTableLib.h>

#include "IScsiMisc.h"

namespace {

// Backs the UEFI initiator name protocol with one non-volatile variable, so both calls work on the
// same stored name. Setting checks and lower-cases the caller's buffer in place before writing it;
// getting hands back the stored bytes and leaves the size check to the variable service.
CHAR16 mInitiatorNameVariable[] = u"I_NAME";

}  // namespace

EFI_ISCSI_INITIATOR_NAME_PROTOCOL mIScsiInitiatorName = {IScsiInitiatorNameGet, IScsiInitiatorNameSet};

EFI_STATUS EFIAPI IScsiInitiatorNameGet(IN EFI_ISCSI_INITIATOR_NAME_PROTOCOL *This, IN OUT UINTN *BufferSize,
                                        OUT VOID *Buffer) {
  if (BufferSize == NULL || Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return gRT->GetVariable(mInitiatorNameVariable, &gEfiIScsiInitiatorNameProtocolGuid, NULL, BufferSize, Buffer);
}

EFI_STATUS EFIAPI IScsiInitiatorNameSet(IN EFI_ISCSI_INITIATOR_NAME_PROTOCOL *This, IN OUT UINTN *BufferSize,
                                        IN VOID *Buffer) {
  if (BufferSize == NULL || Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (*BufferSize > ISCSI_NAME_MAX_SIZE) {
    *BufferSize = ISCSI_NAME_MAX_SIZE;
    return EFI_INVALID_PARAMETER;
  }
  // BufferSize counts the terminator, so a 12-byte buffer holds an 11-byte name. Zero stays zero
  // instead of wrapping to a huge length, and IScsiNormalizeName then rejects it as too short.
  UINTN Length = *BufferSize == 0 ? 0 : *BufferSize - 1;
  if (EFI_ERROR(IScsiNormalizeName((CHAR8 *)Buffer, Length))) {
    return EFI_PROTOCOL_ERROR;
  }
  return gRT->SetVariable(mInitiatorNameVariable, &gEfiIScsiInitiatorNameProtocolGuid,
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, *BufferSize, Buffer);
}

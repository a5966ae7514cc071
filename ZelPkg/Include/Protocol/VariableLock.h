// The variable-lock protocol: asks the platform's variable service to
// refuse every later write of one variable.
#pragma once

#include <Uefi.h>

inline EFI_GUID gVariableLockProtocolGuid = {
    0xcd3d0a05, 0x9e24, 0x437c, {0xa8, 0x91, 0x1e, 0xe0, 0x53, 0xdb, 0x76, 0x38}};

struct VARIABLE_LOCK_PROTOCOL;

typedef EFI_STATUS(EFIAPI *VARIABLE_LOCK_PROTOCOL_REQUEST_TO_LOCK)(IN CONST VARIABLE_LOCK_PROTOCOL *This,
                                                                   IN CONST CHAR16 *VariableName,
                                                                   IN CONST EFI_GUID *VendorGuid);

struct VARIABLE_LOCK_PROTOCOL {
  VARIABLE_LOCK_PROTOCOL_REQUEST_TO_LOCK RequestToLock;
};

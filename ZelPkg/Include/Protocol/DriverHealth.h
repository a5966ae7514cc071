// Driver health protocol (UEFI specification, section 11.10): how a
// driver's controllers are doing, and their repair.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// Defines how a driver reports the health of what it manages and repairs it. A caller polls
// GetHealthStatus, acts on the status, for example by calling Repair when repair is required, and
// then asks again, since one step can lead to another.
inline EFI_GUID gEfiDriverHealthProtocolGuid = {
    0x2a534210, 0x9280, 0x41d8, {0xae, 0x79, 0xca, 0xda, 0x01, 0xa2, 0xb1, 0x27}};

enum EFI_DRIVER_HEALTH_STATUS : UINT32 {
  EfiDriverHealthStatusHealthy,
  EfiDriverHealthStatusRepairRequired,
  EfiDriverHealthStatusConfigurationRequired,
  EfiDriverHealthStatusFailed,
  EfiDriverHealthStatusReconnectRequired,
  EfiDriverHealthStatusRebootRequired
};

// A list of these ends with an entry whose HiiHandle is NULL.
struct EFI_DRIVER_HEALTH_HII_MESSAGE {
  EFI_HII_HANDLE HiiHandle;
  EFI_STRING_ID StringId;
  UINT64 MessageCode;
};

struct EFI_DRIVER_HEALTH_PROTOCOL;

// Progress is Value out of Limit, so 25 of 100 is a quarter done; a Limit of 0 means progress is
// unknown and must not be used as a divisor.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_REPAIR_NOTIFY)(IN UINTN Value, IN UINTN Limit);
// With both handles NULL the status covers the driver as a whole; a ChildHandle has meaning only
// together with its ControllerHandle.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_GET_HEALTH_STATUS)(
    IN EFI_DRIVER_HEALTH_PROTOCOL *This, IN EFI_HANDLE ControllerHandle OPTIONAL, IN EFI_HANDLE ChildHandle OPTIONAL,
    OUT EFI_DRIVER_HEALTH_STATUS *HealthStatus, OUT EFI_DRIVER_HEALTH_HII_MESSAGE **MessageList OPTIONAL,
    OUT EFI_HII_HANDLE *FormHiiHandle OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_REPAIR)(IN EFI_DRIVER_HEALTH_PROTOCOL *This,
                                                     IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE ChildHandle OPTIONAL,
                                                     IN EFI_DRIVER_HEALTH_REPAIR_NOTIFY RepairNotify OPTIONAL);

struct EFI_DRIVER_HEALTH_PROTOCOL {
  EFI_DRIVER_HEALTH_GET_HEALTH_STATUS GetHealthStatus;
  EFI_DRIVER_HEALTH_REPAIR Repair;
};

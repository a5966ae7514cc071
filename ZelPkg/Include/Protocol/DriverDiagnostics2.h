// Driver diagnostics protocol (UEFI): tests a driver runs on a controller.
#pragma once

#include <Uefi.h>

// Defines the function table by which a driver tests a controller or one of its children, and the
// test types that the older form shares. RunDiagnostics gives its verdict as the status and the
// details through ErrorType and Buffer, so a caller has to look at both.
inline EFI_GUID gEfiDriverDiagnostics2ProtocolGuid = {
    0x4d330321, 0x025f, 0x4aac, {0x90, 0xd8, 0x5e, 0xd9, 0x00, 0x17, 0x3b, 0x63}};

// The type is passed by value as a UINT32 and numbered from 0, so a new entry in the middle would
// change the meaning of those after it. Maximum (4) only bounds the range.
enum EFI_DRIVER_DIAGNOSTIC_TYPE : UINT32 {
  EfiDriverDiagnosticTypeStandard,
  EfiDriverDiagnosticTypeExtended,
  EfiDriverDiagnosticTypeManufacturing,
  EfiDriverDiagnosticTypeCancel,
  EfiDriverDiagnosticTypeMaximum
};

struct EFI_DRIVER_DIAGNOSTICS2_PROTOCOL;

// Buffer is a pool string the caller frees; BufferSize its size in bytes.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_DIAGNOSTICS2_RUN_DIAGNOSTICS)(IN EFI_DRIVER_DIAGNOSTICS2_PROTOCOL *This,
                                                                    IN EFI_HANDLE ControllerHandle,
                                                                    IN EFI_HANDLE ChildHandle OPTIONAL,
                                                                    IN EFI_DRIVER_DIAGNOSTIC_TYPE DiagnosticType,
                                                                    IN CHAR8 *Language, OUT EFI_GUID **ErrorType,
                                                                    OUT UINTN *BufferSize, OUT CHAR16 **Buffer);

struct EFI_DRIVER_DIAGNOSTICS2_PROTOCOL {
  EFI_DRIVER_DIAGNOSTICS2_RUN_DIAGNOSTICS RunDiagnostics;
  CHAR8 *SupportedLanguages;
};
static_assert(sizeof(EFI_DRIVER_DIAGNOSTICS2_PROTOCOL) == 2 * sizeof(VOID *),
              "EFI_DRIVER_DIAGNOSTICS2_PROTOCOL layout");

// Driver diagnostics protocol, older form: tests a driver runs on a
// controller, with ISO 639-2 language codes.
#pragma once

#include <Uefi.h>

#include <Protocol/DriverDiagnostics2.h>  // the diagnostic types both forms share

inline EFI_GUID gEfiDriverDiagnosticsProtocolGuid = {
    0x0784924f, 0xe296, 0x11d4, {0x9a, 0x49, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

struct EFI_DRIVER_DIAGNOSTICS_PROTOCOL;

// Buffer is a pool string the caller frees; BufferSize its size in bytes.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_DIAGNOSTICS_RUN_DIAGNOSTICS)(IN EFI_DRIVER_DIAGNOSTICS_PROTOCOL *This,
                                                                   IN EFI_HANDLE ControllerHandle,
                                                                   IN EFI_HANDLE ChildHandle OPTIONAL,
                                                                   IN EFI_DRIVER_DIAGNOSTIC_TYPE DiagnosticType,
                                                                   IN CHAR8 *Language, OUT EFI_GUID **ErrorType,
                                                                   OUT UINTN *BufferSize, OUT CHAR16 **Buffer);

struct EFI_DRIVER_DIAGNOSTICS_PROTOCOL {
  EFI_DRIVER_DIAGNOSTICS_RUN_DIAGNOSTICS RunDiagnostics;
  CHAR8 *SupportedLanguages;
};
static_assert(sizeof(EFI_DRIVER_DIAGNOSTICS_PROTOCOL) == 2 * sizeof(VOID *), "EFI_DRIVER_DIAGNOSTICS_PROTOCOL layout");

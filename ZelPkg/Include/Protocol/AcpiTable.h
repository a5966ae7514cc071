// ACPI table protocol (UEFI specification, section 20.2): adds and removes
// tables of the platform's RSDT/XSDT.
#pragma once

#include <Uefi.h>

// Declares the interface through which a driver hands an ACPI table to the firmware and can later
// take it back. InstallAcpiTable reports a key through TableKey and UninstallAcpiTable accepts
// only that key, so the caller must keep it while removal may still be wanted.
inline EFI_GUID gEfiAcpiTableProtocolGuid = {
    0xffe06bdd, 0x6107, 0x46a6, {0x7b, 0xb2, 0x5a, 0x9c, 0x7e, 0xc5, 0x27, 0x5c}};

struct EFI_ACPI_TABLE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_ACPI_TABLE_INSTALL_ACPI_TABLE)(IN EFI_ACPI_TABLE_PROTOCOL *This,
                                                              IN VOID *AcpiTableBuffer, IN UINTN AcpiTableBufferSize,
                                                              OUT UINTN *TableKey);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE)(IN EFI_ACPI_TABLE_PROTOCOL *This, IN UINTN TableKey);

struct EFI_ACPI_TABLE_PROTOCOL {
  EFI_ACPI_TABLE_INSTALL_ACPI_TABLE InstallAcpiTable;
  EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE UninstallAcpiTable;
};

// What the parts of the HII library share.
#pragma once

#include <Uefi.h>

// Exports the package list of Handle into a new pool buffer of *Size bytes.
EFI_STATUS HiiExportPackageList(IN EFI_HII_HANDLE Handle, OUT UINT8 **List, OUT UINTN *Size);

// The device tree handed to the operating system: the configuration table
// that holds it and the variable naming the preferred place to load it from.
#pragma once

#include <Uefi.h>

inline EFI_GUID gFdtTableGuid = {0xb1b621d5, 0xf19c, 0x41a5, {0x83, 0x0b, 0xd9, 0x15, 0x2c, 0x69, 0xaa, 0xe0}};
inline EFI_GUID gFdtVariableGuid = {0x25a4fd4a, 0x9703, 0x4ba9, {0xa1, 0x90, 0xb7, 0xc8, 0x4e, 0xfb, 0x3e, 0x57}};

// A UCS-2 text device path, terminated, in the vendor space above.
#define FDT_VARIABLE_NAME u"Fdt"
#define FDT_VARIABLE_ATTRIBUTES \
  (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

// The running image's handle and the system and boot-services tables, set
// by the library's constructor before any module code runs.
#pragma once

#include <Uefi.h>

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;

// The per-image lists and build values that the build generates for every
// image (AutoGen.cpp) and that the application and driver entry code calls.
#pragma once

#include <Uefi.h>

// Every library constructor of the image in library order, each result
// checked with ASSERT_EFI_ERROR.
VOID EFIAPI RunLibraryConstructors(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// Every library destructor in reverse library order, each result checked.
VOID EFIAPI RunLibraryDestructors(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// The module's entry point; returns its status.
EFI_STATUS EFIAPI RunModuleEntryPoints(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// The module's unload routine, or EFI_SUCCESS without a call when it has none.
EFI_STATUS EFIAPI RunModuleUnloadHandlers(IN EFI_HANDLE ImageHandle);

// Lowest system-table revision the module accepts; 0 accepts any.
extern CONST UINT32 RequiredUefiRevision;

// Number of unload routines the module declares; 0 means it cannot unload.
extern CONST UINT8 ModuleUnloadCount;

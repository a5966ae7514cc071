// The deferred-procedure-call service: procedures queued at a task priority
// level and run, highest level first and in queue order within a level, when
// someone dispatches at or below that level.
#pragma once

#include <Uefi.h>
#include <Protocol/Dpc.h>

// Installs the DPC protocol on a new handle unless the firmware has one:
// EFI_ALREADY_STARTED then, else the status of the installation.
EFI_STATUS EFIAPI DpcServiceInstall(VOID);

// The instance DpcServiceInstall installs.
extern EFI_DPC_PROTOCOL gZelDpcService;

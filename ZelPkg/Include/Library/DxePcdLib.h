// Dynamic configuration values read through the PCD protocol of the
// driver that serves them. The protocol is located once, at the first read;
// without it the image stops in an assertion (there is no fallback value).
#pragma once

#include <Uefi.h>
#include <Protocol/Pcd.h>

PCD_PROTOCOL *EFIAPI PcdLibGetProtocol(VOID);
BOOLEAN EFIAPI PcdLibGetBool(IN UINTN TokenNumber);
VOID *EFIAPI PcdLibGetPtr(IN UINTN TokenNumber);
UINTN EFIAPI PcdLibGetSize(IN UINTN TokenNumber);

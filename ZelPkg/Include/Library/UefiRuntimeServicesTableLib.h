// The runtime-services table, set by the library's constructor.
#pragma once

#include <Uefi.h>

extern EFI_RUNTIME_SERVICES *gRT;

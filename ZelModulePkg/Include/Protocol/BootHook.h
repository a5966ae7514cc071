// The platform's boot hook: an optional protocol whose first member the
// front page calls before it builds its page and the boot path calls after
// a booted image returns (with the protocol, a NULL pointer and four zeros).
// What the hook does is the platform's business.
#pragma once

#include <Uefi.h>

inline EFI_GUID gBootHookProtocolGuid = {0x5c80bedc, 0xba0b, 0x4faa, {0x88, 0x10, 0x32, 0x50, 0x14, 0x91, 0xe5, 0xb8}};

struct BOOT_HOOK_PROTOCOL;

typedef EFI_STATUS(EFIAPI *BOOT_HOOK_PROTOCOL_NOTIFY)(IN BOOT_HOOK_PROTOCOL *This, IN VOID *Context, IN UINTN Arg1,
                                                      IN UINTN Arg2, IN UINTN Arg3, IN UINTN Arg4);

struct BOOT_HOOK_PROTOCOL {
  BOOT_HOOK_PROTOCOL_NOTIFY Notify;
};

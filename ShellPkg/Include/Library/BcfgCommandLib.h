// The boot-option editor command bcfg. Its library has no constructor of its
// own: the command libraries whose profiles include it ask it to register
// the command, and the first request decides the profile.
#pragma once

#include <Uefi.h>

// Adds the command's string package and registers "bcfg" under
// ProfileName; a later call, once registered, does nothing.
EFI_STATUS EFIAPI BcfgRegisterCommand(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable,
                                      IN CONST CHAR16 *ProfileName);
// Removes the string package if one was added; safe to call twice.
EFI_STATUS EFIAPI BcfgUnregisterCommand(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

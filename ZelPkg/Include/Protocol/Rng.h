// Random number generator protocol (UEFI specification, section 37.5).
#pragma once

#include <Uefi.h>

// Lets a caller list the algorithms a random number source supports through GetInfo, then fill a
// buffer through GetRNG with a chosen one or, given NULL, the driver's default.
inline EFI_GUID gEfiRngProtocolGuid = {0x3152bca5, 0xeade, 0x433d, {0x86, 0x2e, 0xc0, 0x1c, 0xdc, 0x29, 0x1f, 0x44}};

typedef EFI_GUID EFI_RNG_ALGORITHM;

// Raw entropy straight from the source, without conditioning.
inline EFI_GUID gEfiRngAlgorithmRaw = {0xe43176d7, 0xb6e8, 0x4827, {0xb7, 0x84, 0x7f, 0xfd, 0xc4, 0xb6, 0x85, 0x61}};

struct EFI_RNG_PROTOCOL;

// RNGAlgorithmListSize counts bytes, not entries: two 16-byte GUIDs need 32.
typedef EFI_STATUS(EFIAPI *EFI_RNG_GET_INFO)(IN EFI_RNG_PROTOCOL *This, IN OUT UINTN *RNGAlgorithmListSize,
                                             OUT EFI_RNG_ALGORITHM *RNGAlgorithmList);
typedef EFI_STATUS(EFIAPI *EFI_RNG_GET_RNG)(IN EFI_RNG_PROTOCOL *This, IN EFI_RNG_ALGORITHM *RNGAlgorithm OPTIONAL,
                                            IN UINTN RNGValueLength, OUT UINT8 *RNGValue);

struct EFI_RNG_PROTOCOL {
  EFI_RNG_GET_INFO GetInfo;
  EFI_RNG_GET_RNG GetRNG;
};

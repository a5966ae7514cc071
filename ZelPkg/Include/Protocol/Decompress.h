// Decompress protocol (UEFI specification, compression chapter): the
// platform's decoder of the UEFI compressed format.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiDecompressProtocolGuid = {
    0xd8117cfe, 0x94a6, 0x11d4, {0x9a, 0x3a, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

struct EFI_DECOMPRESS_PROTOCOL;

// The sizes of the decoded data and of the scratch buffer Decompress needs.
typedef EFI_STATUS(EFIAPI *EFI_DECOMPRESS_GET_INFO)(IN EFI_DECOMPRESS_PROTOCOL *This, IN VOID *Source,
                                                    IN UINT32 SourceSize, OUT UINT32 *DestinationSize,
                                                    OUT UINT32 *ScratchSize);

typedef EFI_STATUS(EFIAPI *EFI_DECOMPRESS_DECOMPRESS)(IN EFI_DECOMPRESS_PROTOCOL *This, IN VOID *Source,
                                                      IN UINT32 SourceSize, IN OUT VOID *Destination,
                                                      IN UINT32 DestinationSize, IN OUT VOID *Scratch,
                                                      IN UINT32 ScratchSize);

struct EFI_DECOMPRESS_PROTOCOL {
  EFI_DECOMPRESS_GET_INFO GetInfo;
  EFI_DECOMPRESS_DECOMPRESS Decompress;
};

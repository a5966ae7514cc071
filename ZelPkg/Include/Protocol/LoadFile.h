// Load file protocol (UEFI): a device that hands out a file named by the
// rest of a device path, such as a network boot server's.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>

inline EFI_GUID gEfiLoadFileProtocolGuid = {
    0x56ec3091, 0x954c, 0x11d2, {0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

struct EFI_LOAD_FILE_PROTOCOL;

// A NULL Buffer (or one too small) asks for the size in *BufferSize.
typedef EFI_STATUS(EFIAPI *EFI_LOAD_FILE)(IN EFI_LOAD_FILE_PROTOCOL *This, IN EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                          IN BOOLEAN BootPolicy, IN OUT UINTN *BufferSize, IN VOID *Buffer OPTIONAL);

struct EFI_LOAD_FILE_PROTOCOL {
  EFI_LOAD_FILE LoadFile;
};

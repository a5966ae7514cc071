// Load file protocol (UEFI specification, section 13.1): a device that
// delivers a file itself, such as a network boot. The load-file-2 protocol
// has the same shape and serves files that are no boot option's.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>

inline EFI_GUID gEfiLoadFileProtocolGuid = {
    0x56ec3091, 0x954c, 0x11d2, {0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
inline EFI_GUID gEfiLoadFile2ProtocolGuid = {
    0x4006c0c1, 0xfcb3, 0x403e, {0x99, 0x6d, 0x4a, 0x6c, 0x87, 0x24, 0xe0, 0x6d}};

struct EFI_LOAD_FILE_PROTOCOL;
using EFI_LOAD_FILE2_PROTOCOL = EFI_LOAD_FILE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_LOAD_FILE)(IN EFI_LOAD_FILE_PROTOCOL *This, IN EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                          IN BOOLEAN BootPolicy, IN OUT UINTN *BufferSize, IN VOID *Buffer OPTIONAL);

struct EFI_LOAD_FILE_PROTOCOL {
  EFI_LOAD_FILE LoadFile;
};

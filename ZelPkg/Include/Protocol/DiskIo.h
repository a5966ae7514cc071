// Disk I/O protocol: byte-addressed access to a block device (UEFI
// specification, section 13.7).
#pragma once

#include <Uefi.h>

// Lets a caller read or write a run of bytes at any byte offset of a medium, without itself
// rounding to whole blocks.
inline EFI_GUID gEfiDiskIoProtocolGuid = {0xce345171, 0xba0b, 0x11d2, {0x8e, 0x4f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

struct EFI_DISK_IO_PROTOCOL;

#define EFI_DISK_IO_PROTOCOL_REVISION 0x00010000

// MediaId must be that of the medium now present, so that a request meant for a removed disk
// fails.
typedef EFI_STATUS(EFIAPI *EFI_DISK_READ)(IN EFI_DISK_IO_PROTOCOL *This, IN UINT32 MediaId, IN UINT64 Offset,
                                          IN UINTN BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_DISK_WRITE)(IN EFI_DISK_IO_PROTOCOL *This, IN UINT32 MediaId, IN UINT64 Offset,
                                           IN UINTN BufferSize, IN VOID *Buffer);

struct EFI_DISK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_DISK_READ ReadDisk;
  EFI_DISK_WRITE WriteDisk;
};
// Revision takes 8 bytes whatever the pointer size, which puts WriteDisk at 16 on a 64-bit
// platform.
static_assert(OFFSET_OF(EFI_DISK_IO_PROTOCOL, WriteDisk) == 8 + sizeof(VOID *), "EFI_DISK_IO_PROTOCOL layout");

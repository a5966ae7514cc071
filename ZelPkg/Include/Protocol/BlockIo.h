// Block I/O protocol (UEFI specification, section 13.9).
#pragma once

#include <Uefi.h>

// Declares the interface to a device that is read and written in whole blocks. A caller takes the
// block size, alignment and last block from Media, then passes the current MediaId with each
// ReadBlocks or WriteBlocks, so that a request meant for an exchanged medium can be refused. Lba
// counts blocks while BufferSize counts bytes.
inline EFI_GUID gEfiBlockIoProtocolGuid = {
    0x964e5b21, 0x6459, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

struct EFI_BLOCK_IO_PROTOCOL;

#define EFI_BLOCK_IO_PROTOCOL_REVISION 0x00010000
#define EFI_BLOCK_IO_PROTOCOL_REVISION2 0x00020001
// This is 0x0002001F, above the two values before it, so a test such as Revision >=
// EFI_BLOCK_IO_PROTOCOL_REVISION2 also accepts revision 3.
#define EFI_BLOCK_IO_PROTOCOL_REVISION3 ((2 << 16) | (31))

// LowestAlignedLba and LogicalBlocksPerPhysicalBlock exist from revision 2,
// OptimalTransferLengthGranularity from revision 3.
struct EFI_BLOCK_IO_MEDIA {
  UINT32 MediaId;
  BOOLEAN RemovableMedia;
  BOOLEAN MediaPresent;
  BOOLEAN LogicalPartition;
  BOOLEAN ReadOnly;
  BOOLEAN WriteCaching;
  UINT32 BlockSize;
  // Buffer alignment in bytes; 0 and 1 both mean that any address will do.
  UINT32 IoAlign;
  // The address of the last block, not a count: with 512-byte blocks and LastBlock 2047 the medium
  // holds 2048 * 512 = 1048576 bytes.
  EFI_LBA LastBlock;
  EFI_LBA LowestAlignedLba;
  UINT32 LogicalBlocksPerPhysicalBlock;
  UINT32 OptimalTransferLengthGranularity;
};
static_assert(OFFSET_OF(EFI_BLOCK_IO_MEDIA, RemovableMedia) == 4, "EFI_BLOCK_IO_MEDIA layout");
// The five BOOLEANs fill bytes 4 to 8, and three bytes of padding bring BlockSize to 12.
static_assert(OFFSET_OF(EFI_BLOCK_IO_MEDIA, WriteCaching) == 8, "EFI_BLOCK_IO_MEDIA layout");
static_assert(OFFSET_OF(EFI_BLOCK_IO_MEDIA, BlockSize) == 12, "EFI_BLOCK_IO_MEDIA layout");
static_assert(OFFSET_OF(EFI_BLOCK_IO_MEDIA, IoAlign) == 16, "EFI_BLOCK_IO_MEDIA layout");
// IoAlign ends at 20; four bytes of padding align the 64-bit LastBlock.
static_assert(OFFSET_OF(EFI_BLOCK_IO_MEDIA, LastBlock) == 24, "EFI_BLOCK_IO_MEDIA layout");
static_assert(OFFSET_OF(EFI_BLOCK_IO_MEDIA, LowestAlignedLba) == 32, "EFI_BLOCK_IO_MEDIA layout");
static_assert(OFFSET_OF(EFI_BLOCK_IO_MEDIA, LogicalBlocksPerPhysicalBlock) == 40, "EFI_BLOCK_IO_MEDIA layout");
static_assert(OFFSET_OF(EFI_BLOCK_IO_MEDIA, OptimalTransferLengthGranularity) == 44, "EFI_BLOCK_IO_MEDIA layout");
static_assert(sizeof(EFI_BLOCK_IO_MEDIA) == 48, "EFI_BLOCK_IO_MEDIA layout");

typedef EFI_STATUS(EFIAPI *EFI_BLOCK_RESET)(IN EFI_BLOCK_IO_PROTOCOL *This, IN BOOLEAN ExtendedVerification);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_READ)(IN EFI_BLOCK_IO_PROTOCOL *This, IN UINT32 MediaId, IN EFI_LBA Lba,
                                           IN UINTN BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_WRITE)(IN EFI_BLOCK_IO_PROTOCOL *This, IN UINT32 MediaId, IN EFI_LBA Lba,
                                            IN UINTN BufferSize, IN VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_BLOCK_FLUSH)(IN EFI_BLOCK_IO_PROTOCOL *This);

struct EFI_BLOCK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_BLOCK_IO_MEDIA *Media;
  EFI_BLOCK_RESET Reset;
  EFI_BLOCK_READ ReadBlocks;
  EFI_BLOCK_WRITE WriteBlocks;
  EFI_BLOCK_FLUSH FlushBlocks;
};
static_assert(OFFSET_OF(EFI_BLOCK_IO_PROTOCOL, Media) == 8, "EFI_BLOCK_IO_PROTOCOL layout");
// Media and three function pointers lie between Revision and this slot, which gives offset 40 with
// 8-byte pointers.
static_assert(OFFSET_OF(EFI_BLOCK_IO_PROTOCOL, FlushBlocks) == 8 + 4 * sizeof(VOID *), "EFI_BLOCK_IO_PROTOCOL layout");

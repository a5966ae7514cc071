// Block I/O of one partition: the parent disk's blocks from Start on,
// Size of them, and not one more.
#pragma once

#include <Uefi.h>

#include <Protocol/BlockIo.h>

namespace Host::Partition {

// Shifts a partition's own block numbers, which start at 0, onto the parent's: with Start 2048,
// block 5 here is parent block 2053. Callers enter through the struct from Protocol(), and the
// static functions get back to the object with From. The parent is borrowed and must stay valid
// while this is in use.
class PartitionBlockIo {
 public:
  PartitionBlockIo(EFI_BLOCK_IO_PROTOCOL *Parent, UINT64 Start, UINT64 Size);
  PartitionBlockIo(const PartitionBlockIo &) = delete;
  PartitionBlockIo &operator=(const PartitionBlockIo &) = delete;

  EFI_BLOCK_IO_PROTOCOL *Protocol() { return &Interface_.Protocol; }

 private:
  static PartitionBlockIo &From(EFI_BLOCK_IO_PROTOCOL *This);
  static EFI_STATUS EFIAPI Reset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI ReadBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                      VOID *Buffer);
  static EFI_STATUS EFIAPI WriteBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                       VOID *Buffer);
  static EFI_STATUS EFIAPI FlushBlocks(EFI_BLOCK_IO_PROTOCOL *This);

  struct Interface {
    // Must stay first: a pointer to it is then also a pointer to the Interface, which leads to
    // Self.
    EFI_BLOCK_IO_PROTOCOL Protocol;
    PartitionBlockIo *Self;
  };
  Interface Interface_;
  EFI_BLOCK_IO_MEDIA Media_{};
  EFI_BLOCK_IO_PROTOCOL *Parent_;
  UINT64 Start_;
};

}  // namespace Host::Partition

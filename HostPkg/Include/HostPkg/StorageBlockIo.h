// Block I/O over a raw image file, and the block view of a folder volume.
#pragma once

#include <Uefi.h>

#include <Protocol/BlockIo.h>

#include <memory>
#include <optional>
#include <string>

namespace Host::Storage {

// The checks every block transfer passes before it touches the medium:
// media id, buffer, whole blocks, the range within Media (written so that no
// sum can wrap around) and the buffer alignment.
EFI_STATUS CheckBlockIoRequest(const EFI_BLOCK_IO_MEDIA &Media, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                               const VOID *Buffer);

class BlockDevice {
 public:
  static constexpr UINT32 kBlockSize = 512;
  // The other sector size an image may have (an advanced-format disk).
  static constexpr UINT32 kLargeBlockSize = 4096;
  // Buffers must be 4-byte aligned, as for a SATA controller's DMA.
  static constexpr UINT32 kIoAlign = 4;

  // A raw image file of BlockSize-byte blocks (kBlockSize or
  // kLargeBlockSize); read-only when the file cannot be written (by its
  // mode or by the host). A partial block at the end is not addressable.
  // Throws std::runtime_error for the operator when the file is unusable.
  static std::unique_ptr<BlockDevice> OpenImage(const std::string &File, UINT32 MediaId, UINT32 BlockSize = kBlockSize);
  // A removable drive with no medium in it: every transfer is
  // EFI_NO_MEDIA.
  static std::unique_ptr<BlockDevice> EmptyDrive(UINT32 MediaId);
  // A folder volume's partition of Blocks blocks. A folder has no raw
  // blocks behind it, so its reads and writes fail with EFI_DEVICE_ERROR
  // once the request itself is valid.
  static std::unique_ptr<BlockDevice> FolderPartition(UINT64 Blocks, bool ReadOnly, UINT32 MediaId);
  ~BlockDevice();
  BlockDevice(const BlockDevice &) = delete;
  BlockDevice &operator=(const BlockDevice &) = delete;

  // A fault for tests: the one write request that would take the blocks
  // written past Blocks fails with EFI_DEVICE_ERROR and writes nothing;
  // writes before and after it go through, as around a bad sector.
  void FailWritesAfter(UINT64 Blocks) { FailAfter_ = Blocks; }
  // A fault for tests: another medium is put in, so requests made with the
  // old MediaId fail with EFI_MEDIA_CHANGED.
  void ChangeMedium() { Media_.MediaId++; }
  // A medium that can be taken out, as a USB stick's or an optical disc's.
  void MarkRemovable() { Media_.RemovableMedia = TRUE; }

  EFI_BLOCK_IO_PROTOCOL *Protocol() { return &Interface_.Protocol; }
  const EFI_BLOCK_IO_MEDIA &Media() const { return Media_; }

 private:
  BlockDevice(int Fd, UINT64 Blocks, bool ReadOnly, bool LogicalPartition, UINT32 MediaId,
              UINT32 BlockSize = kBlockSize);
  static BlockDevice &From(EFI_BLOCK_IO_PROTOCOL *This);
  static EFI_STATUS EFIAPI Reset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI ReadBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                      VOID *Buffer);
  static EFI_STATUS EFIAPI WriteBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                       VOID *Buffer);
  static EFI_STATUS EFIAPI FlushBlocks(EFI_BLOCK_IO_PROTOCOL *This);
  EFI_STATUS Transfer(bool Write, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer);

  struct Interface {
    EFI_BLOCK_IO_PROTOCOL Protocol;
    BlockDevice *Self;
  };
  Interface Interface_;
  EFI_BLOCK_IO_MEDIA Media_{};
  int Fd_;  // -1 for a folder's partition
  UINT64 Written_ = 0;
  std::optional<UINT64> FailAfter_;
};

}  // namespace Host::Storage

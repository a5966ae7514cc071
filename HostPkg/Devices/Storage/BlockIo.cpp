// Block I/O devices: raw image files and folder volumes' partitions.
#include <HostPkg/StorageBlockIo.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Host::Storage {

// Serves firmware block I/O requests from a host image file, and also builds devices without a
// file: an empty removable drive and a folder's partition. The three factories fill the media
// description through one private constructor, and the static protocol members find their device
// again through the Self pointer. A read or write is first checked against that description, then
// Transfer moves the bytes at the matching file offset. A device without a descriptor answers the
// checks like the others, but a transfer that passes them fails. The device owns its descriptor
// and closes it when destroyed.
std::unique_ptr<BlockDevice> BlockDevice::OpenImage(const std::string &File, UINT32 MediaId, UINT32 BlockSize) {
  // Throws every time, so the code after a Fail call can rely on the failed condition being false.
  auto Fail = [&](const std::string &Why) { throw std::runtime_error("disk image '" + File + "': " + Why); };
  if (BlockSize != kBlockSize && BlockSize != kLargeBlockSize) {
    Fail("blocks are 512 or 4096 bytes");
  }
  struct stat Info {};
  if (stat(File.c_str(), &Info) != 0) {
    Fail(std::strerror(errno));
  }
  if (!S_ISREG(Info.st_mode)) {
    Fail("not a regular file");
  }
  // The mode decides even for a user the host lets write anything.
  bool ReadOnly = (Info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  // An image without any write permission bit is not tried for writing. If opening for writing
  // fails, the image is tried again read-only, and the media then reports itself as such.
  int Fd = ReadOnly ? -1 : open(File.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    ReadOnly = true;
    Fd = open(File.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (Fd < 0) {
    Fail(std::strerror(errno));
  }
  // A trailing partial block is left out: 1000 bytes in 512-byte blocks make one block, and the
  // last 488 bytes cannot be reached.
  UINT64 Blocks = static_cast<UINT64>(Info.st_size) / BlockSize;
  if (Blocks == 0) {
    // No BlockDevice owns the descriptor yet, so it must be closed before Fail throws.
    close(Fd);
    Fail("holds no whole block of " + std::to_string(BlockSize) + " bytes");
  }
  return std::unique_ptr<BlockDevice>(new BlockDevice(Fd, Blocks, ReadOnly, false, MediaId, BlockSize));
}

// The count of one block keeps Blocks - 1 from wrapping below zero in the constructor. With
// MediaPresent false, reads and writes end in EFI_NO_MEDIA.
std::unique_ptr<BlockDevice> BlockDevice::EmptyDrive(UINT32 MediaId) {
  auto Drive = std::unique_ptr<BlockDevice>(new BlockDevice(-1, 1, true, false, MediaId));
  Drive->Media_.RemovableMedia = TRUE;
  Drive->Media_.MediaPresent = FALSE;
  Drive->Media_.LastBlock = 0;
  return Drive;
}

// Has no descriptor: in-range reads, and writes if it is writable, pass the checks and then get
// EFI_DEVICE_ERROR from Transfer.
std::unique_ptr<BlockDevice> BlockDevice::FolderPartition(UINT64 Blocks, bool ReadOnly, UINT32 MediaId) {
  return std::unique_ptr<BlockDevice>(new BlockDevice(-1, Blocks, ReadOnly, true, MediaId));
}

// Takes over Fd, where a negative value means no file. Blocks must be at least 1, since LastBlock
// is the number of the last block and not the count.
BlockDevice::BlockDevice(int Fd, UINT64 Blocks, bool ReadOnly, bool LogicalPartition, UINT32 MediaId, UINT32 BlockSize)
    : Fd_(Fd) {
  Media_.MediaId = MediaId;
  Media_.RemovableMedia = FALSE;
  Media_.MediaPresent = TRUE;
  Media_.LogicalPartition = LogicalPartition ? TRUE : FALSE;
  Media_.ReadOnly = ReadOnly ? TRUE : FALSE;
  Media_.WriteCaching = FALSE;
  Media_.BlockSize = BlockSize;
  Media_.IoAlign = kIoAlign;
  Media_.LastBlock = Blocks - 1;
  Media_.LowestAlignedLba = 0;
  Media_.LogicalBlocksPerPhysicalBlock = 1;
  Media_.OptimalTransferLengthGranularity = 0;
  Interface_.Protocol = {EFI_BLOCK_IO_PROTOCOL_REVISION3, &Media_, Reset, ReadBlocks, WriteBlocks, FlushBlocks};
  Interface_.Self = this;
}

BlockDevice::~BlockDevice() {
  if (Fd_ >= 0) {
    close(Fd_);
  }
}

// Needs a non-null This that points at the first member of Interface, so the callers check for
// null first.
BlockDevice &BlockDevice::From(EFI_BLOCK_IO_PROTOCOL *This) {
  return *reinterpret_cast<Interface *>(This)->Self;
}

EFI_STATUS EFIAPI BlockDevice::Reset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  return This == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

// The order decides which error a caller sees when several apply: missing media comes before a
// stale media id, and both before faults in the buffer or range. A null Buffer is refused even for
// zero bytes.
EFI_STATUS CheckBlockIoRequest(const EFI_BLOCK_IO_MEDIA &Media, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                               const VOID *Buffer) {
  if (!Media.MediaPresent) {
    return EFI_NO_MEDIA;
  }
  if (MediaId != Media.MediaId) {
    return EFI_MEDIA_CHANGED;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (BufferSize % Media.BlockSize != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINT64 Blocks = BufferSize / Media.BlockSize;
  // Written with subtractions so that a huge Lba cannot overflow a sum. With LastBlock 99 and Lba
  // 98, two blocks pass (1 > 1 is false) and three are refused (2 > 1).
  if (Lba > Media.LastBlock || (Blocks != 0 && Blocks - 1 > Media.LastBlock - Lba)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Media.IoAlign > 1 && reinterpret_cast<uintptr_t>(Buffer) % Media.IoAlign != 0) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// Expects a range that CheckBlockIoRequest has accepted. It loops because the host may move fewer
// bytes than asked; on an error, part of the request may already have been transferred.
EFI_STATUS BlockDevice::Transfer(bool Write, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer) {
  if (Fd_ < 0) {
    return EFI_DEVICE_ERROR;
  }
  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  UINTN Done = 0;
  while (Done < BufferSize) {
    off_t Offset = static_cast<off_t>(Lba * Media_.BlockSize + Done);
    ssize_t Count = Write ? pwrite(Fd_, Bytes + Done, BufferSize - Done, Offset)
                          : pread(Fd_, Bytes + Done, BufferSize - Done, Offset);
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    // The image shrank under us, or the host failed the transfer.
    if (Count <= 0) {
      return EFI_DEVICE_ERROR;
    }
    Done += static_cast<UINTN>(Count);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockDevice::ReadBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                          VOID *Buffer) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BlockDevice &Device = From(This);
  EFI_STATUS Status = CheckBlockIoRequest(Device.Media_, MediaId, Lba, BufferSize, Buffer);
  if (EFI_ERROR(Status) || BufferSize == 0) {
    return Status;
  }
  return Device.Transfer(false, Lba, BufferSize, Buffer);
}

EFI_STATUS EFIAPI BlockDevice::WriteBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                           VOID *Buffer) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BlockDevice &Device = From(This);
  // Write protection is reported ahead of buffer and range errors, but only for the media now
  // present, so absent or changed media still get their own status.
  if (Device.Media_.MediaPresent && MediaId == Device.Media_.MediaId && Device.Media_.ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  EFI_STATUS Status = CheckBlockIoRequest(Device.Media_, MediaId, Lba, BufferSize, Buffer);
  if (EFI_ERROR(Status) || BufferSize == 0) {
    return Status;
  }
  const UINT64 Blocks = BufferSize / Device.Media_.BlockSize;
  // A planned failure that happens once. With FailAfter_ at 10 and 8 blocks written, a 4-block
  // write makes 12, fails without touching the image and clears the limit, so the next write goes
  // through.
  if (Device.FailAfter_ && Device.Written_ + Blocks > *Device.FailAfter_) {
    Device.FailAfter_.reset();
    return EFI_DEVICE_ERROR;
  }
  Device.Written_ += Blocks;
  return Device.Transfer(true, Lba, BufferSize, Buffer);
}

EFI_STATUS EFIAPI BlockDevice::FlushBlocks(EFI_BLOCK_IO_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BlockDevice &Device = From(This);
  // Waits until the host has stored the written data. Read-only and file-less devices have nothing
  // to store and succeed.
  if (Device.Fd_ >= 0 && !Device.Media_.ReadOnly && fdatasync(Device.Fd_) != 0) {
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

}  // namespace Host::Storage

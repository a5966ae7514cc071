// A partition's block I/O: requests are checked against the partition,
// then passed to the disk shifted by the partition's start.
#include <HostPkg/PartitionBlockIo.h>
#include <HostPkg/StorageBlockIo.h>

namespace Host::Partition {

// Presents a run of a parent disk's blocks as a block device of its own. The constructor copies
// the parent's media description, fits it to the run and fills a protocol table whose static
// functions find their object again through From. Reads and writes are checked against the
// partition's media before they go to the parent, while reset and flush act on the whole disk. The
// object must stay at one address, as the table points to its members.
PartitionBlockIo::PartitionBlockIo(EFI_BLOCK_IO_PROTOCOL *Parent, UINT64 Start, UINT64 Size)
    : Parent_(Parent), Start_(Start) {
  Media_ = *Parent->Media;
  Media_.LogicalPartition = TRUE;
  // LastBlock is inclusive: a size of 100 gives 99. Size must be at least 1, since 0 would wrap
  // around.
  Media_.LastBlock = Size - 1;
  Media_.LowestAlignedLba = 0;
  Interface_.Protocol = {Parent->Revision, &Media_, Reset, ReadBlocks, WriteBlocks, FlushBlocks};
  Interface_.Self = this;
}

PartitionBlockIo &PartitionBlockIo::From(EFI_BLOCK_IO_PROTOCOL *This) {
  // The cast holds only while Protocol is the first member of Interface.
  return *reinterpret_cast<Interface *>(This)->Self;
}

EFI_STATUS EFIAPI PartitionBlockIo::Reset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_BLOCK_IO_PROTOCOL *Parent = From(This).Parent_;
  return Parent->Reset(Parent, ExtendedVerification);
}

EFI_STATUS EFIAPI PartitionBlockIo::ReadBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                                               UINTN BufferSize, VOID *Buffer) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PartitionBlockIo &Self = From(This);
  EFI_STATUS Status = Storage::CheckBlockIoRequest(Self.Media_, MediaId, Lba, BufferSize, Buffer);
  if (EFI_ERROR(Status) || BufferSize == 0) {
    return Status;
  }
  // With Start_ at 2048, block 5 of the partition is block 2053 of the disk.
  return Self.Parent_->ReadBlocks(Self.Parent_, MediaId, Self.Start_ + Lba, BufferSize, Buffer);
}

EFI_STATUS EFIAPI PartitionBlockIo::WriteBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                                                UINTN BufferSize, VOID *Buffer) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PartitionBlockIo &Self = From(This);
  // Write protection is reported only for the current media; a different MediaId goes on to the
  // general check.
  if (MediaId == Self.Media_.MediaId && Self.Media_.ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  EFI_STATUS Status = Storage::CheckBlockIoRequest(Self.Media_, MediaId, Lba, BufferSize, Buffer);
  if (EFI_ERROR(Status) || BufferSize == 0) {
    return Status;
  }
  return Self.Parent_->WriteBlocks(Self.Parent_, MediaId, Self.Start_ + Lba, BufferSize, Buffer);
}

EFI_STATUS EFIAPI PartitionBlockIo::FlushBlocks(EFI_BLOCK_IO_PROTOCOL *This) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_BLOCK_IO_PROTOCOL *Parent = From(This).Parent_;
  return Parent->FlushBlocks(Parent);
}

}  // namespace Host::Partition

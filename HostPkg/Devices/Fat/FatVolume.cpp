// Mounting a FAT volume, its bytes, its allocation table and the free count.
#include <HostPkg/FatVolume.h>

#include <algorithm>
#include <cstring>

namespace Host::Fat {

namespace {

// Zero needs its own test because it would pass the bit test too. 512 & 511 is 0 and passes, while
// 768 & 767 leaves 512 and fails.
bool PowerOfTwo(UINT32 Value) {
  return Value != 0 && (Value & (Value - 1)) == 0;
}

}  // namespace

Volume::Volume(Device Medium) : Medium_(std::move(Medium)) {
  Interface_.Protocol = {EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION, OpenVolume};
  Interface_.Self = this;
}

Volume::~Volume() {
  CloseAll();
}

// Deleting a file has to take it out of Open_, as the loop takes the first entry again until the
// set is empty. The files go before Sync so that whatever they change while closing is still
// written. The status of Sync is dropped, since the destructor has nobody to report it to.
void Volume::CloseAll() {
  while (!Open_.empty()) {
    delete *Open_.begin();
  }
  Sync();
}

// Out is assigned only after a successful mount, so on failure the caller's pointer keeps what it
// held and the half-built volume is destroyed here.
EFI_STATUS Volume::Create(Device Medium, std::unique_ptr<Volume> &Out) {
  if (Medium.BlockSize == 0 || Medium.Blocks == 0 || !Medium.Read) {
    return EFI_INVALID_PARAMETER;
  }
  std::unique_ptr<Volume> Made(new Volume(std::move(Medium)));
  EFI_STATUS Status = Made->Mount();
  if (!EFI_ERROR(Status)) {
    Out = std::move(Made);
  }
  return Status;
}

EFI_STATUS Volume::Mount() {
  UINT8 Sector[512];
  // The range also guarantees that the 512 bytes read next lie within the medium's first block.
  if (Medium_.BlockSize > 4096 || !PowerOfTwo(Medium_.BlockSize) || Medium_.BlockSize < 512) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = ReadBytes(0, Sector, sizeof(Sector));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BootSector Boot;
  std::memcpy(&Boot, Sector, sizeof(Boot));
  // Only a jump and a sane geometry make a FAT boot sector; anything else
  // is some other medium, not a broken FAT one.
  bool Jump = Boot.Jump[0] == 0xE9 || (Boot.Jump[0] == 0xEB && Boot.Jump[2] == 0x90);
  if (!Jump || Sector[510] != 0x55 || Sector[511] != 0xAA || !PowerOfTwo(Boot.BytesPerSector) ||
      Boot.BytesPerSector < 512 || Boot.BytesPerSector > 4096 || !PowerOfTwo(Boot.SectorsPerCluster) ||
      Boot.NumberOfFats == 0 || Boot.ReservedSectors == 0 || (Boot.Media < 0xF8 && Boot.Media != 0xF0)) {
    return EFI_UNSUPPORTED;
  }
  // A FAT sector must cover whole blocks. A 4096-byte sector on 512-byte blocks passes, but a
  // 512-byte sector on 4096-byte blocks is refused.
  if (Boot.BytesPerSector % Medium_.BlockSize != 0) {
    return EFI_UNSUPPORTED;
  }
  SectorSize_ = Boot.BytesPerSector;
  ClusterSize_ = SectorSize_ * Boot.SectorsPerCluster;
  // Bounds the buffer ZeroCluster allocates. With 4096-byte sectors, 64 sectors per cluster give
  // exactly 256 KiB and pass, while 128 are refused.
  if (ClusterSize_ > 256 * 1024) {
    return EFI_VOLUME_CORRUPTED;
  }
  BootSector32 Tail32;
  BootSector16 Tail16;
  std::memcpy(&Tail32, Sector + sizeof(BootSector), sizeof(Tail32));
  std::memcpy(&Tail16, Sector + sizeof(BootSector), sizeof(Tail16));
  // The 16-bit size wins when it is set; zero there means the size is in the 32-bit field. The
  // total on the next line follows the same rule.
  UINT64 FatSectors = Boot.FatSize16 != 0 ? Boot.FatSize16 : Tail32.FatSize32;
  UINT64 Total = Boot.TotalSectors16 != 0 ? Boot.TotalSectors16 : Boot.TotalSectors32;
  // Rounded up to whole sectors: 512 entries of 32 bytes fill 32 sectors of 512 bytes, and one
  // entry more takes a 33rd.
  UINT64 RootSectors = (UINT64(Boot.RootEntries) * kEntrySize + SectorSize_ - 1) / SectorSize_;
  UINT64 Meta = Boot.ReservedSectors + Boot.NumberOfFats * FatSectors + RootSectors;
  UINT64 VolumeSectors = Medium_.Blocks * Medium_.BlockSize / SectorSize_;
  // Meta must stay below Total, or the unsigned subtraction for the cluster count would wrap to a
  // huge number.
  if (FatSectors == 0 || Total == 0 || Meta >= Total || Total > VolumeSectors) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINT64 Clusters = (Total - Meta) / Boot.SectorsPerCluster;
  // The cluster count alone decides the kind: 4084 clusters make FAT12, 4085 make FAT16 and 65525
  // make FAT32. The boot sector's fields are only checked against this choice afterwards.
  Kind_ = Clusters < 4085 ? Kind::Fat12 : Clusters < 65525 ? Kind::Fat16 : Kind::Fat32;
  if (Clusters == 0 || Clusters > 0x0FFFFFF5) {
    return EFI_VOLUME_CORRUPTED;
  }
  // FAT32 keeps its root in clusters and has no fixed root; the others
  // must have one.
  if ((Kind_ == Kind::Fat32) != (Boot.FatSize16 == 0 && Boot.RootEntries == 0)) {
    return EFI_VOLUME_CORRUPTED;
  }
  ClusterCount_ = UINT32(Clusters);
  UINT64 EntryBits = Kind_ == Kind::Fat12 ? 12 : Kind_ == Kind::Fat16 ? 16 : 32;
  // The table needs an entry for each cluster plus the two reserved ones in front. This keeps the
  // unchecked indexing in Next and SetNext inside Table_. The second limit, 524288 sectors, bounds
  // how large the table can get.
  if ((UINT64(ClusterCount_) + 2) * EntryBits > FatSectors * SectorSize_ * 8 || FatSectors > 0x400000 / 512 * 64) {
    return EFI_VOLUME_CORRUPTED;
  }
  FatSectors_ = UINT32(FatSectors);
  FatCount_ = Boot.NumberOfFats;
  FatStart_ = UINT64(Boot.ReservedSectors) * SectorSize_;
  RootStart_ = FatStart_ + UINT64(FatCount_) * FatSectors * SectorSize_;
  RootBytes_ = UINT32(Boot.RootEntries) * kEntrySize;
  // The data area starts after the reserved sectors, the tables and the rounded-up fixed root.
  // This is the offset of cluster 2, the first data cluster.
  DataStart_ = (Boot.ReservedSectors + FatCount_ * FatSectors + RootSectors) * SectorSize_;
  if (Kind_ == Kind::Fat32) {
    RootCluster_ = Tail32.RootCluster;
    if (!IsData(RootCluster_)) {
      return EFI_VOLUME_CORRUPTED;
    }
    std::memcpy(BootLabel_, Tail32.Label, sizeof(BootLabel_));
    FsInfoSector_ = Tail32.FsInfoSector;
    // A number outside the reserved area is treated like none at all. Zero then makes Commit leave
    // the hint sector out.
    if (FsInfoSector_ == 0 || FsInfoSector_ >= Boot.ReservedSectors) {
      FsInfoSector_ = 0;
    }
    BackupSector_ = Tail32.BackupBootSector;
    if (BackupSector_ == 0 || BackupSector_ >= Boot.ReservedSectors) {
      BackupSector_ = 0;
    }
  } else {
    std::memcpy(BootLabel_, Tail16.Label, sizeof(BootLabel_));
  }
  // Without the 0x29 signature the label field holds nothing meaningful, so the label becomes
  // blank.
  if ((Kind_ == Kind::Fat32 ? Tail32.BootSignature : Tail16.BootSignature) != 0x29) {
    std::memset(BootLabel_, ' ', sizeof(BootLabel_));
  }
  // Only the part of the table that maps clusters is read; the rest of the
  // table's sectors are never used.
  UINT64 TableBytes = (UINT64(ClusterCount_) + 2) * EntryBits / 8 + 1;
  // Rounded up to whole sectors because Commit writes whole sectors back. For FAT12 with 2847
  // clusters, 4274 bytes become 4608. The cap below matters when the entries fill the table
  // exactly: 65534 FAT32 clusters need 512 sectors of 512 bytes, and the spare byte would
  // otherwise add a 513th.
  TableBytes = (TableBytes + SectorSize_ - 1) / SectorSize_ * SectorSize_;
  TableBytes = std::min<UINT64>(TableBytes, FatSectors * SectorSize_);
  Table_.resize(TableBytes);
  Status = ReadBytes(FatStart_, Table_.data(), Table_.size());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Free_ = 0;
  NextFree_ = 0;
  // Cluster numbers start at 2, so the last one is ClusterCount_ + 1. The free count comes from
  // the table itself, not from the FAT32 hint sector.
  for (UINT32 Cluster = 2; Cluster < ClusterCount_ + 2; Cluster++) {
    if (Next(Cluster) == 0) {
      Free_++;
      if (NextFree_ == 0) {
        NextFree_ = Cluster;
      }
    }
  }
  if (NextFree_ == 0) {
    NextFree_ = 2;
  }
  // The chain is walked only to check it, and the list is then dropped. A FAT32 volume with a
  // broken root chain fails to mount here.
  if (Kind_ == Kind::Fat32) {
    std::vector<UINT32> RootChain;
    Status = Chain(RootCluster_, RootChain);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  Root_ = std::make_shared<Node>();
  Root_->Directory = true;
  Root_->Entry.Attributes = kAttrDirectory;
  Root_->SetFirst(RootCluster());
  return EFI_SUCCESS;
}

// Reads any byte range from a medium that only knows blocks. With 512-byte blocks, 1100 bytes at
// offset 1000 become 24 bytes through the scratch block, two whole blocks straight into the
// buffer, then 52 bytes through the scratch block. After an error the buffer may be partly filled.
EFI_STATUS Volume::ReadBytes(UINT64 Offset, UINT8 *Buffer, UINTN Size) {
  const UINT32 Block = Medium_.BlockSize;
  if (Detached_) {
    return EFI_DEVICE_ERROR;
  }
  // The first comparison catches a sum that wraps past 64 bits, which would otherwise look like a
  // small, valid end.
  UINT64 End = Offset + Size;
  if (End < Offset || End > Medium_.Blocks * Block) {
    return EFI_VOLUME_CORRUPTED;
  }
  std::vector<UINT8> Scratch;
  while (Size > 0) {
    UINT64 Lba = Offset / Block;
    UINT32 Within = UINT32(Offset % Block);
    if (Within == 0 && Size >= Block) {
      UINTN Count = Size / Block;
      if (!Medium_.Read(Lba, Count, Buffer)) {
        return EFI_DEVICE_ERROR;
      }
      Offset += UINT64(Count) * Block;
      Buffer += Count * Block;
      Size -= Count * Block;
      continue;
    }
    Scratch.resize(Block);
    if (!Medium_.Read(Lba, 1, Scratch.data())) {
      return EFI_DEVICE_ERROR;
    }
    UINTN Piece = std::min<UINTN>(Size, Block - Within);
    std::memcpy(Buffer, Scratch.data() + Within, Piece);
    Offset += Piece;
    Buffer += Piece;
    Size -= Piece;
  }
  return EFI_SUCCESS;
}

// Splits the range as ReadBytes does, but a partial block is read first and merged, so the bytes
// around the range survive. An error midway leaves the earlier pieces written.
EFI_STATUS Volume::WriteBytes(UINT64 Offset, const UINT8 *Buffer, UINTN Size) {
  const UINT32 Block = Medium_.BlockSize;
  if (Detached_) {
    return EFI_DEVICE_ERROR;
  }
  if (Medium_.ReadOnly || !Medium_.Write) {
    return EFI_WRITE_PROTECTED;
  }
  UINT64 End = Offset + Size;
  if (End < Offset || End > Medium_.Blocks * Block) {
    return EFI_VOLUME_CORRUPTED;
  }
  std::vector<UINT8> Scratch;
  while (Size > 0) {
    UINT64 Lba = Offset / Block;
    UINT32 Within = UINT32(Offset % Block);
    if (Within == 0 && Size >= Block) {
      UINTN Count = Size / Block;
      // Set before the write, so that even a failed request, which may have reached the medium in
      // part, makes the next Sync flush.
      Unsynced_ = true;
      if (!Medium_.Write(Lba, Count, Buffer)) {
        return EFI_DEVICE_ERROR;
      }
      Offset += UINT64(Count) * Block;
      Buffer += Count * Block;
      Size -= Count * Block;
      continue;
    }
    Scratch.resize(Block);
    if (!Medium_.Read(Lba, 1, Scratch.data())) {
      return EFI_DEVICE_ERROR;
    }
    UINTN Piece = std::min<UINTN>(Size, Block - Within);
    std::memcpy(Scratch.data() + Within, Buffer, Piece);
    Unsynced_ = true;
    if (!Medium_.Write(Lba, 1, Scratch.data())) {
      return EFI_DEVICE_ERROR;
    }
    Offset += Piece;
    Buffer += Piece;
    Size -= Piece;
  }
  return EFI_SUCCESS;
}

// Returns the raw link: 0 for a free cluster, otherwise the next cluster or a special mark. The
// cluster number is not checked here, so callers must keep it within the table.
UINT32 Volume::Next(UINT32 Cluster) const {
  switch (Kind_) {
    case Kind::Fat12: {
      // A FAT12 entry takes one and a half bytes. Cluster 2 uses byte 3 and the low half of byte
      // 4; cluster 3 uses the high half of byte 4 and byte 5.
      UINT32 At = Cluster + Cluster / 2;
      UINT32 Pair = Table_[At] | UINT32(Table_[At + 1]) << 8;
      return (Cluster & 1) != 0 ? Pair >> 4 : Pair & 0xFFF;
    }
    case Kind::Fat16:
      return Table_[Cluster * 2] | UINT32(Table_[Cluster * 2 + 1]) << 8;
    case Kind::Fat32: {
      UINT32 Value = 0;
      std::memcpy(&Value, &Table_[Cluster * 4], 4);
      return Value & 0x0FFFFFFF;
    }
  }
  return 0;
}

// Changes only the table in memory and notes the touched sectors; nothing reaches the medium until
// Commit. Free_ moves only when an entry turns from free to used or back, so relinking a used
// cluster leaves it alone.
void Volume::SetNext(UINT32 Cluster, UINT32 Value) {
  UINT32 Old = Next(Cluster);
  UINT32 At = 0;
  UINT32 Bytes = 2;
  switch (Kind_) {
    case Kind::Fat12: {
      At = Cluster + Cluster / 2;
      UINT32 Pair = Table_[At] | UINT32(Table_[At + 1]) << 8;
      // The half byte that belongs to the neighbouring entry is kept. For an odd cluster, a pair
      // of 0x1235 and a value of 0xABC give 0xABC5.
      Pair = (Cluster & 1) != 0 ? (Pair & 0x000F) | (Value & 0xFFF) << 4 : (Pair & 0xF000) | (Value & 0xFFF);
      Table_[At] = UINT8(Pair);
      Table_[At + 1] = UINT8(Pair >> 8);
      break;
    }
    case Kind::Fat16:
      At = Cluster * 2;
      Table_[At] = UINT8(Value);
      Table_[At + 1] = UINT8(Value >> 8);
      break;
    case Kind::Fat32: {
      At = Cluster * 4;
      Bytes = 4;
      UINT32 Raw = 0;
      std::memcpy(&Raw, &Table_[At], 4);
      // The top four bits are reserved and kept.
      Raw = (Raw & 0xF0000000) | (Value & 0x0FFFFFFF);
      std::memcpy(&Table_[At], &Raw, 4);
      break;
    }
  }
  DirtySectors_.insert(At / SectorSize_);
  // A FAT12 entry can straddle two sectors. Cluster 341 starts at byte 511, so with 512-byte
  // sectors both sector 0 and sector 1 are dirty.
  DirtySectors_.insert((At + Bytes - 1) / SectorSize_);
  if (Old == 0 && Value != 0) {
    Free_--;
  } else if (Old != 0 && Value == 0) {
    Free_++;
  }
}

// The end of a chain is a range of values, not just the one EndMark writes: FAT12 accepts 0xFF8 to
// 0xFFF.
bool Volume::IsEnd(UINT32 Value) const {
  switch (Kind_) {
    case Kind::Fat12:
      return Value >= 0xFF8;
    case Kind::Fat16:
      return Value >= 0xFFF8;
    case Kind::Fat32:
      return Value >= 0x0FFFFFF8;
  }
  return true;
}

UINT32 Volume::EndMark() const {
  return Kind_ == Kind::Fat12 ? 0xFFF : Kind_ == Kind::Fat16 ? 0xFFFF : 0x0FFFFFFF;
}

// Lists the clusters in file order. First being 0 means no clusters and is a success with an empty
// list. On a broken chain Out still holds the clusters walked so far, which FreeChain relies on.
EFI_STATUS Volume::Chain(UINT32 First, std::vector<UINT32> &Out) const {
  Out.clear();
  if (First == 0) {
    return EFI_SUCCESS;
  }
  UINT32 Cluster = First;
  for (;;) {
    // A link outside the data area, a free or bad cluster, or more links
    // than clusters (a loop) is a broken chain.
    if (!IsData(Cluster) || Out.size() >= ClusterCount_) {
      return EFI_VOLUME_CORRUPTED;
    }
    Out.push_back(Cluster);
    UINT32 Link = Next(Cluster);
    if (IsEnd(Link)) {
      return EFI_SUCCESS;
    }
    Cluster = Link;
  }
}

// Takes Count clusters and links them into a new chain of their own, ending in an end mark.
// Joining it to an existing chain and calling Commit are left to the caller, and the clusters' old
// contents are not cleared. A Count of 0 succeeds with an empty list.
EFI_STATUS Volume::Allocate(UINT32 Count, std::vector<UINT32> &Out) {
  Out.clear();
  if (Count > Free_) {
    return EFI_VOLUME_FULL;
  }
  UINT32 Cluster = IsData(NextFree_) ? NextFree_ : 2;
  // Seen limits the search to one lap around the volume, starting at the hint.
  for (UINT32 Seen = 0; Out.size() < Count && Seen < ClusterCount_; Seen++) {
    if (Next(Cluster) == 0) {
      // Overwrites the end mark the previous cluster got. Taking 5, 6 and 9 gives 5 to 6, 6 to 9,
      // and 9 to the end mark.
      if (!Out.empty()) {
        SetNext(Out.back(), Cluster);
      }
      SetNext(Cluster, EndMark());
      Out.push_back(Cluster);
    }
    // Wraps from the last cluster to the first: with 100 clusters, 101 is followed by 2.
    Cluster = Cluster + 1 < ClusterCount_ + 2 ? Cluster + 1 : 2;
  }
  if (Out.size() < Count) {
    // Gives back what was taken, so a failed request leaves neither lost clusters nor a wrong
    // Free_.
    for (UINT32 Each : Out) {
      SetNext(Each, 0);
    }
    Out.clear();
    return EFI_VOLUME_FULL;
  }
  // Only a hint for where to look next; the cluster it names may be in use.
  NextFree_ = Cluster;
  return EFI_SUCCESS;
}

void Volume::FreeChain(UINT32 First) {
  std::vector<UINT32> Clusters;
  // A broken chain is freed as far as it goes.
  Chain(First, Clusters);
  if (Clusters.empty() && IsData(First)) {
    UINT32 Cluster = First;
    for (UINT32 Steps = 0; IsData(Cluster) && Next(Cluster) != 0 && Steps < ClusterCount_; Steps++) {
      Clusters.push_back(Cluster);
      Cluster = Next(Cluster);
    }
  }
  // The list is complete before any entry is cleared, since clearing one erases the link to the
  // next. A looping chain can list a cluster twice, but the second clearing finds it already free
  // and does not count it again.
  for (UINT32 Cluster : Clusters) {
    SetNext(Cluster, 0);
  }
}

// Writes each changed table sector to every copy of the table. If a write fails, the set of dirty
// sectors is kept and the next Commit tries them again.
EFI_STATUS Volume::Commit() {
  if (Detached_) {
    return EFI_DEVICE_ERROR;
  }
  for (UINT32 Sector : DirtySectors_) {
    UINT64 At = UINT64(Sector) * SectorSize_;
    if (At >= Table_.size()) {
      continue;
    }
    UINTN Length = std::min<UINTN>(SectorSize_, Table_.size() - At);
    for (UINT32 Copy = 0; Copy < FatCount_; Copy++) {
      EFI_STATUS Status = WriteBytes(FatStart_ + UINT64(Copy) * FatSectors_ * SectorSize_ + At, &Table_[At], Length);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  // Remembered before the set is cleared, so the hint sector is touched only when the table has
  // changed.
  bool Changed = !DirtySectors_.empty();
  // FAT32 counts free clusters in its hint sector; it follows the table.
  DirtySectors_.clear();
  if (Changed && Kind_ == Kind::Fat32 && FsInfoSector_ != 0) {
    FsInfo Info;
    UINT64 At = UINT64(FsInfoSector_) * SectorSize_;
    EFI_STATUS Status = ReadBytes(At, reinterpret_cast<UINT8 *>(&Info), sizeof(Info));
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // A hint sector that is not one is left alone.
    if (Info.LeadSignature == kFsInfoLead && Info.StructSignature == kFsInfoStruct &&
        Info.TrailSignature == kFsInfoTrail) {
      Info.FreeCount = Free_;
      Info.NextFree = NextFree_;
      Status = WriteBytes(At, reinterpret_cast<const UINT8 *>(&Info), sizeof(Info));
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  return EFI_SUCCESS;
}

// The table goes out first so that the flush covers it too. With nothing written since the last
// flush, the medium is not asked to flush.
EFI_STATUS Volume::Sync() {
  EFI_STATUS Status = Commit();
  if (EFI_ERROR(Status) || !Unsynced_) {
    return Status;
  }
  // The medium's own flush is slow (it reaches the host disk): it runs when
  // a handle is flushed or closed, not after every change.
  Unsynced_ = false;
  return Medium_.Flush && !Medium_.Flush() ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

// Cluster 2 sits at DataStart_, so with 4096-byte clusters, cluster 5 lies 12288 bytes further on.
// A number below 2 would wrap around.
UINT64 Volume::ClusterOffset(UINT32 Cluster) const {
  return DataStart_ + UINT64(Cluster - 2) * ClusterSize_;
}

EFI_STATUS Volume::ZeroCluster(UINT32 Cluster) {
  std::vector<UINT8> Zeros(ClusterSize_, 0);
  return WriteBytes(ClusterOffset(Cluster), Zeros.data(), Zeros.size());
}

// Moves bytes between a buffer and a file's cluster list, with Offset counted from the start of
// the list. It never grows the list: a range past its end fails, after the part before it has
// already been moved.
EFI_STATUS Volume::ChainIo(const std::vector<UINT32> &Clusters, UINT64 Offset, UINT8 *Buffer, UINTN Length,
                           bool Write) {
  while (Length > 0) {
    UINT64 Index = Offset / ClusterSize_;
    if (Index >= Clusters.size()) {
      return EFI_VOLUME_CORRUPTED;
    }
    UINT32 Within = UINT32(Offset % ClusterSize_);
    // Runs of adjacent clusters go in one request.
    UINT64 Run = 1;
    // With 4096-byte clusters 10, 11 and 20, 9000 bytes at offset 1000 go as 7192 bytes from
    // clusters 10 and 11, then 1808 from cluster 20. The last condition stops the run once it
    // covers the request.
    while (Index + Run < Clusters.size() && Clusters[Index + Run] == Clusters[Index] + Run &&
           Run * ClusterSize_ - Within < Length) {
      Run++;
    }
    UINTN Piece = UINTN(std::min<UINT64>(Length, Run * ClusterSize_ - Within));
    UINT64 At = ClusterOffset(Clusters[Index]) + Within;
    EFI_STATUS Status = Write ? WriteBytes(At, Buffer, Piece) : ReadBytes(At, Buffer, Piece);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Offset += Piece;
    Buffer += Piece;
    Length -= Piece;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Volume::OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
  if (This == nullptr || Root == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The cast works only while Protocol is the first member of Interface, so that both share one
  // address.
  return reinterpret_cast<Interface *>(This)->Self->OpenRoot(Root);
}

// Every root handle shares the one Root_ node made by Mount, and is writable unless the medium is
// read-only.
EFI_STATUS Volume::OpenRoot(EFI_FILE_PROTOCOL **Root) {
  File *Made = new File(*this, Root_, !Medium_.ReadOnly);
  *Root = Made->Protocol();
  return EFI_SUCCESS;
}

}  // namespace Host::Fat

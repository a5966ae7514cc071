// Reading MBR and GPT partition tables. Everything on the disk is outside
// input: every field is checked before it is used, and no read leaves the
// disk or runs to a size the disk does not have.
#include <HostPkg/Misc.h>
#include <HostPkg/PartitionTable.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace Host::Partition {

namespace {

// Turns what is read from a disk into a list of partitions or a reason for refusing it. ReadTable
// fetches block 0 through Disk, which bounds each request, then follows either the protective
// record into ReadGpt or the four plain MBR records. Both ways collect the extents they meet and
// pass them to Disjoint before the list is accepted. ReadGpt hands its list over only after its
// last check, so a failed primary header leaves nothing behind when the backup is tried.
UINT32 Little32(const UINT8 (&Bytes)[4]) {
  return UINT32(Bytes[0]) | UINT32(Bytes[1]) << 8 | UINT32(Bytes[2]) << 16 | UINT32(Bytes[3]) << 24;
}

class Disk {
 public:
  Disk(UINT32 BlockSize, UINT64 LastBlock, const BlockReader &Read)
      : BlockSize_(BlockSize), LastBlock_(LastBlock), Read_(Read) {}

  UINT64 LastBlock() const { return LastBlock_; }
  UINT32 BlockSize() const { return BlockSize_; }
  // Subtracting instead of adding keeps huge values from wrapping. With LastBlock_ 99, First 90
  // and Count 10 fit (9 <= 9), while Count 11 does not. A zero Count is refused, which also keeps
  // Count - 1 from wrapping.
  bool Holds(UINT64 First, UINT64 Count) const {
    return Count != 0 && First <= LastBlock_ && Count - 1 <= LastBlock_ - First;
  }
  std::optional<std::vector<UINT8>> Blocks(UINT64 Lba, UINT64 Count) const {
    // The division keeps Count * BlockSize_ within size_t. It needs a nonzero block size, which
    // ReadTable ensures before it builds a Disk.
    if (!Holds(Lba, Count) || Count > SIZE_MAX / BlockSize_) {
      return std::nullopt;
    }
    std::vector<UINT8> Buffer(Count * BlockSize_);
    if (!Read_(Lba, Count, Buffer.data())) {
      return std::nullopt;
    }
    return Buffer;
  }

 private:
  UINT32 BlockSize_;
  UINT64 LastBlock_;
  // Held by reference, so the reader must outlive the Disk.
  const BlockReader &Read_;
};

struct Extent {
  UINT64 First;
  UINT64 Last;
};

// Extents sorted by their first block: true when no two share a block.
bool Disjoint(std::vector<Extent> Extents) {
  std::sort(Extents.begin(), Extents.end(), [](const Extent &A, const Extent &B) { return A.First < B.First; });
  for (size_t Index = 1; Index < Extents.size(); Index++) {
    // Last is inclusive: an extent ending at 9 may be followed by one starting at 10, not 9. After
    // sorting, checking neighbours is enough.
    if (Extents[Index].First <= Extents[Index - 1].Last) {
      return false;
    }
  }
  return true;
}

// The refused table carries no partitions, even when some records had already passed.
Table Refuse(Scheme Kind, std::string Why) {
  Table Result;
  Result.Kind = Kind;
  Result.Refused = std::move(Why);
  return Result;
}

// One GPT header and its entry array at Lba; the reason it is unusable
// when it is.
std::optional<std::string> ReadGpt(const Disk &Media, UINT64 Lba, std::vector<Found> &Partitions) {
  auto HeaderBlock = Media.Blocks(Lba, 1);
  if (!HeaderBlock) {
    return "the GPT header cannot be read";
  }
  GptHeader Header;
  std::memcpy(&Header, HeaderBlock->data(), sizeof(Header));
  if (Header.Signature != kGptSignature) {
    return "no GPT header signature";
  }
  if (Header.Revision != kGptRevision) {
    return "unknown GPT revision";
  }
  // HeaderSize sets how far the CRC below reads, so it must stay within the single block held.
  if (Header.HeaderSize < sizeof(GptHeader) || Header.HeaderSize > Media.BlockSize()) {
    return "bad GPT header size";
  }
  // The header CRC is defined with its own field as zero. The field is cleared in the block buffer
  // before the sum is taken.
  UINT32 Stored = Header.HeaderCRC32;
  std::memset(HeaderBlock->data() + OFFSET_OF(GptHeader, HeaderCRC32), 0, sizeof(UINT32));
  if (Crc32(HeaderBlock->data(), Header.HeaderSize) != Stored) {
    return "bad GPT header CRC";
  }
  // Ties the header to the block it was read from: a primary header copied to the last block still
  // names block 1 and is refused.
  if (Header.MyLBA != Lba) {
    return "the GPT header is not where it says it is";
  }
  UINT32 EntrySize = Header.SizeOfPartitionEntry;
  // Accepts GptEntry's 128 bytes times a power of two: 256 gives 2 & 1 = 0 and passes, 384 gives 3
  // & 2 = 2 and fails.
  if (EntrySize < sizeof(GptEntry) || EntrySize % sizeof(GptEntry) != 0 ||
      ((EntrySize / sizeof(GptEntry)) & (EntrySize / sizeof(GptEntry) - 1)) != 0) {
    return "bad GPT entry size";
  }
  // Widened first, since the 32-bit product could wrap and slip under the limit.
  UINT64 ArrayBytes = UINT64(Header.NumberOfPartitionEntries) * EntrySize;
  if (ArrayBytes > kGptMaxEntryArrayBytes) {
    return "the GPT entry array is larger than " + std::to_string(kGptMaxEntryArrayBytes) + " bytes";
  }
  // Rounds up to whole blocks: 128 entries of 128 bytes are 16384 bytes, or 32 blocks of 512.
  UINT64 ArrayBlocks = (ArrayBytes + Media.BlockSize() - 1) / Media.BlockSize();
  if (ArrayBlocks == 0) {
    ArrayBlocks = 1;  // an empty array still has its place
  }
  // The headers, the entry array and the usable space each lie on the disk
  // past the MBR, and none shares a block with another.
  if (Header.FirstUsableLBA > Header.LastUsableLBA) {
    return "the GPT usable space is empty or reversed";
  }
  Extent Usable{Header.FirstUsableLBA, Header.LastUsableLBA};
  Extent Array{Header.PartitionEntryLBA, Header.PartitionEntryLBA + ArrayBlocks - 1};
  // The order matters: a zero Usable.First is refused before the block count is formed, and Holds
  // rejects an array whose end would wrap before Disjoint compares it.
  if (Header.AlternateLBA == 0 || Header.PartitionEntryLBA == 0 || Usable.First == 0 ||
      !Media.Holds(Header.AlternateLBA, 1) || !Media.Holds(Array.First, ArrayBlocks) ||
      !Media.Holds(Usable.First, Usable.Last - Usable.First + 1) ||
      !Disjoint({{Lba, Lba}, {Header.AlternateLBA, Header.AlternateLBA}, Array, Usable})) {
    return "the GPT layout leaves the disk or overlaps itself";
  }
  auto ArrayData = Media.Blocks(Array.First, ArrayBlocks);
  if (!ArrayData) {
    return "the GPT entries cannot be read";
  }
  // Covers the entries only, not the padding that fills the last block.
  if (Crc32(ArrayData->data(), ArrayBytes) != Header.PartitionEntryArrayCRC32) {
    return "bad GPT entry array CRC";
  }
  std::vector<Found> Result;
  std::vector<Extent> Used;
  static constexpr UINT8 kUnused[sizeof(EFI_GUID)] = {};
  for (UINT32 Index = 0; Index < Header.NumberOfPartitionEntries; Index++) {
    GptEntry Entry;
    std::memcpy(&Entry, ArrayData->data() + UINT64(Index) * EntrySize, sizeof(Entry));
    // An all-zero type GUID marks an unused slot. Skipped slots still count, so an entry in slot 3
    // is partition 3 even when slot 2 is empty.
    if (std::memcmp(&Entry.PartitionTypeGUID, kUnused, sizeof(kUnused)) == 0) {
      continue;
    }
    if (Entry.StartingLBA > Entry.EndingLBA || Entry.StartingLBA < Usable.First || Entry.EndingLBA > Usable.Last) {
      return "GPT entry " + std::to_string(Index + 1) + " lies outside the usable space";
    }
    Found Part{};
    Part.Number = Index + 1;
    Part.Start = Entry.StartingLBA;
    Part.Size = Entry.EndingLBA - Entry.StartingLBA + 1;
    std::memcpy(Part.Signature, &Entry.UniquePartitionGUID, sizeof(EFI_GUID));
    Part.MbrType = 2;
    Part.SignatureType = 2;
    Result.push_back(Part);
    Used.push_back({Entry.StartingLBA, Entry.EndingLBA});
  }
  if (!Disjoint(Used)) {
    return "GPT partitions overlap";
  }
  Partitions = std::move(Result);
  return std::nullopt;
}

}  // namespace

Table ReadTable(UINT32 BlockSize, UINT64 LastBlock, const BlockReader &Read) {
  // Gives an empty table without a refusal. This also guarantees that one block is large enough
  // for the MBR copy below.
  if (BlockSize < sizeof(MasterBootRecord)) {
    return {};
  }
  Disk Media(BlockSize, LastBlock, Read);
  auto First = Media.Blocks(0, 1);
  if (!First) {
    return Refuse(Scheme::None, "block 0 cannot be read");
  }
  MasterBootRecord Mbr;
  std::memcpy(&Mbr, First->data(), sizeof(Mbr));
  if (Mbr.Signature != kMbrSignature) {
    return {};
  }
  // A boot indicator other than these is no partition record, whatever
  // else the block is (a FAT boot sector carries the same signature).
  for (const MbrPartitionRecord &Record : Mbr.Partition) {
    if (Record.BootIndicator != 0x00 && Record.BootIndicator != 0x80) {
      return Refuse(Scheme::Mbr, "bad MBR boot indicator");
    }
  }
  const MbrPartitionRecord *Protective = nullptr;
  for (const MbrPartitionRecord &Record : Mbr.Partition) {
    // If several records have this type, the last one is used.
    if (Record.OSIndicator == kProtectiveMbrType) {
      Protective = &Record;
    }
  }
  if (Protective != nullptr) {
    UINT32 Size = Little32(Protective->SizeInLBA);
    // A protective record starts at block 1 and can span at most LastBlock blocks. 0xFFFFFFFF is
    // also taken, as it stands for a disk too large for 32 bits.
    if (Little32(Protective->StartingLBA) != 1 || Size == 0 || (Size != 0xFFFFFFFF && Size > LastBlock)) {
      return Refuse(Scheme::Gpt, "bad protective MBR");
    }
    Table Result;
    Result.Kind = Scheme::Gpt;
    // The backup header at the last block stands in for a damaged primary.
    auto Primary = ReadGpt(Media, 1, Result.Partitions);
    // An empty optional means success here; a value is the reason for failure.
    if (!Primary) {
      return Result;
    }
    auto Backup = ReadGpt(Media, LastBlock, Result.Partitions);
    if (!Backup) {
      return Result;
    }
    return Refuse(Scheme::Gpt, *Primary + "; backup: " + *Backup);
  }

  Table Result;
  Result.Kind = Scheme::Mbr;
  std::vector<Extent> Used;
  for (UINT32 Index = 0; Index < 4; Index++) {
    const MbrPartitionRecord &Record = Mbr.Partition[Index];
    // Held in 64 bits so that Start + Size - 1 cannot wrap.
    UINT64 Start = Little32(Record.StartingLBA);
    UINT64 Size = Little32(Record.SizeInLBA);
    if (Record.OSIndicator == 0 || Size == 0) {
      continue;
    }
    if (Start == 0 || !Media.Holds(Start, Size)) {
      return Refuse(Scheme::Mbr, "MBR partition " + std::to_string(Index + 1) + " leaves the disk");
    }
    Found Part{};
    Part.Number = Index + 1;
    Part.Start = Start;
    Part.Size = Size;
    // All partitions of an MBR disk share the disk's signature, so Number is what tells them
    // apart.
    std::memcpy(Part.Signature, Mbr.UniqueMbrSignature, sizeof(Mbr.UniqueMbrSignature));
    Part.MbrType = 1;
    Part.SignatureType = 1;
    Result.Partitions.push_back(Part);
    Used.push_back({Start, Start + Size - 1});
  }
  if (!Disjoint(Used)) {
    return Refuse(Scheme::Mbr, "MBR partitions overlap");
  }
  return Result;
}

}  // namespace Host::Partition

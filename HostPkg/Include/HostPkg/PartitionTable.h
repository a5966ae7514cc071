// The partition tables of a disk: the legacy MBR and the GUID partition
// table (UEFI), read through a caller's block reader so that the same code
// serves the machine's disks and the fuzzer.
#pragma once

#include <Uefi.h>

#include <functional>
#include <string>
#include <vector>

namespace Host::Partition {

#pragma pack(push, 1)
struct MbrPartitionRecord {
  UINT8 BootIndicator;
  UINT8 StartHead;
  UINT8 StartSector;
  UINT8 StartTrack;
  UINT8 OSIndicator;
  UINT8 EndHead;
  UINT8 EndSector;
  UINT8 EndTrack;
  UINT8 StartingLBA[4];
  UINT8 SizeInLBA[4];
};
static_assert(sizeof(MbrPartitionRecord) == 16, "MbrPartitionRecord layout");
static_assert(OFFSET_OF(MbrPartitionRecord, OSIndicator) == 4, "MbrPartitionRecord layout");
static_assert(OFFSET_OF(MbrPartitionRecord, StartingLBA) == 8, "MbrPartitionRecord layout");

struct MasterBootRecord {
  UINT8 BootStrapCode[440];
  UINT8 UniqueMbrSignature[4];
  UINT8 Unknown[2];
  MbrPartitionRecord Partition[4];
  UINT16 Signature;
};
static_assert(sizeof(MasterBootRecord) == 512, "MasterBootRecord layout");
static_assert(OFFSET_OF(MasterBootRecord, UniqueMbrSignature) == 440, "MasterBootRecord layout");
static_assert(OFFSET_OF(MasterBootRecord, Partition) == 446, "MasterBootRecord layout");
static_assert(OFFSET_OF(MasterBootRecord, Signature) == 510, "MasterBootRecord layout");

struct GptHeader {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 HeaderCRC32;
  UINT32 Reserved;
  UINT64 MyLBA;
  UINT64 AlternateLBA;
  UINT64 FirstUsableLBA;
  UINT64 LastUsableLBA;
  EFI_GUID DiskGUID;
  UINT64 PartitionEntryLBA;
  UINT32 NumberOfPartitionEntries;
  UINT32 SizeOfPartitionEntry;
  UINT32 PartitionEntryArrayCRC32;
};
static_assert(sizeof(GptHeader) == 92, "GptHeader layout");
static_assert(OFFSET_OF(GptHeader, HeaderCRC32) == 16, "GptHeader layout");
static_assert(OFFSET_OF(GptHeader, MyLBA) == 24, "GptHeader layout");
static_assert(OFFSET_OF(GptHeader, DiskGUID) == 56, "GptHeader layout");
static_assert(OFFSET_OF(GptHeader, PartitionEntryLBA) == 72, "GptHeader layout");
static_assert(OFFSET_OF(GptHeader, PartitionEntryArrayCRC32) == 88, "GptHeader layout");

struct GptEntry {
  EFI_GUID PartitionTypeGUID;
  EFI_GUID UniquePartitionGUID;
  UINT64 StartingLBA;
  UINT64 EndingLBA;
  UINT64 Attributes;
  CHAR16 PartitionName[36];
};
static_assert(sizeof(GptEntry) == 128, "GptEntry layout");
static_assert(OFFSET_OF(GptEntry, StartingLBA) == 32, "GptEntry layout");
static_assert(OFFSET_OF(GptEntry, PartitionName) == 56, "GptEntry layout");
#pragma pack(pop)

inline constexpr UINT16 kMbrSignature = 0xAA55;
inline constexpr UINT8 kProtectiveMbrType = 0xEE;
inline constexpr UINT64 kGptSignature = 0x5452415020494645ULL;  // "EFI PART"
inline constexpr UINT32 kGptRevision = 0x00010000;
// The largest GPT entry array read, whatever the disk's size: 8192 entries
// of the usual 128 bytes, 64 times the array disks are made with, and all
// the room a primary array has before the first partition at its usual
// 1 MiB. Without a cap a hostile header on a large disk would have the
// reader allocate and checksum gigabytes.
inline constexpr UINT64 kGptMaxEntryArrayBytes = 1024 * 1024;

enum class Scheme { None, Mbr, Gpt };

// What a hard-drive device-path node says about one partition.
struct Found {
  UINT32 Number;  // MBR record or GPT entry, from 1
  UINT64 Start;
  UINT64 Size;
  UINT8 Signature[16];
  UINT8 MbrType;        // 1 MBR, 2 GPT
  UINT8 SignatureType;  // 1 the MBR's 32-bit signature, 2 the partition GUID
};

struct Table {
  Scheme Kind = Scheme::None;
  std::vector<Found> Partitions;
  std::string Refused;  // why a table that is there was not used; empty otherwise
};

// Fills Buffer with Count blocks from Lba; false when the disk fails. The
// table reader asks only for blocks in [0, LastBlock].
using BlockReader = std::function<bool(UINT64 Lba, UINT64 Count, UINT8 *Buffer)>;

// A disk without an MBR signature has no table (Kind None, nothing
// refused). A table with any field out of place, a bad CRC, or partitions
// that overlap or leave the disk is refused whole.
Table ReadTable(UINT32 BlockSize, UINT64 LastBlock, const BlockReader &Read);

}  // namespace Host::Partition

// A FAT12/FAT16/FAT32 volume over a block device, and the file protocol on
// it. The volume knows nothing of the machine: it reads and writes blocks
// through the functions it is given, so the driver, the tests and the
// fuzzer mount the same code. Every on-disk structure is checked before it
// is used; a bad one gives EFI_VOLUME_CORRUPTED, never a read outside the
// volume.
#pragma once

#include <Uefi.h>

#include <Guid/FileInfo.h>
#include <Protocol/SimpleFileSystem.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Host::Fat {

#pragma pack(push, 1)
// The BIOS parameter block every FAT boot sector starts with.
struct BootSector {
  UINT8 Jump[3];
  UINT8 OemName[8];
  UINT16 BytesPerSector;
  UINT8 SectorsPerCluster;
  UINT16 ReservedSectors;
  UINT8 NumberOfFats;
  UINT16 RootEntries;
  UINT16 TotalSectors16;
  UINT8 Media;
  UINT16 FatSize16;
  UINT16 SectorsPerTrack;
  UINT16 Heads;
  UINT32 HiddenSectors;
  UINT32 TotalSectors32;
};
static_assert(sizeof(BootSector) == 36);
static_assert(OFFSET_OF(BootSector, BytesPerSector) == 11);
static_assert(OFFSET_OF(BootSector, RootEntries) == 17);
static_assert(OFFSET_OF(BootSector, FatSize16) == 22);
static_assert(OFFSET_OF(BootSector, TotalSectors32) == 32);

// What follows the BPB on FAT12/FAT16.
struct BootSector16 {
  UINT8 Drive;
  UINT8 Reserved;
  UINT8 BootSignature;
  UINT32 VolumeId;
  UINT8 Label[11];
  UINT8 Type[8];
};
static_assert(sizeof(BootSector16) == 26);
static_assert(OFFSET_OF(BootSector16, Label) == 7);

// What follows the BPB on FAT32.
struct BootSector32 {
  UINT32 FatSize32;
  UINT16 Flags;
  UINT16 Version;
  UINT32 RootCluster;
  UINT16 FsInfoSector;
  UINT16 BackupBootSector;
  UINT8 Reserved[12];
  UINT8 Drive;
  UINT8 Reserved1;
  UINT8 BootSignature;
  UINT32 VolumeId;
  UINT8 Label[11];
  UINT8 Type[8];
};
static_assert(sizeof(BootSector32) == 54);
static_assert(OFFSET_OF(BootSector32, RootCluster) == 8);
static_assert(OFFSET_OF(BootSector32, FsInfoSector) == 12);
static_assert(OFFSET_OF(BootSector32, Label) == 35);

// FAT32's free-cluster hint sector.
struct FsInfo {
  UINT32 LeadSignature;
  UINT8 Reserved[480];
  UINT32 StructSignature;
  UINT32 FreeCount;
  UINT32 NextFree;
  UINT8 Reserved2[12];
  UINT32 TrailSignature;
};
static_assert(sizeof(FsInfo) == 512);
static_assert(OFFSET_OF(FsInfo, StructSignature) == 484);
static_assert(OFFSET_OF(FsInfo, FreeCount) == 488);
static_assert(OFFSET_OF(FsInfo, TrailSignature) == 508);
constexpr UINT32 kFsInfoLead = 0x41615252;
constexpr UINT32 kFsInfoStruct = 0x61417272;
constexpr UINT32 kFsInfoTrail = 0xAA550000;
constexpr UINT32 kUnknownCount = 0xFFFFFFFF;

// A short (8.3) directory entry.
struct DirEntry {
  UINT8 Name[11];
  UINT8 Attributes;
  UINT8 CaseFlags;
  UINT8 CreateTenths;
  UINT16 CreateTime;
  UINT16 CreateDate;
  UINT16 AccessDate;
  UINT16 ClusterHigh;
  UINT16 WriteTime;
  UINT16 WriteDate;
  UINT16 ClusterLow;
  UINT32 Size;
};
static_assert(sizeof(DirEntry) == 32);
static_assert(OFFSET_OF(DirEntry, Attributes) == 11);
static_assert(OFFSET_OF(DirEntry, ClusterHigh) == 20);
static_assert(OFFSET_OF(DirEntry, ClusterLow) == 26);
static_assert(OFFSET_OF(DirEntry, Size) == 28);

// A long-name entry: 13 UCS-2 characters of the name.
struct LongEntry {
  UINT8 Order;
  UINT8 Name1[10];
  UINT8 Attributes;
  UINT8 Type;
  UINT8 Checksum;
  UINT8 Name2[12];
  UINT16 Cluster;
  UINT8 Name3[4];
};
static_assert(sizeof(LongEntry) == 32);
static_assert(OFFSET_OF(LongEntry, Checksum) == 13);
static_assert(OFFSET_OF(LongEntry, Name2) == 14);
static_assert(OFFSET_OF(LongEntry, Name3) == 28);
#pragma pack(pop)

constexpr UINT8 kAttrReadOnly = 0x01;
constexpr UINT8 kAttrHidden = 0x02;
constexpr UINT8 kAttrSystem = 0x04;
constexpr UINT8 kAttrLabel = 0x08;
constexpr UINT8 kAttrDirectory = 0x10;
constexpr UINT8 kAttrArchive = 0x20;
constexpr UINT8 kAttrLongName = 0x0F;
constexpr UINT8 kLastLong = 0x40;
constexpr UINT8 kDeleted = 0xE5;
constexpr UINT8 kLowerBase = 0x08;
constexpr UINT8 kLowerExtension = 0x10;
constexpr UINT32 kEntrySize = 32;

enum class Kind { Fat12, Fat16, Fat32 };

// The 8.3 checksum a long entry carries of its short entry.
UINT8 ShortNameChecksum(const UINT8 Name[11]);
// The name an 8.3 entry shows (case flags applied, "." between the parts).
std::u16string ShortNameText(const DirEntry &Entry);
// The 11 bytes of Name when it is a plain upper-case 8.3 name that needs no
// long entries.
bool ExactShortName(std::u16string_view Name, UINT8 Out[11]);
// The basis of a generated short name (upper case, no invalid characters,
// 8 and 3 at most) before a "~N" tail is added.
void ShortNameBasis(std::u16string_view Name, UINT8 Out[11]);

// FAT date and time to EFI_TIME and back (local time, zone unspecified).
EFI_TIME TimeFromFat(UINT16 Date, UINT16 Time, UINT8 Tenths);
bool FatFromTime(const EFI_TIME &Time, UINT16 &Date, UINT16 &FatTime, UINT8 &Tenths);

// The medium a volume lives on.
struct Device {
  UINT32 BlockSize = 512;
  UINT64 Blocks = 0;
  bool ReadOnly = false;
  std::function<bool(UINT64 Lba, UINTN Count, UINT8 *Buffer)> Read;
  std::function<bool(UINT64 Lba, UINTN Count, const UINT8 *Buffer)> Write;
  std::function<bool()> Flush;
  std::function<EFI_TIME()> Now;
};

class File;

// One file or directory as the volume knows it; open handles share it.
struct Node {
  std::shared_ptr<Node> Parent;  // null for the root
  bool Directory = false;
  UINT32 DirCluster = 0;  // the first cluster of the directory holding the entry
  UINT32 FirstSlot = 0;   // byte offsets of the first (long) and the short entry there
  UINT32 EntryOffset = 0;
  DirEntry Entry{};
  std::u16string Name;
  bool Deleted = false;
  UINT32 First() const { return UINT32(Entry.ClusterHigh) << 16 | Entry.ClusterLow; }
  void SetFirst(UINT32 Cluster) {
    Entry.ClusterHigh = UINT16(Cluster >> 16);
    Entry.ClusterLow = UINT16(Cluster);
  }
};

// A directory entry as a listing sees it.
struct Item {
  UINT32 FirstSlot = 0;
  UINT32 EntryOffset = 0;
  DirEntry Entry{};
  std::u16string Name;
};

// Whether a listing holds nothing but "." and "..".
bool DirectoryIsEmpty(const std::vector<Item> &Items);

class Volume {
 public:
  // Mounts the volume on Medium: EFI_UNSUPPORTED when it holds no FAT
  // boot sector, EFI_VOLUME_CORRUPTED when its structures do not add up.
  static EFI_STATUS Create(Device Medium, std::unique_ptr<Volume> &Out);
  ~Volume();
  Volume(const Volume &) = delete;
  Volume &operator=(const Volume &) = delete;

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Protocol() { return &Interface_.Protocol; }
  Kind Type() const { return Kind_; }
  UINT32 ClusterSize() const { return ClusterSize_; }
  UINT32 ClusterCount() const { return ClusterCount_; }
  UINT32 FreeClusters() const { return Free_; }
  bool ReadOnly() const { return Medium_.ReadOnly; }
  size_t OpenFiles() const { return Open_.size(); }

  // A handle on the root directory, owned by the volume until closed.
  EFI_STATUS OpenRoot(EFI_FILE_PROTOCOL **Root);
  // Closes every handle still open.
  void CloseAll();
  // Writes what is pending, then flushes the medium when anything was
  // written since the last time.
  EFI_STATUS Sync();
  // The medium is gone (the driver stopped while handles were open): every
  // later access fails with EFI_DEVICE_ERROR, and only Close still works.
  void Detach() { Detached_ = true; }

  // The label: the root's label entry, else the boot sector's.
  std::u16string Label();
  EFI_STATUS SetLabel(std::u16string_view Label);

 private:
  friend class File;
  struct Interface {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Protocol;
    Volume *Self;
  };
  static EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root);

  explicit Volume(Device Medium);
  EFI_STATUS Mount();

  // Bytes of the volume, whatever the block size.
  EFI_STATUS ReadBytes(UINT64 Offset, UINT8 *Buffer, UINTN Size);
  EFI_STATUS WriteBytes(UINT64 Offset, const UINT8 *Buffer, UINTN Size);

  // The allocation table.
  UINT32 Next(UINT32 Cluster) const;
  void SetNext(UINT32 Cluster, UINT32 Value);
  bool IsEnd(UINT32 Value) const;
  bool IsData(UINT32 Cluster) const { return Cluster >= 2 && Cluster < ClusterCount_ + 2; }
  UINT32 EndMark() const;
  // The clusters of a chain starting at First, checked link by link.
  EFI_STATUS Chain(UINT32 First, std::vector<UINT32> &Out) const;
  EFI_STATUS Allocate(UINT32 Count, std::vector<UINT32> &Out);
  void FreeChain(UINT32 First);
  // Writes the changed table sectors to every copy, and the hint sector.
  EFI_STATUS Commit();
  UINT64 ClusterOffset(UINT32 Cluster) const;
  // Zeros cluster Cluster on disk.
  EFI_STATUS ZeroCluster(UINT32 Cluster);

  // Contents of a chain (a file or a directory); Length bytes at Offset.
  EFI_STATUS ChainIo(const std::vector<UINT32> &Clusters, UINT64 Offset, UINT8 *Buffer, UINTN Length, bool Write);
  // A directory's bytes: DirCluster 0 is the fixed root of FAT12/FAT16.
  EFI_STATUS ReadDirectory(UINT32 DirCluster, std::vector<UINT8> &Bytes);
  EFI_STATUS WriteDirectory(UINT32 DirCluster, UINT32 Offset, const UINT8 *Data, UINT32 Length);
  EFI_STATUS ListDirectory(UINT32 DirCluster, std::vector<Item> &Items, std::vector<UINT8> *Raw = nullptr);
  // Finds Name (case-insensitively) in a directory.
  EFI_STATUS Find(UINT32 DirCluster, std::u16string_view Name, Item &Out);
  // Adds an entry named Name for Entry (its name bytes are made here).
  EFI_STATUS AddEntry(UINT32 DirCluster, std::u16string_view Name, DirEntry &Entry, Item &Out);
  EFI_STATUS RemoveEntry(UINT32 DirCluster, UINT32 FirstSlot, UINT32 EntryOffset);
  EFI_STATUS WriteEntry(const Node &Target);
  UINT32 RootCluster() const { return Kind_ == Kind::Fat32 ? RootCluster_ : 0; }

  std::shared_ptr<Node> NodeFor(const std::shared_ptr<Node> &Parent, const Item &Found);
  void Stamp(DirEntry &Entry, bool Create, bool Write);

  Device Medium_;
  Interface Interface_{};
  Kind Kind_ = Kind::Fat12;
  UINT32 SectorSize_ = 0;
  UINT32 ClusterSize_ = 0;
  UINT32 ClusterCount_ = 0;
  UINT32 FatSectors_ = 0;
  UINT32 FatCount_ = 0;
  UINT64 FatStart_ = 0;  // byte offsets
  UINT64 RootStart_ = 0;
  UINT32 RootBytes_ = 0;
  UINT64 DataStart_ = 0;
  UINT32 RootCluster_ = 0;
  UINT32 FsInfoSector_ = 0;
  UINT32 BackupSector_ = 0;  // FAT32's copy of the boot sector, 0 for none
  UINT8 BootLabel_[11]{};
  std::vector<UINT8> Table_;
  std::set<UINT32> DirtySectors_;
  bool Unsynced_ = false;
  bool Detached_ = false;
  UINT32 Free_ = 0;
  UINT32 NextFree_ = 2;
  std::shared_ptr<Node> Root_;
  std::map<std::pair<UINT32, UINT32>, std::weak_ptr<Node>> Nodes_;
  std::set<File *> Open_;
};

// A handle on a node: the EFI_FILE_PROTOCOL members.
class File {
 public:
  File(Volume &Owner, std::shared_ptr<Node> Target, bool Writable);
  ~File();
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  EFI_FILE_PROTOCOL *Protocol() { return &Interface_.Protocol; }

 private:
  struct Interface {
    EFI_FILE_PROTOCOL Protocol;
    File *Self;
  };
  static File *From(EFI_FILE_PROTOCOL *This);
  static EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                                UINT64 OpenMode, UINT64 Attributes);
  static EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL *This);
  static EFI_STATUS EFIAPI Delete(EFI_FILE_PROTOCOL *This);
  static EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
  static EFI_STATUS EFIAPI Write(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
  static EFI_STATUS EFIAPI GetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position);
  static EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position);
  static EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer);
  static EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN BufferSize, VOID *Buffer);
  static EFI_STATUS EFIAPI Flush(EFI_FILE_PROTOCOL *This);

  EFI_STATUS DoOpen(File *&Made, const CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes);
  EFI_STATUS DoDelete();
  EFI_STATUS ReadFile(UINTN &Size, UINT8 *Buffer);
  EFI_STATUS ReadDirectory(UINTN &Size, VOID *Buffer);
  EFI_STATUS DoWrite(UINTN &Size, const UINT8 *Buffer);
  EFI_STATUS Resize(UINT64 Size);
  EFI_STATUS SetFileInfo(const EFI_FILE_INFO &Info);
  EFI_STATUS Rename(std::u16string_view Path);
  std::vector<UINT8> InfoRecord(const Node &Target);
  EFI_STATUS Resolve(const std::u16string &Path, std::shared_ptr<Node> &Directory, std::u16string &Last);

  Volume &Volume_;
  std::shared_ptr<Node> Node_;
  bool Writable_;
  UINT64 Position_ = 0;
  Interface Interface_{};
};

}  // namespace Host::Fat

// Partition children of real disk images whose MBR and GPT bytes the test
// writes itself: the handles, their device paths byte by byte, the blocks
// each child reaches, the link to the disk, and tables that are refused.
#include <HostPkg/TestFolder.h>
#include <HostPkg/Machine.h>
#include <HostPkg/Misc.h>
#include <HostPkg/PartitionTable.h>

#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<UINT8>;
using Host::Partition::GptEntry;
using Host::Partition::GptHeader;

// Builds disk images in memory, boots a headless Host::Machine on them and inspects the partition
// handles through the boot services. NumberedDisk stamps each block with its own number, MbrDisk
// and GptDisk lay a table over that, and Boot writes the result to the image file the machine
// opens. A block read through a partition therefore tells which disk block it came from. The last
// two tests skip the machine and call Host::Partition::ReadTable with a read callback, which lets
// them watch the requests and imitate a disk far too large to build. Sizes and offsets throughout
// assume blocks of 512 bytes.
constexpr UINT32 kBlock = 512;

// The end node is left out so that Join can put a partition's HD node behind these three. Every
// expected child path is kDiskPath, one HardDrive node and kEnd.
const Bytes kDiskPath = {
    0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,  // PciRoot(0x0)
    0x01, 0x01, 0x06, 0x00, 0x02, 0x1F,                                      // Pci(0x1F,0x2)
    0x03, 0x12, 0x0A, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00,              // Sata(0x0,0xFFFF,0x0)
};
const Bytes kEnd = {0x7F, 0xFF, 0x04, 0x00};

// Stores the low Size bytes of Value, lowest byte first, as the on-disk tables and device path
// nodes need. 0x1234ABCD with Size 4 becomes CD AB 34 12. To must already reach At + Size, since
// nothing is grown here.
void Put(Bytes &To, size_t At, UINT64 Value, int Size) {
  for (int Index = 0; Index < Size; Index++) {
    To[At + Index] = UINT8(Value >> (8 * Index));
  }
}

// HD(...) as its 42 bytes.
Bytes HardDrive(UINT32 Number, UINT64 Start, UINT64 Size, const Bytes &Signature, UINT8 Kind) {
  Bytes Node(42, 0);
  Node[0] = 0x04;
  Node[1] = 0x01;
  Node[2] = 42;
  Put(Node, 4, Number, 4);
  Put(Node, 8, Start, 8);
  Put(Node, 16, Size, 8);
  // Signature has to be exactly 16 bytes, filling offsets 24 to 39. A longer one would run into
  // the two bytes set below, so the 4-byte MBR signature is passed padded with zeros.
  std::copy(Signature.begin(), Signature.end(), Node.begin() + 24);
  // One value serves both the partition format and the signature type, because the two agree in
  // each scheme: 1 for MBR with its 32-bit signature, 2 for GPT with a GUID.
  Node[40] = Kind;
  Node[41] = Kind;
  return Node;
}

// A disk whose every block starts with its own LBA, so a read shows which
// block of the disk it reached.
Bytes NumberedDisk(UINT64 Blocks) {
  Bytes Disk(Blocks * kBlock, 0);
  for (UINT64 Lba = 0; Lba < Blocks; Lba++) {
    // The XOR with a fixed pattern keeps the stamp of block 0 from being all zeros, so a buffer
    // that was merely cleared cannot pass for it. ExpectRange applies the same XOR to get the
    // number back, so both constants must change together.
    Put(Disk, Lba * kBlock, Lba ^ 0xB10C000000000000ULL, 8);
  }
  return Disk;
}

void MbrRecord(Bytes &Disk, int Index, UINT8 Type, UINT32 Start, UINT32 Size, UINT8 Boot = 0) {
  // Index runs from 0 to 3. Record 3 starts at 494 and ends at 509, right before the 55 AA mark at
  // 510. Only the block number fields are filled in; the cylinder, head and sector bytes are left
  // as they are.
  size_t At = 446 + 16 * Index;
  Disk[At] = Boot;
  Disk[At + 4] = Type;
  Put(Disk, At + 8, Start, 4);
  Put(Disk, At + 12, Size, 4);
}

Bytes MbrDisk(UINT64 Blocks) {
  Bytes Disk = NumberedDisk(Blocks);
  // Removes the stamp of block 0, so that the sector holds nothing but the table written here and
  // by MbrRecord.
  std::fill(Disk.begin(), Disk.begin() + kBlock, 0);
  // This disk signature comes back in the HD node of each MBR partition, in the same byte order.
  Put(Disk, 440, 0x1234ABCD, 4);
  Disk[510] = 0x55;
  Disk[511] = 0xAA;
  return Disk;
}

const Bytes kGuidA = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
const Bytes kGuidB = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18, 0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90};
const Bytes kEspType = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

using GptEdit = std::function<void(GptHeader &, std::vector<GptEntry> &)>;

// A GPT disk of 128 entries with both headers and arrays. Edit changes both
// copies before their CRCs are computed; Spoil changes the bytes after.
Bytes GptDisk(UINT64 Blocks, const GptEdit &Edit = {}, const std::function<void(Bytes &, UINT64 Header)> &Spoil = {}) {
  Bytes Disk = NumberedDisk(Blocks);
  std::fill(Disk.begin(), Disk.begin() + kBlock, 0);
  // The protective record: one partition of type 0xEE from block 1 over the rest of the disk,
  // hence Blocks - 1 blocks.
  MbrRecord(Disk, 0, 0xEE, 1, UINT32(Blocks - 1));
  Disk[510] = 0x55;
  Disk[511] = 0xAA;
  // Entries not set below stay all zeros, which marks them as unused.
  std::vector<GptEntry> Entries(128);
  auto Set = [&](int Index, const Bytes &Unique, UINT64 First, UINT64 Last) {
    std::memcpy(&Entries[Index].PartitionTypeGUID, kEspType.data(), 16);
    std::memcpy(&Entries[Index].UniquePartitionGUID, Unique.data(), 16);
    Entries[Index].StartingLBA = First;
    Entries[Index].EndingLBA = Last;
  };
  Set(0, kGuidA, 2048, 4095);
  // Slot 1 is left empty on purpose. Partition numbers follow the slot and not the count of used
  // entries, so the two partitions must appear as 1 and 3. EndingLBA is inclusive, and Blocks - 40
  // lies inside the usable space, which ends at Blocks - 34.
  Set(2, kGuidB, 4096, Blocks - 40);
  // The primary copy has its header in block 1 and its array from block 2; the backup has its
  // array from Blocks - 33 and its header in the last block. 128 entries of 128 bytes fill 32
  // blocks, which is why the usable space begins at 34 and ends at Blocks - 34.
  for (UINT64 Copy : {UINT64(1), Blocks - 1}) {
    GptHeader Header{};
    Header.Signature = Host::Partition::kGptSignature;
    Header.Revision = 0x00010000;
    Header.HeaderSize = 92;
    Header.MyLBA = Copy;
    Header.AlternateLBA = Copy == 1 ? Blocks - 1 : 1;
    Header.FirstUsableLBA = 34;
    Header.LastUsableLBA = Blocks - 34;
    Header.PartitionEntryLBA = Copy == 1 ? 2 : Blocks - 33;
    Header.NumberOfPartitionEntries = 128;
    Header.SizeOfPartitionEntry = 128;
    // A fresh copy for each round, so that an Edit which changes a value relative to itself is
    // applied once to the backup and not twice.
    std::vector<GptEntry> Mine = Entries;
    if (Edit) {
      Edit(Header, Mine);
    }
    Bytes Array(Mine.size() * sizeof(GptEntry));
    std::memcpy(Array.data(), Mine.data(), Array.size());
    // The length follows the edited header but never passes the array that was built. Without the
    // bound, a count of 0xFFFFFFFF would send the checksum far beyond Array; the UINT64 cast keeps
    // the product from wrapping before the comparison.
    Header.PartitionEntryArrayCRC32 = Host::Crc32(
        Array.data(),
        std::min<size_t>(Array.size(), UINT64(Header.NumberOfPartitionEntries) * Header.SizeOfPartitionEntry));
    // The header's checksum is defined with its own field taken as zero, and it covers the array's
    // checksum, so it has to be computed last.
    Header.HeaderCRC32 = 0;
    Header.HeaderCRC32 = Host::Crc32(&Header, sizeof(Header));
    // Taken from Copy and not from Header.PartitionEntryLBA, because an Edit may point that field
    // far outside the image, as ReadsStayOnTheDisk does.
    UINT64 ArrayAt = (Copy == 1 ? 2 : Blocks - 33) * kBlock;
    std::copy(Array.begin(), Array.end(), Disk.begin() + ArrayAt);
    std::fill(Disk.begin() + Copy * kBlock, Disk.begin() + (Copy + 1) * kBlock, 0);
    std::memcpy(Disk.data() + Copy * kBlock, &Header, sizeof(Header));
    // Runs once per copy, and the first call comes before the backup is written. A change to the
    // backup's blocks made in that first call would be overwritten, so a Spoil aimed at the backup
    // must act when Header is Blocks - 1.
    if (Spoil) {
      Spoil(Disk, Copy);
    }
  }
  return Disk;
}

// Holds one machine and its disk image. Boot must come first in a test, as it sets BS, which the
// other helpers use. It may be called again for another image; handles and protocol pointers from
// the earlier machine are then no longer valid.
class PartitionTest : public ::testing::Test {
 protected:
  // Takes the machine down while the folder with its disk image still exists.
  void TearDown() override { Machine_.reset(); }

  void Boot(const Bytes &Disk) {
    fs::path File = Top_ / "disk.img";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
    // machine below opens a complete file.
    std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char *>(Disk.data()), Disk.size());
    // Ends the previous machine before the next is built. Assigning the new one alone would
    // construct it while the old one was still alive.
    Machine_.reset();
    Host::MachineConfig Config;
    Config.Headless = true;
    Config.VirtualClock = true;
    Config.Disks = {File.string()};
    Machine_ = std::make_unique<Host::Machine>(Config);
    Machine_->ThrowOnTerminate = true;
    BS = Machine_->BootServices();
  }

  // Reads the image file behind the machine's back, so a test has to flush its writes before it
  // calls this.
  Bytes DiskBytes() {
    std::ifstream In(Top_ / "disk.img", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(In), {});
  }

  EFI_BLOCK_IO_PROTOCOL *BlockIo(EFI_HANDLE Handle) {
    EFI_BLOCK_IO_PROTOCOL *Io = nullptr;
    EXPECT_EQ(BS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&Io)), EFI_SUCCESS);
    return Io;
  }

  // The block I/O handles: the disk, then its partitions in handle order.
  std::vector<EFI_HANDLE> Partitions(EFI_HANDLE *Disk = nullptr) {
    UINTN Count = 0;
    EFI_HANDLE *Buffer = nullptr;
    std::vector<EFI_HANDLE> Result;
    EXPECT_EQ(BS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Buffer), EFI_SUCCESS);
    for (UINTN Index = 0; Index < Count; Index++) {
      // LogicalPartition is what tells a partition from the whole disk. Boot configures a single
      // disk, so at most one handle is expected to reach the other branch.
      if (BlockIo(Buffer[Index])->Media->LogicalPartition) {
        Result.push_back(Buffer[Index]);
      } else if (Disk != nullptr) {
        *Disk = Buffer[Index];
      }
    }
    // LocateHandleBuffer allocates the array and leaves freeing it to the caller.
    BS->FreePool(Buffer);
    return Result;
  }

  // Returns the raw bytes of the handle's device path including the end node, or nothing if the
  // handle has no path. Comparing bytes and not text catches a wrong length or padding as well.
  Bytes PathOf(EFI_HANDLE Handle) {
    UINT8 *Path = nullptr;
    if (BS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)) != EFI_SUCCESS) {
      return {};
    }
    Bytes Out;
    for (;;) {
      // Bytes 2 and 3 hold the node's length, low byte first. It counts the 4-byte node header
      // too, so adding it to Path leads straight to the next node.
      UINTN Length = Path[2] | (Path[3] << 8);
      Out.insert(Out.end(), Path, Path + Length);
      if (Path[0] == END_DEVICE_PATH_TYPE) {
        return Out;
      }
      Path += Length;
    }
  }

  static Bytes Join(std::initializer_list<Bytes> Parts) {
    Bytes Out;
    for (const Bytes &Part : Parts) {
      Out.insert(Out.end(), Part.begin(), Part.end());
    }
    return Out;
  }

  // Each partition's first and last blocks are the disk's Start and
  // Start+Size-1, and one block more is refused.
  void ExpectRange(EFI_HANDLE Handle, UINT64 Start, UINT64 Size) {
    EFI_BLOCK_IO_PROTOCOL *Io = BlockIo(Handle);
    ASSERT_NE(Io, nullptr);
    EXPECT_EQ(Io->Media->LastBlock, Size - 1);
    EXPECT_EQ(Io->Media->BlockSize, kBlock);
    // Room for two blocks, because one of the requests below asks for two even though it is
    // expected to fail.
    alignas(8) UINT8 Data[2 * kBlock];
    UINT64 Seen = 0;
    ASSERT_EQ(Io->ReadBlocks(Io, Io->Media->MediaId, 0, kBlock, Data), EFI_SUCCESS);
    std::memcpy(&Seen, Data, 8);
    // Works only while the blocks still carry their stamps, so a test that writes to a partition
    // should check the range first.
    EXPECT_EQ(Seen ^ 0xB10C000000000000ULL, Start);
    ASSERT_EQ(Io->ReadBlocks(Io, Io->Media->MediaId, Size - 1, kBlock, Data), EFI_SUCCESS);
    std::memcpy(&Seen, Data, 8);
    EXPECT_EQ(Seen ^ 0xB10C000000000000ULL, Start + Size - 1);
    // This request starts on a valid block and ends one past the partition; the next starts past
    // it. Both have to be refused, or a child could reach its neighbour's blocks. For the
    // partition at 2048 with 1024 blocks, block 1024 would be disk block 3072, the start of the
    // next one.
    EXPECT_EQ(Io->ReadBlocks(Io, Io->Media->MediaId, Size - 1, 2 * kBlock, Data), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Io->ReadBlocks(Io, Io->Media->MediaId, Size, kBlock, Data), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Io->WriteBlocks(Io, Io->Media->MediaId, Size, kBlock, Data), EFI_INVALID_PARAMETER);
  }

  // The order of these members matters: Top_ is initialised from Folder_, and since members are
  // destroyed in reverse, the machine goes before the folder.
  Host::TestFolder Folder_{"zel-part"};
  const fs::path Top_ = Folder_.Path();
  std::unique_ptr<Host::Machine> Machine_;
  EFI_BOOT_SERVICES *BS = nullptr;
};

TEST_F(PartitionTest, MbrPartitionsBecomeChildrenWithTheirPathsAndBlocks) {
  Bytes Disk = MbrDisk(4096);
  MbrRecord(Disk, 0, 0x0C, 2048, 1024, 0x80);
  // 3072 + 1024 is 4096, so this partition ends exactly on the disk's last block, 4095, and must
  // still be accepted.
  MbrRecord(Disk, 1, 0x83, 3072, 1024);
  // Record 2 stays empty, so this partition is number 4 although it is the third child. It also
  // lies before the others on the disk, which shows that children follow the order of the records
  // and not of their start blocks.
  MbrRecord(Disk, 3, 0x07, 63, 100);
  Boot(Disk);
  EFI_HANDLE DiskHandle = nullptr;
  std::vector<EFI_HANDLE> Children = Partitions(&DiskHandle);
  ASSERT_EQ(Children.size(), 3u);
  // The disk signature 0x1234ABCD as MbrDisk stored it, padded to the 16 bytes of the node's
  // signature field.
  const Bytes Signature = {0xCD, 0xAB, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct {
    UINT32 Number;
    UINT64 Start;
    UINT64 Size;
  } Expected[] = {{1, 2048, 1024}, {2, 3072, 1024}, {4, 63, 100}};
  for (size_t Index = 0; Index < Children.size(); Index++) {
    const auto &Part = Expected[Index];
    EXPECT_EQ(PathOf(Children[Index]),
              Join({kDiskPath, HardDrive(Part.Number, Part.Start, Part.Size, Signature, 1), kEnd}))
        << "HD(" << Part.Number << ",MBR,0x1234ABCD," << Part.Start << "," << Part.Size << ")";
    ExpectRange(Children[Index], Part.Start, Part.Size);
  }

  // Writes land in the partition's blocks of the image file.
  EFI_BLOCK_IO_PROTOCOL *Io = BlockIo(Children[1]);
  alignas(8) UINT8 Data[kBlock];
  std::memset(Data, 0xE7, sizeof(Data));
  // Block 5 of the second partition is block 3077 of the disk. The checks below look at its first
  // byte, the byte just before it and the first byte of the block after it, so a write that is
  // shifted or too long shows up.
  ASSERT_EQ(Io->WriteBlocks(Io, Io->Media->MediaId, 5, kBlock, Data), EFI_SUCCESS);
  // Needed before the image file is read back, as the write alone need not have reached it.
  ASSERT_EQ(Io->FlushBlocks(Io), EFI_SUCCESS);
  Bytes After = DiskBytes();
  EXPECT_EQ(After[(3072 + 5) * kBlock], 0xE7);
  EXPECT_EQ(After[(3072 + 5) * kBlock - 1], Disk[(3072 + 5) * kBlock - 1]);
  EXPECT_EQ(After[(3072 + 6) * kBlock], Disk[(3072 + 6) * kBlock]);

  // Each child holds the disk's block I/O open as its child controller.
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Info = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(BS->OpenProtocolInformation(DiskHandle, &gEfiBlockIoProtocolGuid, &Info, &Count), EFI_SUCCESS);
  std::vector<EFI_HANDLE> Linked;
  for (UINTN Index = 0; Index < Count; Index++) {
    // The list holds one entry per opener, whatever the reason for the open. For an open by a
    // child controller, ControllerHandle is the child's handle, so the filtered list can be
    // compared with the partition handles, order included.
    if (Info[Index].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) {
      Linked.push_back(Info[Index].ControllerHandle);
    }
  }
  BS->FreePool(Info);
  EXPECT_EQ(Linked, Children);
}

TEST_F(PartitionTest, GptPartitionsBecomeChildrenAndTheBackupStandsInForADamagedPrimary) {
  const UINT64 Blocks = 8192;
  // Both spoilers flip a bit only in the call for the primary copy and XOR with 0 in the other, so
  // the backup stays good. Byte 32 of the array is the low byte of the first entry's StartingLBA:
  // used despite its wrong checksum, it would move partition 1 from block 2048 to 2049.
  struct {
    const char *Name;
    std::function<void(Bytes &, UINT64)> Spoil;
  } Cases[] = {
      {"intact", {}},
      {"primary header CRC", [](Bytes &Disk, UINT64 Copy) { Disk[Copy * kBlock + 40] ^= Copy == 1 ? 1 : 0; }},
      {"primary entries", [](Bytes &Disk, UINT64 Copy) { Disk[2 * kBlock + 32] ^= Copy == 1 ? 1 : 0; }},
  };
  for (auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Boot(GptDisk(Blocks, {}, Case.Spoil));
    std::vector<EFI_HANDLE> Children = Partitions();
    ASSERT_EQ(Children.size(), 2u);
    EXPECT_EQ(PathOf(Children[0]), Join({kDiskPath, HardDrive(1, 2048, 2048, kGuidA, 2), kEnd}));
    // EndingLBA is inclusive, hence the + 1. With 8192 blocks the partition runs from 4096 to
    // 8152, which is 4057 blocks.
    EXPECT_EQ(PathOf(Children[1]), Join({kDiskPath, HardDrive(3, 4096, Blocks - 40 - 4096 + 1, kGuidB, 2), kEnd}));
    ExpectRange(Children[0], 2048, 2048);
    ExpectRange(Children[1], 4096, Blocks - 40 - 4096 + 1);
  }
}

TEST_F(PartitionTest, CorruptTablesGiveNoChildren) {
  const UINT64 Blocks = 8192;
  // Returns its argument unchanged. It only marks, in the table below, spoilers that leave neither
  // copy usable, so that the backup cannot stand in.
  auto Both = [](std::function<void(Bytes &, UINT64)> Spoil) { return Spoil; };
  auto Mbr = [&](std::function<void(Bytes &)> Edit) {
    Bytes Disk = MbrDisk(Blocks);
    // A valid partition is there before the edit. Expecting no children at all therefore shows
    // that one bad record rejects the whole table and not just itself.
    MbrRecord(Disk, 0, 0x0C, 2048, 1024);
    Edit(Disk);
    return Disk;
  };
  // The bad MBR records miss narrowly. 8182 with 11 blocks ends at 8192, one past the last block.
  // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits and would look small. 3071 is the last block of the
  // first partition, which covers 2048 to 3071. In the GPT cases, edits go in before the checksums
  // are computed and spoilers after.
  struct {
    const char *Name;
    Bytes Disk;
  } Cases[] = {
      {"no table at all", NumberedDisk(Blocks)},
      {"MBR partition past the disk", Mbr([&](Bytes &D) { MbrRecord(D, 1, 0x83, UINT32(Blocks - 10), 11); })},
      {"MBR partition wrapping", Mbr([](Bytes &D) { MbrRecord(D, 1, 0x83, 0xFFFFFFF0, 0x20); })},
      {"MBR partition at block 0", Mbr([](Bytes &D) { MbrRecord(D, 1, 0x83, 0, 10); })},
      {"MBR partitions overlapping", Mbr([](Bytes &D) { MbrRecord(D, 1, 0x83, 3071, 10); })},
      {"MBR bad boot indicator", Mbr([](Bytes &D) { D[446 + 16] = 0x01; })},
      {"protective MBR not at block 1", GptDisk(Blocks, {}, Both([](Bytes &D, UINT64) { Put(D, 446 + 8, 2, 4); }))},
      {"protective MBR past the disk", GptDisk(Blocks, {}, Both([](Bytes &D, UINT64) { Put(D, 446 + 12, 9000, 4); }))},
      {"header CRC", GptDisk(Blocks, {}, Both([](Bytes &D, UINT64 Copy) { D[Copy * kBlock + 40] ^= 1; }))},
      {"entry array CRC",
       GptDisk(Blocks, {}, Both([&](Bytes &D, UINT64 Copy) { D[(Copy == 1 ? 2 : Blocks - 33) * kBlock + 40] ^= 1; }))},
      {"signature", GptDisk(Blocks, [](GptHeader &H, auto &) { H.Signature ^= 1; })},
      {"revision", GptDisk(Blocks, [](GptHeader &H, auto &) { H.Revision = 0x00020000; })},
      {"header size", GptDisk(Blocks, [](GptHeader &H, auto &) { H.HeaderSize = 91; })},
      {"header larger than a block", GptDisk(Blocks, [](GptHeader &H, auto &) { H.HeaderSize = 513; })},
      {"header not where it says", GptDisk(Blocks, [](GptHeader &H, auto &) { H.MyLBA += 1; })},
      {"entry size", GptDisk(Blocks, [](GptHeader &H, auto &) { H.SizeOfPartitionEntry = 384; })},
      {"entries beyond the disk",
       GptDisk(Blocks, [](GptHeader &H, auto &) { H.NumberOfPartitionEntries = 0xFFFFFFFF; })},
      {"entries over the usable space", GptDisk(Blocks,
                                                [&](GptHeader &H, auto &) {
                                                  // Blocks 20 to 8172 would include entry blocks at
                                                  // both ends: the primary array fills 2 to 33 and the
                                                  // backup array 8159 to 8190.
                                                  H.FirstUsableLBA = 20;
                                                  H.LastUsableLBA = Blocks - 20;
                                                })},
      {"usable space past the disk", GptDisk(Blocks, [&](GptHeader &H, auto &) { H.LastUsableLBA = Blocks; })},
      {"usable space reversed", GptDisk(Blocks, [](GptHeader &H, auto &) { H.LastUsableLBA = 33; })},
      {"alternate past the disk", GptDisk(Blocks, [&](GptHeader &H, auto &) { H.AlternateLBA = Blocks; })},
      {"entry outside the usable space", GptDisk(Blocks, [](GptHeader &, auto &E) { E[0].StartingLBA = 33; })},
      {"entry reversed", GptDisk(Blocks, [](GptHeader &, auto &E) { E[0].EndingLBA = 2000; })},
      {"entries overlapping", GptDisk(Blocks, [](GptHeader &, auto &E) { E[0].EndingLBA = 4096; })},
  };
  for (auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Boot(Case.Disk);
    // Partitions counts only logical partitions, so the handle of the disk itself does not disturb
    // the zero.
    EXPECT_EQ(Partitions().size(), 0u);
  }
}

// The reader on its own: it asks only for blocks of the disk, even when the
// table names blocks far beyond it.
TEST(PartitionTableTest, ReadsStayOnTheDisk) {
  // The edit reaches both headers, so falling back to the backup leads to the same impossible
  // array.
  Bytes Disk = GptDisk(8192, [](GptHeader &H, auto &) {
    H.PartitionEntryLBA = 0xFFFFFFFFFFFFFFF0ULL;
    H.NumberOfPartitionEntries = 0xFFFFFFFF;
  });
  UINT64 LastBlock = 8191;
  bool Strayed = false;
  Host::Partition::Table Found =
      Host::Partition::ReadTable(kBlock, LastBlock, [&](UINT64 Lba, UINT64 Count, UINT8 *Buffer) {
        // Written so that nothing overflows: Count is known not to be 0 before 1 is taken off, and
        // Lba not to exceed LastBlock before it is subtracted. With LastBlock 8191, Lba 8190 and
        // Count 2 compare 1 with 1 and pass; Count 3 strays. The sum Lba + Count could wrap for
        // huge values.
        Strayed = Strayed || Count == 0 || Lba > LastBlock || Count - 1 > LastBlock - Lba;
        // Strayed stays set once it is true, so no later request is copied either, and the memcpy
        // cannot leave Disk.
        if (!Strayed) {
          std::memcpy(Buffer, Disk.data() + Lba * kBlock, Count * kBlock);
        }
        return !Strayed;
      });
  EXPECT_FALSE(Strayed);
  // A refused GPT still reports its scheme. The refusal shows in the empty partition list and in
  // the reason text.
  EXPECT_EQ(Found.Kind, Host::Partition::Scheme::Gpt);
  EXPECT_TRUE(Found.Partitions.empty());
  EXPECT_FALSE(Found.Refused.empty());
}

// A GPT on a very large disk, so that only the reader's own cap bounds the
// entry array: arrays up to the cap are read and used, larger ones are
// refused before a block of them is read or a byte allocated for them.
TEST(PartitionTableTest, EntryArrayIsCapped) {
  // 8192 entries of 128 bytes and 2048 of 512 both make exactly 1 MiB, so the limit is on the
  // bytes of the array and not on the number of entries. One entry more, 8193 of 128 bytes, is
  // already too large.
  struct {
    const char *Name;
    UINT32 Entries;
    UINT32 EntrySize;
    bool Accepted;
  } Cases[] = {
      {"the usual array", 128, 128, true},
      {"entries up to the cap", 8192, 128, true},
      {"large entries up to the cap", 2048, 512, true},
      {"one entry past the cap", 8193, 128, false},
      {"every entry a 32-bit count allows", 0xFFFFFFFF, 128, false},
      {"entries of 2 GiB", 4, 0x80000000, false},
  };
  const UINT64 LastBlock = (UINT64(1) << 36) - 1;  // 32 TiB
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Widened before multiplying: 4 entries of 0x80000000 bytes make 2^33, which would be 0 in 32
    // bits.
    const UINT64 ArrayBytes = UINT64(Case.Entries) * Case.EntrySize;
    // Rounds up to whole blocks. 8193 entries of 128 bytes are 1048704 bytes, a quarter of a block
    // over 2048, and so take 2049.
    const UINT64 ArrayBlocks = (ArrayBytes + kBlock - 1) / kBlock;
    // Keyed by block number. A block that is not in the map reads as zeros, which is how a 32 TiB
    // disk fits in memory.
    std::map<UINT64, Bytes> Disk;  // the blocks that are not all zeros
    Bytes Mbr(kBlock, 0);
    // The size field has 32 bits and the disk has 2^36 blocks, so the record carries the largest
    // value the field can hold.
    MbrRecord(Mbr, 0, 0xEE, 1, 0xFFFFFFFF);
    Mbr[510] = 0x55;
    Mbr[511] = 0xAA;
    Disk[0] = Mbr;

    GptHeader Header{};
    Header.Signature = Host::Partition::kGptSignature;
    Header.Revision = Host::Partition::kGptRevision;
    Header.HeaderSize = sizeof(GptHeader);
    Header.MyLBA = 1;
    Header.AlternateLBA = LastBlock;
    Header.PartitionEntryLBA = 2;
    // The usable space starts behind the array, and on the next line leaves the same room for a
    // backup array before the last block. Even the largest array, about 2^30 blocks, fits on this
    // disk, so its position gives no other reason to refuse it.
    Header.FirstUsableLBA = 2 + ArrayBlocks;
    Header.LastUsableLBA = LastBlock - 1 - ArrayBlocks;
    Header.NumberOfPartitionEntries = Case.Entries;
    Header.SizeOfPartitionEntry = Case.EntrySize;
    GptEntry First{};
    std::memcpy(&First.PartitionTypeGUID, kEspType.data(), 16);
    std::memcpy(&First.UniquePartitionGUID, kGuidA.data(), 16);
    First.StartingLBA = Header.FirstUsableLBA;
    First.EndingLBA = Header.FirstUsableLBA + 2047;
    Bytes FirstBlock(kBlock, 0);
    std::memcpy(FirstBlock.data(), &First, sizeof(First));
    // Only the first entry is in use. It sits at the start of the array whatever the entry size,
    // so this one block serves all cases.
    Disk[2] = FirstBlock;
    // The CRC of arrays small enough to checksum here, so that only the cap
    // can refuse the one just past it.
    if (ArrayBytes <= 64 * 1024 * 1024) {
      Bytes Array(ArrayBytes, 0);
      std::memcpy(Array.data(), &First, sizeof(First));
      Header.PartitionEntryArrayCRC32 = Host::Crc32(Array.data(), Array.size());
    }
    // HeaderCRC32 is still 0 from the initialiser, as the checksum requires. No field may change
    // after this line.
    Header.HeaderCRC32 = Host::Crc32(&Header, sizeof(Header));
    Bytes HeaderBlock(kBlock, 0);
    std::memcpy(HeaderBlock.data(), &Header, sizeof(Header));
    // No backup header is stored, so the last block reads as zeros and the accepted cases rest on
    // the primary copy alone.
    Disk[1] = HeaderBlock;

    UINT64 LargestRead = 0;
    Host::Partition::Table Found =
        Host::Partition::ReadTable(kBlock, LastBlock, [&](UINT64 Lba, UINT64 Count, UINT8 *Buffer) {
          LargestRead = std::max(LargestRead, Count);
          std::memset(Buffer, 0, Count * kBlock);
          // lower_bound gives the first stored block at or after Lba, so the subtraction cannot go
          // below zero. Stored blocks within the request are laid over the zeros at their distance
          // from Lba.
          for (auto At = Disk.lower_bound(Lba); At != Disk.end() && At->first - Lba < Count; ++At) {
            std::memcpy(Buffer + (At->first - Lba) * kBlock, At->second.data(), kBlock);
          }
          // Reads always succeed here, so a refusal cannot come from a failed read.
          return true;
        });
    EXPECT_LE(LargestRead * kBlock, Host::Partition::kGptMaxEntryArrayBytes);
    EXPECT_EQ(Found.Kind, Host::Partition::Scheme::Gpt);
    if (Case.Accepted) {
      ASSERT_EQ(Found.Partitions.size(), 1u) << Found.Refused;
      EXPECT_EQ(Found.Partitions[0].Start, Header.FirstUsableLBA);
      EXPECT_EQ(Found.Partitions[0].Size, 2048u);
    } else {
      EXPECT_TRUE(Found.Partitions.empty());
      // Checking the reason matters because the two largest arrays carry no valid checksum:
      // refusing them for that would leave the cap untested.
      EXPECT_NE(Found.Refused.find("entry array is larger"), std::string::npos) << Found.Refused;
    }
  }
}

}  // namespace

// The storage devices of a real machine: the handles and device paths of
// volumes and disks (node by node), LocateDevicePath at every level, volumes
// added after start and the lookup of the volume holding a host path.
#include <HostPkg/TestFolder.h>
#include <HostPkg/Machine.h>
#include <HostPkg/Storage.h>

#include <Guid/FileInfo.h>
#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/SimpleFileSystem.h>

#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<UINT8>;

// Node bytes written out by hand, as a reader of the device path would see them.
const Bytes kPciRoot = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00};
// A PCI node: type 1, subtype 1, length 6, then the function (2) before the device (0x1F).
// Swapping those last two bytes would name another PCI function.
const Bytes kSataController = {0x01, 0x01, 0x06, 0x00, 0x02, 0x1F};
// The node that ends an entire device path. Tests subtract its size to strip the terminator from a
// path before adding more nodes.
const Bytes kEnd = {0x7F, 0xFF, 0x04, 0x00};

// Builds a SATA messaging node of 10 bytes: the port in little-endian order, then 0xFFFF for a
// device attached without a port multiplier, then logical unit 0. Sata(1) therefore carries 01 00
// in bytes 4 and 5.
Bytes Sata(UINT16 Port) {
  return {0x03, 0x12, 0x0A, 0x00, UINT8(Port), UINT8(Port >> 8), 0xFF, 0xFF, 0x00, 0x00};
}

// Emits the low byte first, so LittleEndian(2048, 8) yields 00 08 followed by six zero bytes. Size
// must not exceed 8, because a shift of 64 bits or more is undefined for a UINT64.
Bytes LittleEndian(UINT64 Value, int Size) {
  Bytes Out;
  for (int Index = 0; Index < Size; Index++) {
    Out.push_back(UINT8(Value >> (8 * Index)));
  }
  return Out;
}

// Concatenates the parts as they are and adds no terminator, so a caller that needs a complete
// device path passes kEnd as the last part.
Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) {
    Out.insert(Out.end(), Part.begin(), Part.end());
  }
  return Out;
}

class StorageTest : public ::testing::Test {
 protected:
  // Prepares host files but starts no machine; each test calls Boot with the configuration it
  // needs. "other" is created here yet stays outside the machine until a test adds it.
  void SetUp() override {
    for (const char *Name : {"boot", "data", "other"}) {
      fs::create_directories(Top_ / Name / "EFI");
    }
    std::ofstream(Top_ / "boot" / "EFI" / "app.efi") << "app";
    // Eight blocks of 512 bytes, all 0x5A, which is why the tests expect 7 as the disk's last
    // block and 0x5A as its last byte.
    std::ofstream(Top_ / "disk.img", std::ios::binary) << std::string(8 * 512, '\x5A');
  }
  void TearDown() override { Machine_.reset(); }

  // Starts a machine and refreshes BS from it. The new machine is built before the assignment
  // destroys an old one, so a test that boots again resets Machine_ first to keep the two from
  // overlapping. If construction throws, BS is not updated.
  void Boot(std::vector<std::string> Volumes, std::vector<std::string> Disks) {
    Host::MachineConfig Config;
    Config.Headless = true;
    Config.VirtualClock = true;
    Config.Volumes = std::move(Volumes);
    Config.Disks = std::move(Disks);
    Machine_ = std::make_unique<Host::Machine>(Config);
    Machine_->ThrowOnTerminate = true;
    BS = Machine_->BootServices();
  }

  // Returns an empty vector when the lookup fails, so callers use .at(0) or check the size before
  // indexing. The handle array comes from pool memory that the caller owns, hence the copy and the
  // FreePool.
  std::vector<EFI_HANDLE> HandlesWith(EFI_GUID &Guid) {
    UINTN Count = 0;
    EFI_HANDLE *Buffer = nullptr;
    std::vector<EFI_HANDLE> Result;
    if (BS->LocateHandleBuffer(ByProtocol, &Guid, nullptr, &Count, &Buffer) == EFI_SUCCESS) {
      Result.assign(Buffer, Buffer + Count);
      BS->FreePool(Buffer);
    }
    return Result;
  }

  // Copies the handle's device path into a byte vector, end node included, or returns an empty
  // vector when the handle has no path. The protocol's own memory is only read and stays with the
  // machine.
  Bytes PathOf(EFI_HANDLE Handle) {
    UINT8 *Path = nullptr;
    if (BS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)) != EFI_SUCCESS) {
      return {};
    }
    Bytes Out;
    for (;;) {
      // The node length is a 16-bit little-endian value in bytes 2 and 3 and covers the 4-byte
      // header. The walk depends on it being nonzero, since it is also the step to the next node.
      UINTN Length = Path[2] | (Path[3] << 8);
      Out.insert(Out.end(), Path, Path + Length);
      // Both type and subtype are tested, because an end node of another subtype merely separates
      // instances of a multi-instance path and more nodes follow it.
      if (Path[0] == END_DEVICE_PATH_TYPE && Path[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
        return Out;
      }
      Path += Length;
    }
  }

  // LocateDevicePath's handle for Path, and how many bytes it left over.
  EFI_HANDLE Locate(EFI_GUID &Guid, Bytes Path, size_t &Left) {
    // Path is taken by value, so this pointer goes into a private copy that lives until the
    // function returns. LocateDevicePath moves the pointer forward past the part it matched.
    EFI_DEVICE_PATH_PROTOCOL *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
    EFI_HANDLE Handle = nullptr;
    if (BS->LocateDevicePath(&Guid, &Remaining, &Handle) != EFI_SUCCESS) {
      return nullptr;
    }
    // With a 12-byte root, a 10-byte file node and a 4-byte end, the path has 26 bytes; a match on
    // the root advances Remaining by 12 and leaves 14. On failure Left keeps the caller's value.
    Left = Path.size() - (reinterpret_cast<UINT8 *>(Remaining) - Path.data());
    return Handle;
  }

  // Builds the first 24 of the 42 (0x2A) bytes of a hard drive node: a 4-byte header, partition
  // number 1, start block 2048 and the size. The 16-byte signature and the two format bytes are
  // left to the caller, since the signature is not known in advance.
  Bytes Partition(const fs::path &Folder) {
    struct statvfs Host {};
    EXPECT_EQ(statvfs(Folder.c_str(), &Host), 0);
    Bytes Node = {0x04, 0x01, 0x2A, 0x00};
    // The expected size is that of the host file system in 512-byte blocks: 1000 fragments of 4096
    // bytes give 8000. The cast makes the multiplication 64 bits wide.
    Bytes Numbers =
        Join({LittleEndian(1, 4), LittleEndian(2048, 8), LittleEndian(UINT64(Host.f_blocks) * Host.f_frsize / 512, 8)});
    return Join({Node, Numbers});
  }

  // The order of these members matters: Top_ is initialised from Folder_, and destruction runs in
  // reverse, so the machine goes before the folder that its volumes and disks live in.
  Host::TestFolder Folder_{"zel-sto"};
  const fs::path Top_ = Folder_.Path();
  std::unique_ptr<Host::Machine> Machine_;
  // Borrowed from Machine_. After Machine_.reset() it dangles until the next successful Boot.
  EFI_BOOT_SERVICES *BS = nullptr;
};

// Checks the device paths byte by byte, then the block I/O data, and finally boots three more
// times to see when the partition GUIDs stay the same and when they change.
TEST_F(StorageTest, VolumesAndDisksSitOnASataControllerUnderThePciRoot) {
  // SATA ports are handed out to the volumes first and then to the disks: "boot" gets port 0,
  // "data" port 1 and the image port 2. The ":ro" suffix makes a volume read-only.
  Boot({(Top_ / "boot").string(), (Top_ / "data").string() + ":ro"}, {(Top_ / "disk.img").string()});
  std::vector<EFI_HANDLE> Volumes = HandlesWith(gEfiSimpleFileSystemProtocolGuid);
  ASSERT_EQ(Volumes.size(), 2u);
  // Volumes carry block I/O as well as a file system, so two volumes and one disk give three
  // handles. The disk is the one that is not among the volumes.
  std::vector<EFI_HANDLE> Blocks = HandlesWith(gEfiBlockIoProtocolGuid);
  ASSERT_EQ(Blocks.size(), 3u);
  EFI_HANDLE Disk = nullptr;
  for (EFI_HANDLE Handle : Blocks) {
    if (Handle != Volumes[0] && Handle != Volumes[1]) {
      Disk = Handle;
    }
  }
  ASSERT_NE(Disk, nullptr);

  // Volume paths: the fixed head, then the partition with its GUID.
  Bytes Signatures[2];
  // Pairing the index with a folder and a port relies on the handles being returned in the order
  // in which the volumes were configured.
  for (int Index = 0; Index < 2; Index++) {
    Bytes Path = PathOf(Volumes[Index]);
    fs::path Folder = Top_ / (Index == 0 ? "boot" : "data");
    Bytes Head = Join({kPciRoot, kSataController, Sata(UINT16(Index)), Partition(Folder)});
    // The head is 12 + 6 + 10 + 24 = 52 bytes. With the 16-byte GUID, the two format bytes and the
    // end node the whole path has 74.
    ASSERT_EQ(Path.size(), Head.size() + 16 + 2 + kEnd.size());
    EXPECT_EQ(Bytes(Path.begin(), Path.begin() + Head.size()), Head) << "volume " << Index;
    Signatures[Index].assign(Path.begin() + Head.size(), Path.begin() + Head.size() + 16);
    // The third field of an EFI GUID is stored little-endian, so its high byte, which holds the
    // version in its upper four bits, is byte 7 and not byte 6.
    EXPECT_EQ(Signatures[Index][7] >> 4, 8) << "a version-8 GUID";
    // The variant is the top two bits of byte 8, binary 10, so the shifted value is 2.
    EXPECT_EQ(Signatures[Index][8] >> 6, 2) << "of the RFC variant";
    EXPECT_EQ(Bytes(Path.end() - 6, Path.end()), Join({{0x02, 0x02}, kEnd})) << "GPT, GUID signature";
  }
  EXPECT_NE(Signatures[0], Signatures[1]);
  // A raw disk's path stops at its SATA node, with no partition node after it.
  EXPECT_EQ(PathOf(Disk), Join({kPciRoot, kSataController, Sata(2), kEnd}));

  // The disk and the read-only volume as their block I/O reports them.
  EFI_BLOCK_IO_PROTOCOL *Io = nullptr;
  ASSERT_EQ(BS->HandleProtocol(Disk, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&Io)), EFI_SUCCESS);
  EXPECT_EQ(Io->Media->LastBlock, 7u);
  EXPECT_EQ(Io->Media->LogicalPartition, FALSE);
  alignas(8) UINT8 Block[512];
  EXPECT_EQ(Io->ReadBlocks(Io, Io->Media->MediaId, 7, 512, Block), EFI_SUCCESS);
  EXPECT_EQ(Block[511], 0x5A);
  // A media ID other than the current one must be refused even though the block and the buffer are
  // valid.
  EXPECT_EQ(Io->ReadBlocks(Io, Io->Media->MediaId + 1, 7, 512, Block), EFI_MEDIA_CHANGED);
  ASSERT_EQ(BS->HandleProtocol(Volumes[1], &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&Io)), EFI_SUCCESS);
  EXPECT_EQ(Io->Media->ReadOnly, TRUE);
  EXPECT_EQ(Io->Media->LogicalPartition, TRUE);
  // The volume's block I/O describes a partition, but reading its blocks fails: the contents are
  // reached through the file system protocol.
  EXPECT_EQ(Io->ReadBlocks(Io, Io->Media->MediaId, 0, 512, Block), EFI_DEVICE_ERROR);

  // The same set-up gets the same GUIDs in another run, and in another
  // folder of the same last names; a volume at another place gets another.
  Host::TestFolder Elsewhere{"zel-sto"};
  // The first round uses the original folders again and the second uses a different parent.
  // Neither configures the disk, so the GUIDs must not depend on it either.
  for (const fs::path &Parent : {Top_, Elsewhere.Path()}) {
    fs::create_directories(Parent / "boot");
    fs::create_directories(Parent / "data");
    Machine_.reset();
    Boot({(Parent / "boot").string(), (Parent / "data").string() + ":ro"}, {});
    std::vector<EFI_HANDLE> Again = HandlesWith(gEfiSimpleFileSystemProtocolGuid);
    ASSERT_EQ(Again.size(), 2u);
    for (int Index = 0; Index < 2; Index++) {
      Bytes Path = PathOf(Again[Index]);
      // The GUID is located from the end of the path: 74 - 16 - 2 - 4 = 52, the offset just after
      // the head.
      size_t At = Path.size() - 16 - 2 - kEnd.size();
      EXPECT_EQ(Bytes(Path.begin() + At, Path.begin() + At + 16), Signatures[Index]) << Parent << " " << Index;
    }
  }
  Machine_.reset();
  // "data" is now the first volume instead of the second and has no ":ro" suffix, so its GUID must
  // differ from the one recorded at index 1.
  Boot({(Top_ / "data").string()}, {});
  Bytes Moved = PathOf(HandlesWith(gEfiSimpleFileSystemProtocolGuid).at(0));
  size_t At = Moved.size() - 16 - 2 - kEnd.size();
  EXPECT_NE(Bytes(Moved.begin() + At, Moved.begin() + At + 16), Signatures[1]);
}

// A disk entry may ask for an injected write fault; a count that is no
// number is refused with the entry named.
TEST_F(StorageTest, DiskEntryCanInjectAWriteFault) {
  const std::string Image = (Top_ / "disk.img").string();
  Boot({(Top_ / "boot").string()}, {Image + ":fail-writes-after=1"});
  EFI_HANDLE Disk = nullptr;
  for (EFI_HANDLE Handle : HandlesWith(gEfiBlockIoProtocolGuid)) {
    if (HandlesWith(gEfiSimpleFileSystemProtocolGuid)[0] != Handle) {
      Disk = Handle;
    }
  }
  ASSERT_NE(Disk, nullptr);
  EFI_BLOCK_IO_PROTOCOL *Io = nullptr;
  ASSERT_EQ(BS->HandleProtocol(Disk, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&Io)), EFI_SUCCESS);
  alignas(8) static UINT8 Buffer[2 * 512] = {};
  // The allowance counts blocks and not calls: a request for two blocks exceeds 1 and fails,
  // although it is the first write. The single-block write after it succeeds, so the refused
  // request did not use up the allowance.
  EXPECT_EQ(Io->WriteBlocks(Io, Io->Media->MediaId, 0, sizeof(Buffer), Buffer), EFI_DEVICE_ERROR);
  EXPECT_EQ(Io->WriteBlocks(Io, Io->Media->MediaId, 0, 512, Buffer), EFI_SUCCESS);
  Machine_.reset();

  // The bad counts are an empty one, a letter, a negative number and digits followed by a suffix.
  // Trailing characters must be rejected too, or "2k" would pass as 2.
  for (const char *Bad :
       {":fail-writes-after=", ":fail-writes-after=x", ":fail-writes-after=-1", ":fail-writes-after=2k"}) {
    EXPECT_THROW(Boot({(Top_ / "boot").string()}, {Image + Bad}), std::runtime_error) << Bad;
  }
}

// A disk entry may give the image 4096-byte blocks, and "no-media" is a
// removable drive with nothing in it; other block sizes are refused.
TEST_F(StorageTest, DiskEntriesForLargeBlocksAndAnEmptyDrive) {
  // Fills the three blocks with 'A', 'B' and 'C', so a read that scaled the block number wrongly
  // would return the wrong letter.
  std::string Blocks;
  for (int Block = 0; Block < 3; Block++) {
    Blocks += std::string(4096, static_cast<char>('A' + Block));
  }
  std::ofstream(Top_ / "large.img", std::ios::binary) << Blocks;
  Boot({(Top_ / "boot").string()}, {(Top_ / "large.img").string() + ":block-size=4096", "no-media"});
  std::vector<EFI_BLOCK_IO_PROTOCOL *> Disks;
  EFI_HANDLE Volume = HandlesWith(gEfiSimpleFileSystemProtocolGuid).at(0);
  for (EFI_HANDLE Handle : HandlesWith(gEfiBlockIoProtocolGuid)) {
    EFI_BLOCK_IO_PROTOCOL *Io = nullptr;
    ASSERT_EQ(BS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&Io)), EFI_SUCCESS);
    if (Handle != Volume) {
      Disks.push_back(Io);
    }
  }
  ASSERT_EQ(Disks.size(), 2u);
  // Tells the two drives apart by whether a medium is present, so the test does not depend on the
  // order of the handles.
  EFI_BLOCK_IO_PROTOCOL *Large = Disks[0]->Media->MediaPresent ? Disks[0] : Disks[1];
  EFI_BLOCK_IO_PROTOCOL *Empty = Large == Disks[0] ? Disks[1] : Disks[0];
  EXPECT_EQ(Large->Media->BlockSize, 4096u);
  EXPECT_EQ(Large->Media->LastBlock, 2u);
  alignas(8) static UINT8 Buffer[4096] = {};
  // Block 1 starts at byte 4096 of the image, so the result must be 4096 times 'B'.
  ASSERT_EQ(Large->ReadBlocks(Large, Large->Media->MediaId, 1, sizeof(Buffer), Buffer), EFI_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Buffer), sizeof(Buffer)), Blocks.substr(4096, 4096));
  // 512 bytes are not a whole number of 4096-byte blocks. The next read has a proper size but
  // starts at block 3, one past the last.
  EXPECT_EQ(Large->ReadBlocks(Large, Large->Media->MediaId, 0, 512, Buffer), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(Large->ReadBlocks(Large, Large->Media->MediaId, 3, sizeof(Buffer), Buffer), EFI_INVALID_PARAMETER);

  EXPECT_FALSE(Empty->Media->MediaPresent);
  EXPECT_TRUE(Empty->Media->RemovableMedia);
  EXPECT_EQ(Empty->ReadBlocks(Empty, Empty->Media->MediaId, 0, 512, Buffer), EFI_NO_MEDIA);
  EXPECT_EQ(Empty->WriteBlocks(Empty, Empty->Media->MediaId, 0, 512, Buffer), EFI_NO_MEDIA);
  Machine_.reset();

  for (const char *Bad : {":block-size=1024", ":block-size=", ":block-size=4k"}) {
    EXPECT_THROW(Boot({(Top_ / "boot").string()}, {(Top_ / "large.img").string() + Bad}), std::runtime_error) << Bad;
  }
}

// Asks for the root, the controller, the SATA device and the volume in turn, each time with a file
// node appended, and expects the handle whose own path is exactly that level.
TEST_F(StorageTest, LocateDevicePathFindsEveryLevel) {
  Boot({(Top_ / "boot").string()}, {(Top_ / "disk.img").string()});
  EFI_HANDLE Volume = HandlesWith(gEfiSimpleFileSystemProtocolGuid).at(0);
  // The length 10 is the 4-byte header plus 'a', 'b' and a terminating zero at two bytes each. The
  // file need not exist, since only device paths are compared.
  Bytes File = {0x04, 0x04, 0x0A, 0x00, 'a', 0, 'b', 0, 0, 0};  // \ab
  Bytes Levels[] = {
      Join({kPciRoot, kEnd}),
      Join({kPciRoot, kSataController, kEnd}),
      Join({kPciRoot, kSataController, Sata(0), kEnd}),
      PathOf(Volume),
  };
  std::vector<EFI_HANDLE> Found;
  for (const Bytes &Level : Levels) {
    // A file node after the level is what LocateDevicePath leaves over.
    Bytes WithFile(Level.begin(), Level.end() - kEnd.size());
    WithFile = Join({WithFile, File, kEnd});
    size_t Left = 0;
    EFI_HANDLE Handle = Locate(gEfiDevicePathProtocolGuid, WithFile, Left);
    ASSERT_NE(Handle, nullptr);
    // The rest is the file node and the end node, 10 + 4 = 14 bytes. More would mean that the
    // match stopped at a level further up.
    EXPECT_EQ(Left, File.size() + kEnd.size());
    EXPECT_EQ(PathOf(Handle), Level);
    Found.push_back(Handle);
  }
  EXPECT_EQ(Found.back(), Volume);
  for (size_t Index = 1; Index < Found.size(); Index++) {
    EXPECT_NE(Found[Index], Found[Index - 1]) << "each level has its own handle";
  }
  size_t Left = 0;
  EXPECT_EQ(Locate(gEfiSimpleFileSystemProtocolGuid, Join({PathOf(Volume), File}), Left), Volume);
  // The disk carries block I/O itself; a volume's SATA device only its path.
  EFI_HANDLE Disk = Locate(gEfiBlockIoProtocolGuid, Join({kPciRoot, kSataController, Sata(1), kEnd}), Left);
  ASSERT_NE(Disk, nullptr);
  EXPECT_EQ(Left, kEnd.size());
  EXPECT_EQ(PathOf(Disk), Join({kPciRoot, kSataController, Sata(1), kEnd}));
  // A null result also shows that neither the controller nor the root carries block I/O, since
  // either would match as a shorter prefix of this path.
  EXPECT_EQ(Locate(gEfiBlockIoProtocolGuid, Join({kPciRoot, kSataController, Sata(0), kEnd}), Left), nullptr);
}

TEST_F(StorageTest, VolumesAddedLaterAndTheVolumeOfAHostPath) {
  Boot({(Top_ / "boot").string()}, {});
  Host::StorageDevices &Storage = Machine_->Storage();
  std::u16string Path;
  // The ".." must be resolved before the host path is compared with the volume folders. From here
  // on the local Boot hides the fixture's method of that name in this test.
  EFI_HANDLE Boot = Storage.FindVolume((Top_ / "boot" / "EFI" / ".." / "EFI" / "app.efi").string(), &Path);
  ASSERT_NE(Boot, nullptr);
  EXPECT_EQ(Path, u"\\EFI\\app.efi");
  // The volume's own folder maps to its root, a single backslash, and not to an empty path.
  EXPECT_EQ(Storage.FindVolume((Top_ / "boot").string(), &Path), Boot);
  EXPECT_EQ(Path, u"\\");
  EXPECT_EQ(Storage.FindVolume((Top_ / "other" / "EFI").string()), nullptr);
  // "boot-not" begins with the same letters as the volume "boot", so a plain string prefix
  // comparison would wrongly claim it. The match has to end at a path component.
  EXPECT_EQ(Storage.FindVolume((Top_ / "boot-not").string()), nullptr);
  // A link inside a volume to a file outside does not make the file the volume's.
  fs::create_symlink(Top_ / "disk.img", Top_ / "boot" / "link.img");
  EXPECT_EQ(Storage.FindVolume((Top_ / "boot" / "link.img").string()), nullptr);

  // The second argument asks for a read-only volume, which the attempt to create a file further
  // down confirms.
  EFI_HANDLE Other = Storage.AddVolume((Top_ / "other").string(), true);
  ASSERT_NE(Other, nullptr);
  EXPECT_EQ(HandlesWith(gEfiSimpleFileSystemProtocolGuid).size(), 2u);
  EXPECT_EQ(Storage.FindVolume((Top_ / "other" / "EFI").string(), &Path), Other);
  EXPECT_EQ(Path, u"\\EFI");
  Bytes OtherPath = PathOf(Other);
  // The added volume takes port 1, the next after the one configured at start.
  Bytes Head = Join({kPciRoot, kSataController, Sata(1)});
  // 42 is the full length of the hard drive node, so the path has 28 + 42 + 4 = 74 bytes.
  // Partition supplies the node's first 24 bytes; the signature is not compared here.
  ASSERT_EQ(OtherPath.size(), Head.size() + 42 + kEnd.size());
  EXPECT_EQ(Bytes(OtherPath.begin(), OtherPath.begin() + Head.size()), Head);
  EXPECT_EQ(Bytes(OtherPath.begin() + Head.size(), OtherPath.begin() + Head.size() + 24), Partition(Top_ / "other"));

  // Nested folders: the innermost volume holds the file.
  EFI_HANDLE Inner = Storage.AddVolume((Top_ / "boot" / "EFI").string(), false);
  EXPECT_EQ(Storage.FindVolume((Top_ / "boot" / "EFI" / "app.efi").string(), &Path), Inner);
  EXPECT_EQ(Path, u"\\app.efi");

  // The added volume works through its protocol, read-only as asked.
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  ASSERT_EQ(BS->HandleProtocol(Other, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&FileSystem)),
            EFI_SUCCESS);
  EFI_FILE_PROTOCOL *Root = nullptr;
  ASSERT_EQ(FileSystem->OpenVolume(FileSystem, &Root), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *File = nullptr;
  EXPECT_EQ(Root->Open(Root, &File, const_cast<CHAR16 *>(u"new"),
                       EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0),
            EFI_WRITE_PROTECTED);
  // The folder on the host is named "EFI", so opening "efi" also shows that names are matched
  // without regard to case.
  ASSERT_EQ(Root->Open(Root, &File, const_cast<CHAR16 *>(u"efi"), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EXPECT_EQ(File->Close(File), EFI_SUCCESS);
  // Root stays open: the machine frees what firmware left open.
}

// Passes one event through OpenEx and ReadEx and polls it after each request. The outcome of a
// request is in Token.Status, while the return value says whether the request was accepted.
TEST_F(StorageTest, TokenEventsAreSignalledAtOnce) {
  Boot({(Top_ / "boot").string()}, {});
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  ASSERT_EQ(BS->HandleProtocol(HandlesWith(gEfiSimpleFileSystemProtocolGuid).at(0), &gEfiSimpleFileSystemProtocolGuid,
                               reinterpret_cast<VOID **>(&FileSystem)),
            EFI_SUCCESS);
  EFI_FILE_PROTOCOL *Root = nullptr;
  ASSERT_EQ(FileSystem->OpenVolume(FileSystem, &Root), EFI_SUCCESS);
  EFI_EVENT Event = nullptr;
  // Type 0 without a notify function gives an event that can be polled. CheckEvent clears the
  // signal when it finds one, so each successful check also readies the event for the next
  // request.
  ASSERT_EQ(BS->CreateEvent(0, TPL_CALLBACK, nullptr, nullptr, &Event), EFI_SUCCESS);
  ASSERT_EQ(BS->CheckEvent(Event), EFI_NOT_READY);

  EFI_FILE_IO_TOKEN Token{Event, EFI_NOT_READY, 0, nullptr};
  EFI_FILE_PROTOCOL *File = nullptr;
  EXPECT_EQ(Root->OpenEx(Root, &File, const_cast<CHAR16 *>(u"missing"), EFI_FILE_MODE_READ, 0, &Token), EFI_SUCCESS)
      << "the request was taken; its result is in the token";
  EXPECT_EQ(Token.Status, EFI_NOT_FOUND);
  EXPECT_EQ(BS->CheckEvent(Event), EFI_SUCCESS);

  ASSERT_EQ(Root->OpenEx(Root, &File, const_cast<CHAR16 *>(u"EFI\\APP.EFI"), EFI_FILE_MODE_READ, 0, &Token),
            EFI_SUCCESS);
  ASSERT_EQ(Token.Status, EFI_SUCCESS);
  EXPECT_EQ(BS->CheckEvent(Event), EFI_SUCCESS);
  char Buffer[8] = {};
  // The token is rebuilt for the read. BufferSize goes in as the capacity, 8, and comes back as
  // the number of bytes read, 3 for "app".
  Token = {Event, EFI_NOT_READY, sizeof(Buffer), Buffer};
  EXPECT_EQ(File->ReadEx(File, &Token), EFI_SUCCESS);
  EXPECT_EQ(Token.Status, EFI_SUCCESS);
  EXPECT_EQ(std::string(Buffer, Token.BufferSize), "app");
  EXPECT_EQ(BS->CheckEvent(Event), EFI_SUCCESS);
  // The previous check consumed the signal, so a second success would mean that the read had
  // signalled the event twice or that the signal was not cleared.
  EXPECT_EQ(BS->CheckEvent(Event), EFI_NOT_READY);
  File->Close(File);
  Root->Close(Root);
  BS->CloseEvent(Event);
}

}  // namespace

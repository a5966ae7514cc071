// The SCSI bus and disk driver images over the machine's SCSI pass-thru:
// units become block devices of the right size, reads and writes reach the
// image in both command forms, failures come back as block I/O errors, and
// a FAT image made by mkfs.fat and mtools mounts and is written to so that
// mtools and fsck.fat agree afterwards.
#include <HostPkg/DriverImages.h>
#include <HostPkg/ScsiPassThru.h>
#include <HostPkg/TestFolder.h>

#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/ScsiIo.h>
#include <Protocol/SimpleFileSystem.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;

// PciRoot(0)/Pci(0x10,N): the adapter's path before its end node.
constexpr size_t kAdapterPathLength = sizeof(ACPI_HID_DEVICE_PATH) + sizeof(PCI_DEVICE_PATH);

// Runs the bus and disk driver images against model units whose image bytes, received opcodes and
// pending sense data the tests set and inspect. A test builds its units and calls Start, which
// attaches them and starts the drivers; OnAdapter and BlockIo then find the resulting handles by
// device path. Pattern supplies data that shows misplaced blocks. Shell runs outside tools for the
// FAT test, folding their error output into the returned text and recording a test failure,
// without stopping, when a command does not exit with 0.
std::string Shell(const std::string &Command) {
  std::string Output;
  FILE *Pipe = popen(("MTOOLS_SKIP_CHECK=1 " + Command + " 2>&1").c_str(), "r");
  char Buffer[4096];
  size_t Got;
  while (Pipe != nullptr && (Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0) {
    Output.append(Buffer, Got);
  }
  // If popen failed, Raw is -1, which WIFEXITED does not take for a normal exit, so that case
  // fails the expectation too.
  int Raw = Pipe != nullptr ? pclose(Pipe) : -1;
  EXPECT_TRUE(WIFEXITED(Raw) && WEXITSTATUS(Raw) == 0) << Command << "\n" << Output;
  return Output;
}

// Index * 7 alone repeats every 256 bytes, which would make all 512-byte blocks alike. Index / 509
// shifts them: with Seed 1, byte 0 is 1 and byte 512 is 3584 + 1 + 1, which is 2 modulo 256. A
// transfer that lands one block off therefore does not compare equal.
Bytes Pattern(size_t Size, UINT8 Seed) {
  Bytes Out(Size);
  for (size_t Index = 0; Index < Size; Index++) {
    Out[Index] = static_cast<UINT8>(Index * 7 + Seed + Index / 509);
  }
  return Out;
}

class ScsiDisk : public ::testing::Test {
 protected:
  void Start(std::vector<std::shared_ptr<Host::ScsiDiskModel>> Units) {
    // The copy shares ownership of the models, so a test can still look into them after the
    // adapter has taken the list.
    Units_ = Units;
    Adapter_ = PassThru_.AddAdapter(std::move(Units));
    ASSERT_EQ(Host::StartDriverImages(Machine_, {"ScsiBusDxe", "ScsiDiskDxe"}), "");
  }

  // Handles of a protocol whose device path starts with the adapter's.
  std::vector<EFI_HANDLE> OnAdapter(EFI_GUID *Protocol) {
    std::vector<EFI_HANDLE> Found;
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    // Having no handle with the protocol is an error status here and gives an empty list, which
    // the disconnect test relies on.
    if (gBS()->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &Count, &Handles) != EFI_SUCCESS) {
      return Found;
    }
    EFI_DEVICE_PATH_PROTOCOL *Mine = nullptr;
    gBS()->HandleProtocol(Adapter_, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Mine));
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
      // The adapter's own path would match itself, so it is skipped. Comparing just the leading
      // nodes accepts anything below the adapter, units and partitions alike, and leaves out the
      // machine's other devices.
      if (Handles[Index] != Adapter_ &&
          gBS()->HandleProtocol(Handles[Index], &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)) ==
              EFI_SUCCESS &&
          std::memcmp(Path, Mine, kAdapterPathLength) == 0) {
        Found.push_back(Handles[Index]);
      }
    }
    // LocateHandleBuffer allocates the array and leaves freeing it to the caller.
    gBS()->FreePool(Handles);
    return Found;
  }

  // The index counts SCSI I/O handles, not block I/O handles, because a partition on a unit has
  // block I/O below the adapter too and would shift the numbering. The result is null when the
  // index is too high or the disk driver did not bind to that unit.
  EFI_BLOCK_IO_PROTOCOL *BlockIo(size_t Index = 0) {
    std::vector<EFI_HANDLE> Handles = OnAdapter(&gEfiScsiIoProtocolGuid);
    EFI_BLOCK_IO_PROTOCOL *Found = nullptr;
    if (Index < Handles.size()) {
      gBS()->HandleProtocol(Handles[Index], &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&Found));
    }
    return Found;
  }

  EFI_BOOT_SERVICES *gBS() { return Machine_.BootServices(); }

  Host::TestMachine Machine_;
  // Members are initialised in declaration order, so Machine_ has to stay above this line; it is
  // also destroyed after the adapter that uses it.
  Host::ScsiPassThruDevice PassThru_{Machine_.Machine()};
  std::vector<std::shared_ptr<Host::ScsiDiskModel>> Units_;
  EFI_HANDLE Adapter_ = nullptr;
};

TEST_F(ScsiDisk, EveryUnitBecomesABlockDeviceOfItsSize) {
  // 64 blocks of 512 bytes make the last block 63, and the 32 blocks of 4096 below make it 31. Two
  // sizes side by side show that each unit gets its own media record.
  auto Small = std::make_shared<Host::ScsiDiskModel>(Pattern(64 * 512, 1));
  auto Large = std::make_shared<Host::ScsiDiskModel>(Pattern(32 * 4096, 2), 4096);
  Start({Small, Large});
  std::vector<EFI_HANDLE> Units = OnAdapter(&gEfiScsiIoProtocolGuid);
  ASSERT_EQ(Units.size(), 2u);
  EFI_BLOCK_IO_PROTOCOL *First = BlockIo(0);
  EFI_BLOCK_IO_PROTOCOL *Second = BlockIo(1);
  ASSERT_NE(First, nullptr);
  ASSERT_NE(Second, nullptr);
  EXPECT_EQ(First->Media->BlockSize, 512u);
  EXPECT_EQ(First->Media->LastBlock, 63u);
  EXPECT_EQ(Second->Media->BlockSize, 4096u);
  EXPECT_EQ(Second->Media->LastBlock, 31u);
  EXPECT_TRUE(First->Media->MediaPresent);
  EXPECT_FALSE(First->Media->RemovableMedia);
  // The unit's path is the adapter's with the pass-thru's SCSI node.
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  ASSERT_EQ(gBS()->HandleProtocol(Units[1], &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)),
            EFI_SUCCESS);
  // A device path node starts with its type, its subtype and a two-byte length, so the target
  // number begins at offset 4.
  const UINT8 *Node = reinterpret_cast<const UINT8 *>(Path) + kAdapterPathLength;
  EXPECT_EQ(Node[0], MESSAGING_DEVICE_PATH);
  EXPECT_EQ(Node[1], MSG_SCSI_DP);
  EXPECT_EQ(Node[4], 1);  // target 1
}

TEST_F(ScsiDisk, IdsWithoutAConnectedUnitGetNoChild) {
  auto First = std::make_shared<Host::ScsiDiskModel>(Pattern(16 * 512, 1));
  auto Absent = std::make_shared<Host::ScsiDiskModel>(Pattern(16 * 512, 2));
  Absent->NotConnected = true;
  auto Last = std::make_shared<Host::ScsiDiskModel>(Pattern(32 * 512, 3));
  // The position in the list is the target number: nothing at 1, an unconnected unit at 2, and
  // Last at 3. Two children are expected, and the second must report target 3 rather than its
  // index.
  Start({First, nullptr, Absent, Last});
  std::vector<EFI_HANDLE> Units = OnAdapter(&gEfiScsiIoProtocolGuid);
  ASSERT_EQ(Units.size(), 2u);
  EXPECT_EQ(Absent->Opcodes, std::vector<UINT8>{0x12});  // asked once, and left alone
  EFI_SCSI_IO_PROTOCOL *ScsiIo = nullptr;
  ASSERT_EQ(gBS()->HandleProtocol(Units[1], &gEfiScsiIoProtocolGuid, reinterpret_cast<VOID **>(&ScsiIo)), EFI_SUCCESS);
  UINT8 Target[TARGET_MAX_BYTES];
  UINT8 *At = Target;
  // Starts at a wrong value so that the 0 checked below proves the call wrote it.
  UINT64 Lun = 7;
  ASSERT_EQ(ScsiIo->GetDeviceLocation(ScsiIo, &At, &Lun), EFI_SUCCESS);
  EXPECT_EQ(Target[0], 3);
  EXPECT_EQ(Lun, 0u);
  EXPECT_EQ(BlockIo(1)->Media->LastBlock, 31u);
  // Stopping the bus takes the children and their block devices away.
  ASSERT_EQ(gBS()->DisconnectController(Adapter_, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(OnAdapter(&gEfiScsiIoProtocolGuid).empty());
  EXPECT_TRUE(OnAdapter(&gEfiBlockIoProtocolGuid).empty());
}

TEST_F(ScsiDisk, ReadsAndWritesReachTheImageInBothCommandForms) {
  auto Ten = std::make_shared<Host::ScsiDiskModel>(Pattern(8192 * 512, 3));
  auto Sixteen = std::make_shared<Host::ScsiDiskModel>(Pattern(8192 * 512, 5));
  // The image stays at 8192 blocks, but the unit claims to be beyond the 10-byte form. That makes
  // the driver ask for the 16-byte capacity and set Use16, so the long commands are tested without
  // a huge image.
  Sixteen->ReportTooLargeFor10 = true;
  Start({Ten, Sixteen});
  for (size_t Index = 0; Index < 2; Index++) {
    std::shared_ptr<Host::ScsiDiskModel> Unit = Units_[Index];
    bool TooLargeFor10 = Unit->ReportTooLargeFor10;
    EFI_BLOCK_IO_PROTOCOL *Io = BlockIo(Index);
    ASSERT_NE(Io, nullptr);
    EXPECT_EQ(Io->Media->LastBlock, 8191u);
    // 3 MiB: more than one command's worth.
    Bytes Data(3 * 1024 * 1024);
    // 3 MiB are 6144 blocks, sent as three commands of 2048. Starting at block 100, the last one
    // read is 6243, still inside the 8192.
    ASSERT_EQ(Io->ReadBlocks(Io, Io->Media->MediaId, 100, Data.size(), Data.data()), EFI_SUCCESS);
    EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Unit->Image().begin() + 100 * 512));
    Bytes Written = Pattern(Data.size(), 77);
    // A different start from the read, so an address left over from that read would put the data
    // in the wrong place.
    ASSERT_EQ(Io->WriteBlocks(Io, Io->Media->MediaId, 7, Written.size(), Written.data()), EFI_SUCCESS);
    EXPECT_TRUE(std::equal(Written.begin(), Written.end(), Unit->Image().begin() + 7 * 512));
    EXPECT_EQ(Io->FlushBlocks(Io), EFI_SUCCESS);
    auto Count = [&](UINT8 OpCode) { return std::count(Unit->Opcodes.begin(), Unit->Opcodes.end(), OpCode); };
    // 0x88 and 0x8A are the 16-byte READ and WRITE, 0x28 and 0x2A the 10-byte ones. The two checks
    // together demand that a unit sees one form and none of the other.
    EXPECT_EQ(Count(0x88) + Count(0x8A) > 0, TooLargeFor10);
    EXPECT_EQ(Count(0x28) + Count(0x2A) > 0, !TooLargeFor10);
    // 0x9E carries READ CAPACITY(16), which detection sends once and only after the 10-byte answer
    // was 0xFFFFFFFF.
    EXPECT_EQ(Count(0x9E), TooLargeFor10 ? 1 : 0);
  }
}

TEST_F(ScsiDisk, BadRequestsAndUnitErrorsComeBackAsBlockIoStatuses) {
  auto Unit = std::make_shared<Host::ScsiDiskModel>(Pattern(64 * 512, 4));
  Start({Unit});
  EFI_BLOCK_IO_PROTOCOL *Io = BlockIo();
  ASSERT_NE(Io, nullptr);
  // Large enough for the longest request in the table, the two blocks that start at the last one.
  Bytes Data(1024);
  UINT32 Id = Io->Media->MediaId;
  struct Case {
    const char *What;
    UINT32 MediaId;
    EFI_LBA Lba;
    UINTN Size;
    EFI_STATUS Status;
  };
  const Case Cases[] = {
      {"another medium", Id + 1, 0, 512, EFI_MEDIA_CHANGED},
      {"part of a block", Id, 0, 100, EFI_BAD_BUFFER_SIZE},
      {"past the end", Id, 63, 1024, EFI_INVALID_PARAMETER},
      {"beyond the last block", Id, 64, 512, EFI_INVALID_PARAMETER},
      {"nothing at all", Id, 0, 0, EFI_SUCCESS},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(Io->ReadBlocks(Io, Each.MediaId, Each.Lba, Each.Size, Data.data()), Each.Status) << Each.What;
  }
  // A unit attention is retried; a medium error is not.
  Unit->PendingSenseKey = 0x6;
  Unit->PendingAsc = 0x29;
  EXPECT_EQ(Io->ReadBlocks(Io, Id, 0, 512, Data.data()), EFI_SUCCESS);
  // A medium error falls to the default case of ScsiDiskJudge and ends the request at the first
  // attempt.
  Unit->PendingSenseKey = 0x3;
  Unit->PendingAsc = 0x11;
  EXPECT_EQ(Io->ReadBlocks(Io, Id, 0, 512, Data.data()), EFI_DEVICE_ERROR);
  // Not ready is normally retried; the additional code 0x3A, medium not present, is what turns it
  // into EFI_NO_MEDIA.
  Unit->PendingSenseKey = 0x2;
  Unit->PendingAsc = 0x3A;
  EXPECT_EQ(Io->WriteBlocks(Io, Id, 0, 512, Data.data()), EFI_NO_MEDIA);
}

TEST_F(ScsiDisk, AFatImageMountsAndMtoolsReadsWhatWasWritten) {
  Host::TestFolder Folder;
  std::string Image = (Folder.Path() / "scsi.img").string();
  std::string Offset = Shell("python3 '" + std::string(ZEL_SOURCE_DIR) + "/HostPkg/Test/Fixtures/FatDisk.py' '" +
                             Image + "' --table mbr --fat 16 --mib 16");
  // The script prints the byte offset of the volume, and mtools takes it after @@ to work inside
  // the partitioned image.
  std::string Volume = "'" + Image + "@@" + std::to_string(std::stoull(Offset)) + "'";
  std::string Source = (Folder.Path() / "hello.txt").string();
  // The temporary stream closes at the end of the statement, so the text is on disk before mcopy
  // reads it.
  std::ofstream(Source) << "over SCSI\n";
  Shell("mcopy -i " + Volume + " '" + Source + "' ::HELLO.TXT");
  std::ifstream In(Image, std::ios::binary);
  // The unit works on a copy in memory. What the drivers write does not reach the image file until
  // it is saved further down.
  auto Unit = std::make_shared<Host::ScsiDiskModel>(Bytes{std::istreambuf_iterator<char>(In), {}});
  Start({Unit});

  std::vector<EFI_HANDLE> Volumes = OnAdapter(&gEfiSimpleFileSystemProtocolGuid);
  ASSERT_EQ(Volumes.size(), 1u);
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
  ASSERT_EQ(gBS()->HandleProtocol(Volumes[0], &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&Fs)),
            EFI_SUCCESS);
  EFI_FILE_PROTOCOL *Root = nullptr;
  ASSERT_EQ(Fs->OpenVolume(Fs, &Root), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *File = nullptr;
  ASSERT_EQ(Root->Open(Root, &File, const_cast<CHAR16 *>(u"HELLO.TXT"), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  char Text[64] = {};
  // Read takes the buffer's size in and gives the number of bytes read back, which is why the text
  // is built from Size and not from a terminator.
  UINTN Size = sizeof(Text);
  ASSERT_EQ(File->Read(File, &Size, Text), EFI_SUCCESS);
  EXPECT_EQ(std::string(Text, Size), "over SCSI\n");
  File->Close(File);

  Bytes Written = Pattern(300 * 1024, 9);
  ASSERT_EQ(Root->Open(Root, &File, const_cast<CHAR16 *>(u"BACK.BIN"),
                       EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0),
            EFI_SUCCESS);
  Size = Written.size();
  ASSERT_EQ(File->Write(File, &Size, Written.data()), EFI_SUCCESS);
  File->Close(File);
  Root->Close(Root);

  // Both the file and the root are closed by now, so data and directory entries held back by the
  // file system have reached the unit's image.
  std::ofstream(Image, std::ios::binary)
      .write(reinterpret_cast<const char *>(Unit->Image().data()), static_cast<std::streamsize>(Unit->Image().size()));
  std::string Copied = (Folder.Path() / "back.bin").string();
  Shell("mcopy -i " + Volume + " ::BACK.BIN '" + Copied + "'");
  std::ifstream Back(Copied, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(Back), {}), Written);
  // mdir pads the name to eight characters and adds a space before the extension: BACK, four
  // spaces of padding, one separator, BIN.
  EXPECT_NE(Shell("mdir -i " + Volume + " ::").find("BACK     BIN"), std::string::npos);
  // fsck.fat reads a volume, not a partitioned disk: check the partition.
  std::string Partition = (Folder.Path() / "partition.img").string();
  size_t Start = std::stoull(Offset);
  std::ofstream(Partition, std::ios::binary)
      .write(reinterpret_cast<const char *>(Unit->Image().data() + Start),
             static_cast<std::streamsize>(Unit->Image().size() - Start));
  // With -n the check changes nothing, and a non-zero exit for a damaged volume fails the test
  // through Shell.
  Shell("fsck.fat -n '" + Partition + "'");
}

}  // namespace

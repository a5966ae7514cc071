// Block I/O over real image files: the request checks every transfer
// passes, the data that reaches the file, read-only images, and the block
// view of a folder volume.
#include <HostPkg/TestFolder.h>
#include <HostPkg/StorageBlockIo.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Host::Storage::BlockDevice;

// Exercises BlockDevice through the EFI_BLOCK_IO_PROTOCOL it hands out, mostly against image files
// made in a scratch folder. MakeImage stamps each block with its own number, so one byte read back
// tells which block a transfer touched. HostBytes rereads the file through an ordinary host
// stream, so a write is judged by what reached the file and not by what the device reports. A
// request must carry the medium id that was given to OpenImage or FolderPartition, otherwise it is
// answered with EFI_MEDIA_CHANGED.
class BlockIoTest : public ::testing::Test {
 protected:
  // An image of Blocks blocks, block N filled with the byte N, plus Tail stray bytes.
  fs::path MakeImage(const std::string &Name, int Blocks, int Tail = 0) {
    fs::path Path = Top_ / Name;
    std::ofstream Out(Path, std::ios::binary);
    for (int Block = 0; Block < Blocks; Block++) {
      Out << std::string(512, static_cast<char>(Block));
    }
    Out << std::string(Tail, 'T');
    return Path;
  }
  static std::string HostBytes(const fs::path &Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
  }

  // Must stay ahead of Top_, whose initializer calls Path() on it: members are initialized in the
  // order they are declared.
  Host::TestFolder Folder_{"zel-blk"};
  const fs::path Top_ = Folder_.Path();
};

TEST_F(BlockIoTest, RequestsAreCheckedBeforeAnyTransfer) {
  // 4 * 512 + 100 = 2148 bytes hold four whole blocks, which makes LastBlock 3. The second
  // argument becomes the medium id.
  auto Device = BlockDevice::OpenImage(MakeImage("disk.img", 4, 100).string(), 7);
  EFI_BLOCK_IO_PROTOCOL *Io = Device->Protocol();
  const EFI_BLOCK_IO_MEDIA &Media = *Io->Media;
  EXPECT_EQ(Io->Revision, EFI_BLOCK_IO_PROTOCOL_REVISION3);
  EXPECT_EQ(Media.MediaId, 7u);
  EXPECT_EQ(Media.BlockSize, 512u);
  EXPECT_EQ(Media.LastBlock, 3u) << "the partial block at the end is not addressable";
  EXPECT_EQ(Media.MediaPresent, TRUE);
  EXPECT_EQ(Media.LogicalPartition, FALSE);
  EXPECT_EQ(Media.ReadOnly, FALSE);

  // The fixed alignment lets the offset alone decide: Buffer + 2 is refused and Buffer + 4
  // accepted. The 16 spare bytes keep transfers from the shifted addresses inside the array.
  alignas(16) static UINT8 Buffer[4 * 512 + 16];
  // Rows differ from a good request in one respect. {7, 3, 1024} starts on the last block and runs
  // one past it. 0xFFFFFFFFFFFFFE00 is a multiple of 512, so the size check lets it through, but
  // added to the byte offset of block 1 it wraps to 0 in 64 bits; a range check on that sum would
  // wrongly accept it.
  struct Case {
    UINT32 MediaId;
    EFI_LBA Lba;
    UINTN Size;
    VOID *Buffer;
    EFI_STATUS Expected;
  } Cases[] = {
      {8, 0, 512, Buffer, EFI_MEDIA_CHANGED},
      {7, 0, 512, nullptr, EFI_INVALID_PARAMETER},
      {7, 0, 100, Buffer, EFI_BAD_BUFFER_SIZE},
      {7, 0, 513, Buffer, EFI_BAD_BUFFER_SIZE},
      {7, 4, 512, Buffer, EFI_INVALID_PARAMETER},
      {7, 3, 1024, Buffer, EFI_INVALID_PARAMETER},
      {7, 0xFFFFFFFFFFFFFFFFULL, 512, Buffer, EFI_INVALID_PARAMETER},
      {7, 1, 0xFFFFFFFFFFFFFE00ULL, Buffer, EFI_INVALID_PARAMETER},
      {7, 0, 512, Buffer + 2, EFI_INVALID_PARAMETER},
      {7, 0, 0, Buffer, EFI_SUCCESS},
      {7, 0, 4 * 512, Buffer, EFI_SUCCESS},
      {7, 3, 512, Buffer + 4, EFI_SUCCESS},
  };
  for (const Case &Each : Cases) {
    // The read goes first, so the write of a successful row puts back the bytes just read and
    // leaves the image as it was for the next row.
    EXPECT_EQ(Io->ReadBlocks(Io, Each.MediaId, Each.Lba, Each.Size, Each.Buffer), Each.Expected)
        << "read at " << Each.Lba << " size " << Each.Size;
    EXPECT_EQ(Io->WriteBlocks(Io, Each.MediaId, Each.Lba, Each.Size, Each.Buffer), Each.Expected)
        << "write at " << Each.Lba << " size " << Each.Size;
  }
}

TEST_F(BlockIoTest, TransfersReachTheImage) {
  fs::path Image = MakeImage("disk.img", 4);
  auto Device = BlockDevice::OpenImage(Image.string(), 1);
  EFI_BLOCK_IO_PROTOCOL *Io = Device->Protocol();
  alignas(8) UINT8 Buffer[1024];
  // Two blocks from block 2 on: bytes 0 to 511 come from block 2 and 512 to 1023 from block 3, so
  // the four checks sit on the edges of both.
  ASSERT_EQ(Io->ReadBlocks(Io, 1, 2, sizeof(Buffer), Buffer), EFI_SUCCESS);
  EXPECT_EQ(Buffer[0], 2);
  EXPECT_EQ(Buffer[511], 2);
  EXPECT_EQ(Buffer[512], 3);
  EXPECT_EQ(Buffer[1023], 3);

  std::fill(std::begin(Buffer), std::end(Buffer), 0xAB);
  ASSERT_EQ(Io->WriteBlocks(Io, 1, 1, 512, Buffer), EFI_SUCCESS);
  // The file is looked at through a separate stream next, so the data is flushed first.
  ASSERT_EQ(Io->FlushBlocks(Io), EFI_SUCCESS);
  std::string Bytes = HostBytes(Image);
  // An unchanged size shows the write went in place. Blocks 0 and 2 are the neighbours of the
  // written block 1 and must keep their stamps.
  ASSERT_EQ(Bytes.size(), 4u * 512);
  EXPECT_EQ(Bytes.substr(0, 512), std::string(512, '\0'));
  EXPECT_EQ(Bytes.substr(512, 512), std::string(512, '\xAB'));
  EXPECT_EQ(Bytes.substr(1024, 512), std::string(512, '\2'));
  EXPECT_EQ(Io->Reset(Io, TRUE), EFI_SUCCESS);
}

TEST_F(BlockIoTest, ImageWithoutWriteBitsIsWriteProtected) {
  fs::path Image = MakeImage("ro.img", 2);
  // Without further options this replaces the whole mode, so no write bit is left for owner, group
  // or others.
  fs::permissions(Image, fs::perms::owner_read | fs::perms::group_read);
  auto Device = BlockDevice::OpenImage(Image.string(), 3);
  EFI_BLOCK_IO_PROTOCOL *Io = Device->Protocol();
  EXPECT_EQ(Io->Media->ReadOnly, TRUE);
  alignas(8) UINT8 Buffer[512] = {0x55};
  EXPECT_EQ(Io->WriteBlocks(Io, 3, 0, 512, Buffer), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Io->WriteBlocks(Io, 4, 0, 512, Buffer), EFI_MEDIA_CHANGED) << "a wrong medium first";
  // Block 1 is filled with the byte 1, so the 0x55 put into Buffer[0] above must be gone after the
  // read.
  EXPECT_EQ(Io->ReadBlocks(Io, 3, 1, 512, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Buffer[0], 1);
  EXPECT_EQ(Io->FlushBlocks(Io), EFI_SUCCESS);
  EXPECT_EQ(HostBytes(Image).substr(0, 512), std::string(512, '\0'));
}

// The injected fault fails the one request that crosses the limit, leaving
// the image as it was there, and later writes go through again.
TEST_F(BlockIoTest, InjectedWriteFaultFailsOneRequestPastTheLimit) {
  fs::path Image = MakeImage("fault.img", 8);
  auto Device = BlockDevice::OpenImage(Image.string(), 1);
  // The limit counts blocks written, not requests or block numbers: two requests of two blocks are
  // enough to cross 3.
  Device->FailWritesAfter(3);
  EFI_BLOCK_IO_PROTOCOL *Io = Device->Protocol();
  alignas(8) static UINT8 Buffer[2 * 512];
  std::fill(std::begin(Buffer), std::end(Buffer), 0xAB);
  struct Case {
    EFI_LBA Lba;
    UINTN Blocks;
    EFI_STATUS Expected;
  } Cases[] = {
      {0, 2, EFI_SUCCESS},       // 2 of 3 blocks written
      {4, 2, EFI_DEVICE_ERROR},  // would make 4
      {5, 1, EFI_SUCCESS},       // the fault was a single one
      {6, 2, EFI_SUCCESS},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(Io->WriteBlocks(Io, 1, Each.Lba, Each.Blocks * 512, Buffer), Each.Expected) << "write at " << Each.Lba;
  }
  const std::string Bytes = HostBytes(Image);
  ASSERT_EQ(Bytes.size(), 8u * 512);
  // Blocks 2 and 3 are never addressed. Block 4 belongs to the failed request alone, so its old
  // stamp shows that nothing of that request was written; block 5 was in it too, but the third row
  // writes it afterwards.
  const char Expected[8] = {'\xAB', '\xAB', 2, 3, 4, '\xAB', '\xAB', '\xAB'};
  for (int Block = 0; Block < 8; Block++) {
    EXPECT_EQ(Bytes.substr(Block * 512, 512), std::string(512, Expected[Block])) << "block " << Block;
  }
}

TEST_F(BlockIoTest, UnusableImagesAreRefused) {
  // One byte short of a block, so the image has no block to address.
  MakeImage("short.img", 0, 511);
  fs::create_directory(Top_ / "dir.img");
  for (const char *Name : {"short.img", "dir.img", "missing.img"}) {
    EXPECT_THROW(BlockDevice::OpenImage((Top_ / Name).string(), 1), std::runtime_error) << Name;
  }
}

TEST_F(BlockIoTest, FolderPartitionHasNoRawBlocks) {
  auto Device = BlockDevice::FolderPartition(100, false, 9);
  EFI_BLOCK_IO_PROTOCOL *Io = Device->Protocol();
  EXPECT_EQ(Io->Media->LogicalPartition, TRUE);
  EXPECT_EQ(Io->Media->LastBlock, 99u);
  alignas(8) UINT8 Buffer[512];
  // The range is still checked ahead of this error: block 99 is the last, so the read of block 100
  // below gets EFI_INVALID_PARAMETER instead.
  EXPECT_EQ(Io->ReadBlocks(Io, 9, 0, 512, Buffer), EFI_DEVICE_ERROR);
  EXPECT_EQ(Io->WriteBlocks(Io, 9, 0, 512, Buffer), EFI_DEVICE_ERROR);
  EXPECT_EQ(Io->ReadBlocks(Io, 9, 100, 512, Buffer), EFI_INVALID_PARAMETER);
  // With the read-only flag set, the write is refused as protected before the lack of raw blocks
  // comes into play.
  auto ReadOnly = BlockDevice::FolderPartition(100, true, 10);
  Io = ReadOnly->Protocol();
  EXPECT_EQ(Io->WriteBlocks(Io, 10, 0, 512, Buffer), EFI_WRITE_PROTECTED);
}

}  // namespace

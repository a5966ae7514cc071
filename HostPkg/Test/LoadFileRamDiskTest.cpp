// The load-file device and the RAM disk protocol: the device answers with
// its image and makes it a disk below its own path; a registered disk is
// connected, readable and gone again once unregistered.
#include <HostPkg/DevicePathTestBytes.h>
#include <HostPkg/LoadFileDevice.h>
#include <HostPkg/RamDisk.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>

#include <Protocol/BlockIo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/RamDisk.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

using namespace DevicePathTest;

namespace {

// Exercises a RAM disk's whole life in two ways: made by a load-file device that delivers its
// image, and registered directly through the protocol. Setup writes a patterned image file, builds
// a machine that serves it and finds the RAM disk protocol. The tests then check the disk's path
// and blocks, or the refusals, and unregister the disk. A disk reads the caller's own buffer, so
// the buffer has to outlive the registration.
constexpr UINTN kImageSize = 8 * 1024;

class LoadFileRamDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Image_.resize(kImageSize);
    for (UINTN At = 0; At < Image_.size(); At++) {
      // At * 7 alone repeats every 256 bytes and would make all blocks equal. Adding the block
      // number tells them apart: block 3 starts at 1536, where the product's low byte is 0, so its
      // first byte is 3.
      Image_[At] = UINT8(At * 7 + At / 512);
    }
    const std::string File = (Folder_ / "disk.img").string();
    // The temporary stream closes here, so the file is complete before the machine is made.
    std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char *>(Image_.data()), Image_.size());
    Host::MachineConfig Config;
    Config.LoadFileImages = {File};
    Machine_ = Host::MakeTestMachine(Config);
    BS = Machine_->BootServices();
    // A fatal failure in SetUp skips the test body, so tests can use RamDisk without a check.
    ASSERT_EQ(BS->LocateProtocol(&gEfiRamDiskProtocolGuid, nullptr, reinterpret_cast<VOID **>(&RamDisk)), EFI_SUCCESS);
  }

  // Null stands for any failed lookup, which lets a test also use it to show that a disk is gone.
  EFI_BLOCK_IO_PROTOCOL *BlockIoOf(EFI_HANDLE Handle) {
    VOID *Interface = nullptr;
    return BS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, &Interface) == EFI_SUCCESS
               ? static_cast<EFI_BLOCK_IO_PROTOCOL *>(Interface)
               : nullptr;
  }

  // Declared before the machine and so destroyed after it.
  Host::TestFolder Folder_{"zel-loadfile"};
  Bytes Image_;
  std::unique_ptr<Host::Machine> Machine_;
  EFI_BOOT_SERVICES *BS = nullptr;
  EFI_RAM_DISK_PROTOCOL *RamDisk = nullptr;
};

TEST_F(LoadFileRamDiskTest, TheDeviceDeliversItsImageAsARamDiskBelowItself) {
  Host::LoadFileDevice &Device = Machine_->LoadFile(0);
  VOID *Interface = nullptr;
  ASSERT_EQ(BS->HandleProtocol(Device.Handle(), &gEfiLoadFileProtocolGuid, &Interface), EFI_SUCCESS);
  auto *LoadFile = static_cast<EFI_LOAD_FILE_PROTOCOL *>(Interface);
  // A path of just an end node: nothing remains to be resolved below the device.
  Bytes EndOnly = End();
  UINTN Size = 0;
  EXPECT_EQ(LoadFile->LoadFile(LoadFile, AsPath(EndOnly), TRUE, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // Without a buffer the call only reports the size. The warning status already says that the
  // image is a file system.
  ASSERT_EQ(LoadFile->LoadFile(LoadFile, AsPath(EndOnly), TRUE, &Size, nullptr), EFI_WARN_FILE_SYSTEM);
  ASSERT_EQ(Size, kImageSize);
  // The size query must not make a disk, as there is no memory yet to back it.
  EXPECT_TRUE(Machine_->RamDisks()->Disks().empty());

  std::vector<UINT8> Buffer(Size);
  ASSERT_EQ(LoadFile->LoadFile(LoadFile, AsPath(EndOnly), TRUE, &Size, Buffer.data()), EFI_WARN_FILE_SYSTEM);
  EXPECT_EQ(Buffer, Image_);
  // The two calls without a buffer do not count as deliveries.
  EXPECT_EQ(Device.Deliveries(), 1u);
  ASSERT_EQ(Machine_->RamDisks()->Disks().size(), 1u);
  EFI_HANDLE Disk = Machine_->RamDisks()->Disks().front();

  // The disk's path is the device's with a RAM disk node of the buffer.
  VOID *Found = nullptr;
  ASSERT_EQ(BS->HandleProtocol(Disk, &gEfiDevicePathProtocolGuid, &Found), EFI_SUCCESS);
  Bytes DiskPath = OfPath(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Found));
  ASSERT_EQ(BS->HandleProtocol(Device.Handle(), &gEfiDevicePathProtocolGuid, &Found), EFI_SUCCESS);
  Bytes DevicePath = OfPath(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Found));
  // Each path has one end node, so the sizes differ by exactly the RAM disk node.
  ASSERT_EQ(DiskPath.size(), DevicePath.size() + sizeof(MEDIA_RAM_DISK_DEVICE_PATH));
  // Leaves out the device path's 4-byte end node, whose place the new node takes.
  EXPECT_TRUE(std::equal(DevicePath.begin(), DevicePath.end() - 4, DiskPath.begin()));
  MEDIA_RAM_DISK_DEVICE_PATH Node;
  // Copied out because a node inside a byte vector need not be aligned for its type.
  std::memcpy(&Node, DiskPath.data() + DevicePath.size() - 4, sizeof(Node));
  EXPECT_EQ(Node.Header.SubType, MEDIA_RAM_DISK_DP);
  UINT64 Start = 0, Last = 0;
  std::memcpy(&Start, Node.StartingAddr, sizeof(Start));
  std::memcpy(&Last, Node.EndingAddr, sizeof(Last));
  EXPECT_EQ(Start, reinterpret_cast<UINT64>(Buffer.data()));
  // The end address is inclusive: 8192 bytes end at Start + 8191.
  EXPECT_EQ(Last, Start + kImageSize - 1);
  EXPECT_EQ(std::memcmp(&Node.TypeGuid, &gEfiVirtualDiskGuid, sizeof(EFI_GUID)), 0);

  // The disk reads the buffer, block by block.
  EFI_BLOCK_IO_PROTOCOL *BlockIo = BlockIoOf(Disk);
  ASSERT_NE(BlockIo, nullptr);
  // 8192 / 512 is 16 blocks, numbered 0 to 15.
  EXPECT_EQ(BlockIo->Media->LastBlock, kImageSize / 512 - 1);
  std::vector<UINT8> Block(512);
  ASSERT_EQ(BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, 3, 512, Block.data()), EFI_SUCCESS);
  EXPECT_TRUE(std::equal(Block.begin(), Block.end(), Image_.begin() + 3 * 512));
  // Block 16 is the first one past the end.
  EXPECT_EQ(BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, kImageSize / 512, 512, Block.data()),
            EFI_INVALID_PARAMETER);

  // DiskPath is the test's copy, so the disk has to be found by the path's content, not by its
  // address. Buffer is still alive here.
  ASSERT_EQ(RamDisk->Unregister(AsPath(DiskPath)), EFI_SUCCESS);
  EXPECT_TRUE(Machine_->RamDisks()->Disks().empty());
  EXPECT_EQ(BlockIoOf(Disk), nullptr) << "the handle is gone";
  EXPECT_EQ(RamDisk->Unregister(AsPath(DiskPath)), EFI_NOT_FOUND);
}

TEST_F(LoadFileRamDiskTest, RegistrationRefusesWhatIsNoDisk) {
  std::vector<UINT8> Memory(4096);
  const UINT64 Base = reinterpret_cast<UINT64>(Memory.data());
  EFI_DEVICE_PATH_PROTOCOL *Made = nullptr;
  struct Case {
    const char *What;
    UINT64 Base, Size;
    EFI_GUID *Type;
    EFI_DEVICE_PATH_PROTOCOL **Out;
    EFI_STATUS Status;
  };
  // Each row spoils one argument of a valid call. 511 is one byte short of a block, and the third
  // row's base plus 4096 wraps around to 3995.
  const Case Cases[] = {
      {"no memory", 0, 4096, &gEfiVirtualDiskGuid, &Made, EFI_INVALID_PARAMETER},
      {"under one block", Base, 511, &gEfiVirtualDiskGuid, &Made, EFI_INVALID_PARAMETER},
      {"past the end of the address space", ~0ULL - 100, 4096, &gEfiVirtualDiskGuid, &Made, EFI_INVALID_PARAMETER},
      {"no type", Base, 4096, nullptr, &Made, EFI_INVALID_PARAMETER},
      {"nowhere to put the path", Base, 4096, &gEfiVirtualDiskGuid, nullptr, EFI_INVALID_PARAMETER},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(RamDisk->Register(C.Base, C.Size, C.Type, nullptr, C.Out), C.Status);
  }
  EXPECT_TRUE(Machine_->RamDisks()->Disks().empty());
  // The same memory with nothing spoiled, which shows that the refusals came from the bad
  // arguments.
  ASSERT_EQ(RamDisk->Register(Base, 4096, &gEfiVirtualDiskGuid, nullptr, &Made), EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *Again = nullptr;
  // The same range and type give the same disk, so it is refused instead of doubled.
  EXPECT_EQ(RamDisk->Register(Base, 4096, &gEfiVirtualDiskGuid, nullptr, &Again), EFI_ALREADY_STARTED);
  EXPECT_EQ(RamDisk->Unregister(Made), EFI_SUCCESS);
  // The path is pool memory that the caller owns. It is freed last because Unregister still reads
  // it.
  BS->FreePool(Made);
}

}  // namespace

// The machine's own device paths as text: a folder volume, its SATA device,
// the controller above them, and a disk image, as firmware shows them.
#include <HostPkg/DevicePathTestBytes.h>

#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>

#include <Library/DevicePathLib.h>
#include <Library/ImageEntryLists.h>
#include <Protocol/BlockIo.h>
#include <Protocol/SimpleFileSystem.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

using ::testing::Contains;

std::string Narrow(const CHAR16 *Text) {
  std::u16string Wide(Text);
  return std::string(Wide.begin(), Wide.end());
}

// The GUID text of 16 stored bytes, written here independently of the
// print engine.
std::string GuidText(const UINT8 *B) {
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", B[3], B[2],
                B[1], B[0], B[5], B[4], B[7], B[6], B[8], B[9], B[10], B[11], B[12], B[13], B[14], B[15]);
  return Text;
}

TEST(DevicePathToTextOnMachine, StoragePathsPrintAsFirmwareShowsThem) {
  Host::TestFolder Folder{"zel-totext"};
  std::filesystem::path Image = Folder / "disk.img";
  {
    std::ofstream Out(Image, std::ios::binary);
    Out << std::string(64 * 1024, '\0');
  }
  std::filesystem::path VolumeFolder = Folder / "volume";
  std::filesystem::create_directory(VolumeFolder);

  Host::TestMachine Machine({.Volumes = {VolumeFolder.string()}, .Disks = {Image.string()}});
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();

  auto Take = [&](CHAR16 *Text) {
    EXPECT_NE(Text, nullptr);
    std::string Result = Text == nullptr ? "" : Narrow(Text);
    if (Text != nullptr) {
      EXPECT_EQ(Bs->FreePool(Text), EFI_SUCCESS);
    }
    return Result;
  };

  // The volume, found by its file system; its partition node tells the
  // signature and size the text must show.
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  ASSERT_EQ(Count, 1u);
  EFI_HANDLE Volume = Handles[0];
  EXPECT_EQ(Bs->FreePool(Handles), EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = DevicePathFromHandle(Volume);
  ASSERT_NE(VolumePath, nullptr);
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Volume, &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo), EFI_SUCCESS);
  DevicePathTest::Bytes Bytes = DevicePathTest::OfPath(VolumePath);
  ASSERT_EQ(Bytes.size(), 12u + 6 + 10 + 42 + 4);
  const UINT8 *Partition = Bytes.data() + 12 + 6 + 10;

  char Size[32];
  std::snprintf(Size, sizeof(Size), "0x%llX", (unsigned long long)(BlockIo->Media->LastBlock + 1));
  const std::string Sata0 = "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";
  const std::string VolumeText = Sata0 + "/HD(1,GPT," + GuidText(Partition + 24) + ",0x800," + Size + ")";
  EXPECT_EQ(Take(ConvertDevicePathToText(VolumePath, FALSE, FALSE)), VolumeText);
  EXPECT_EQ(Take(ConvertDevicePathToText(VolumePath, TRUE, TRUE)), VolumeText) << "no node here reads a switch";

  // A boot file on the volume, as a boot option names it.
  EFI_DEVICE_PATH_PROTOCOL *File = FileDevicePath(Volume, u"\\EFI\\BOOT\\BOOTAA64.EFI");
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(Take(ConvertDevicePathToText(File, FALSE, FALSE)), VolumeText + "/\\EFI\\BOOT\\BOOTAA64.EFI");
  EXPECT_EQ(Bs->FreePool(File), EFI_SUCCESS);

  // Every level of the storage tree, the disk image on the next port.
  ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiDevicePathProtocolGuid, nullptr, &Count, &Handles), EFI_SUCCESS);
  std::set<std::string> Texts;
  for (UINTN Index = 0; Index < Count; Index++) {
    Texts.insert(Take(ConvertDevicePathToText(DevicePathFromHandle(Handles[Index]), FALSE, FALSE)));
  }
  EXPECT_EQ(Bs->FreePool(Handles), EFI_SUCCESS);
  EXPECT_THAT(Texts, Contains("PciRoot(0x0)"));
  EXPECT_THAT(Texts, Contains("PciRoot(0x0)/Pci(0x1F,0x2)"));
  EXPECT_THAT(Texts, Contains(Sata0));
  EXPECT_THAT(Texts, Contains(VolumeText));
  EXPECT_THAT(Texts, Contains("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)"));
}

}  // namespace

// The map list built from the machine's real volumes: default names in the
// sorted order of the device paths, whatever order the handles came in,
// the search path they make, and a rebuild that leaves no current mapping
// pointing at a freed item.
#include "CommandLibFixture.h"

#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/SimpleFileSystem.h>

namespace {

struct MapRow {
  std::u16string Name;
  std::u16string Path;
};

std::vector<MapRow> MapList() {
  std::vector<MapRow> Rows;
  for (const LIST_ENTRY *Link = gShellMappings.Link.ForwardLink; Link != &gShellMappings.Link;
       Link = Link->ForwardLink) {
    const SHELL_MAP_ITEM *Item = (const SHELL_MAP_ITEM *)Link;
    CHAR16 *Text = ConvertDevicePathToText(Item->DevicePath, FALSE, FALSE);
    Rows.push_back({Item->MapName, Text});
    FreePool(Text);
  }
  return Rows;
}

bool IsDefaultName(const std::u16string &Name) {
  return Name.rfind(u"FS", 0) == 0 || Name.rfind(u"BLK", 0) == 0;
}

class MapListTest : public CommandLibFixture {
 protected:
  MapListTest() : CommandLibFixture(2) {}

  // A third file system, installed last on a handle of its own whose path
  // (PciRoot(0x0)/Pci(0x1,0x0)) sorts before the SATA volumes'. It reuses
  // the first volume's real file-system instance.
  void AddEarlierSortingFileSystem() {
    EFI_BOOT_SERVICES *Bs = Machine.BootServices();
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles),
              EFI_SUCCESS);
    VOID *FileSystem = nullptr;
    ASSERT_EQ(Bs->HandleProtocol(Handles[0], &gEfiSimpleFileSystemProtocolGuid, &FileSystem), EFI_SUCCESS);
    Bs->FreePool(Handles);
    static const UINT8 Path[] = {0x02, 0x01, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0,  // PciRoot(0x0)
                                 0x01, 0x01, 6,  0, 0x00, 0x01,                          // Pci(0x1,0x0)
                                 0x7F, 0xFF, 4,  0};
    ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&Extra_, &gEfiDevicePathProtocolGuid, (VOID *)Path,
                                                    &gEfiSimpleFileSystemProtocolGuid, FileSystem, nullptr),
              EFI_SUCCESS);
    ExtraFileSystem_ = FileSystem;
  }
  void TearDown() override {
    CommandLibFixture::TearDown();
    if (Extra_ != nullptr) {
      Machine.BootServices()->UninstallProtocolInterface(Extra_, &gEfiSimpleFileSystemProtocolGuid, ExtraFileSystem_);
    }
  }

  EFI_HANDLE Extra_ = nullptr;
  VOID *ExtraFileSystem_ = nullptr;
};

TEST_F(MapListTest, FileSystemsAreNumberedInDevicePathOrderAndMakeTheSearchPath) {
  AddEarlierSortingFileSystem();
  ASSERT_EQ(ShellCommandCreateInitialMappings(), EFI_SUCCESS);
  std::vector<MapRow> Rows = MapList();
  std::vector<MapRow> Defaults;
  for (size_t Index = 0; Index < Rows.size(); Index++) {
    if (IsDefaultName(Rows[Index].Name)) {
      Defaults.push_back(Rows[Index]);
    } else {
      // A consistent name follows the default name of the same device.
      ASSERT_GT(Index, 0u);
      EXPECT_EQ(Rows[Index].Path, Rows[Index - 1].Path) << Narrow(Rows[Index].Name.c_str());
      EXPECT_EQ(Rows[Index].Name.back(), u':');
    }
  }
  ASSERT_GE(Defaults.size(), 3u);
  EXPECT_EQ(Defaults[0].Name, u"FS0:");
  EXPECT_EQ(Defaults[0].Path, u"PciRoot(0x0)/Pci(0x1,0x0)") << "installed last, sorted first";
  EXPECT_EQ(Defaults[1].Name, u"FS1:");
  EXPECT_NE(Defaults[1].Path.find(u"Sata(0x0,"), std::u16string::npos) << Narrow(Defaults[1].Path.c_str());
  EXPECT_EQ(Defaults[2].Name, u"FS2:");
  EXPECT_NE(Defaults[2].Path.find(u"Sata(0x1,"), std::u16string::npos) << Narrow(Defaults[2].Path.c_str());
  // The volumes' block devices follow, numbered the same way.
  for (size_t Index = 3; Index < Defaults.size(); Index++) {
    EXPECT_EQ(Defaults[Index].Name, u"BLK" + std::u16string(1, (char16_t)(u'0' + Index - 3)) + u":");
  }
  std::optional<std::u16string> Path = Shell->Variable(u"path");
  ASSERT_TRUE(Path.has_value());
  EXPECT_EQ(*Path,
            u"FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\;FS1:\\efi\\tools\\;FS1:\\efi\\boot\\;FS1:\\;"
            u"FS2:\\efi\\tools\\;FS2:\\efi\\boot\\;FS2:\\");

  // A rebuild restarts the names and the path; the next default name
  // continues after the rebuilt ones.
  ASSERT_EQ(ShellCommandCreateInitialMappings(), EFI_SUCCESS);
  EXPECT_EQ(MapList().size(), Rows.size());
  EXPECT_EQ(*Shell->Variable(u"path"), *Path);
  EXPECT_EQ(TakePool(ShellCommandDefaultMapName(MappingTypeFileSystem)), u"FS3:");
}

TEST_F(MapListTest, ARebuildLeavesTheCurrentMappingOnALiveItem) {
  ASSERT_EQ(ShellCommandCreateInitialMappings(), EFI_SUCCESS);
  SHELL_MAP_ITEM *Second = nullptr;
  for (LIST_ENTRY *Link = gShellMappings.Link.ForwardLink; Link != &gShellMappings.Link; Link = Link->ForwardLink) {
    if (std::u16string(((SHELL_MAP_ITEM *)Link)->MapName) == u"FS1:") {
      Second = (SHELL_MAP_ITEM *)Link;
    }
  }
  ASSERT_NE(Second, nullptr);
  gShellCurrentMapping = Second;
  ASSERT_EQ(ShellCommandCreateInitialMappings(), EFI_SUCCESS);
  ASSERT_NE(gShellCurrentMapping, nullptr);
  // The sanitizer fails this read if the pointer was left on freed memory.
  EXPECT_EQ(Text(gShellCurrentMapping->MapName), u"FS1:");
  bool Listed = false;
  for (LIST_ENTRY *Link = gShellMappings.Link.ForwardLink; Link != &gShellMappings.Link; Link = Link->ForwardLink) {
    Listed = Listed || Link == &gShellCurrentMapping->Link;
  }
  EXPECT_TRUE(Listed);
}

TEST_F(MapListTest, AnUpdateNamesOnlyFileSystemsTheShellHasNoMappingFor) {
  ASSERT_EQ(ShellCommandCreateInitialMappings(), EFI_SUCCESS);
  // The shell knows both volumes: nothing to do, no name used up.
  EXPECT_EQ(ShellCommandUpdateMappings(), EFI_SUCCESS);
  EXPECT_EQ(TakePool(ShellCommandDefaultMapName(MappingTypeFileSystem)), u"FS2:");
  // A new file system gets the next name, handed to the shell's SetMap;
  // the double refuses SetMap, and that refusal is the result.
  AddEarlierSortingFileSystem();
  EXPECT_EQ(ShellCommandUpdateMappings(), EFI_UNSUPPORTED);
  EXPECT_EQ(TakePool(ShellCommandDefaultMapName(MappingTypeFileSystem)), u"FS4:");
}

class NoDeviceMapTest : public CommandLibFixture {};

TEST_F(NoDeviceMapTest, WithoutDevicesTheListAndThePathStayEmpty) {
  Shell->SetVariable(u"path", u"old");
  EXPECT_EQ(ShellCommandCreateInitialMappings(), EFI_NOT_FOUND);
  EXPECT_TRUE(MapList().empty());
  // Setting a shell variable to "" removes it.
  EXPECT_EQ(Shell->Variable(u"path"), std::nullopt);
  EXPECT_EQ(TakePool(ShellCommandDefaultMapName(MappingTypeFileSystem)), u"FS0:");
  EXPECT_EQ(TakePool(ShellCommandDefaultMapName(MappingTypeBlockIo)), u"BLK0:");
  EXPECT_EQ(TakePool(ShellCommandDefaultMapName(MappingTypeFileSystem)), u"FS1:");
}

TEST_F(NoDeviceMapTest, AnAddedMappingCanExtendTheSearchPath) {
  static const UINT8 Path[] = {0x01, 0x01, 6, 0, 0x00, 0x02, 0x7F, 0xFF, 4, 0};
  Shell->SetVariable(u"path", u".");
  ASSERT_EQ(ShellCommandAddMapItem(u"fsx:", (const EFI_DEVICE_PATH_PROTOCOL *)Path, 7, TRUE), EFI_SUCCESS);
  ASSERT_EQ(ShellCommandAddMapItem(u"other:", (const EFI_DEVICE_PATH_PROTOCOL *)Path, 0, FALSE), EFI_SUCCESS);
  EXPECT_EQ(*Shell->Variable(u"path"), u".;fsx:\\efi\\tools\\;fsx:\\efi\\boot\\;fsx:\\");
  std::vector<MapRow> Rows = MapList();
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows[0].Name, u"fsx:");
  EXPECT_EQ(Rows[1].Name, u"other:");
  EXPECT_EQ(((SHELL_MAP_ITEM *)gShellMappings.Link.ForwardLink)->Flags, 7u);
}

}  // namespace

// Current directories, mappings and device names through the shell
// protocol's members, on a machine with two folder volumes.
#include "ProtocolFixture.h"

#include <HostPkg/Storage.h>
#include <Protocol/BlockIo.h>

namespace {

class MapsTest : public ProtocolTests {
 protected:
  static std::u16string DirOf(const CHAR16 *MapName) {
    SHELL_MAP_ITEM *Map = ShellCommandLookUpMap(MapName);
    if (Map == nullptr) {
      return u"(no map)";
    }
    return Map->CurrentDirectoryPath == nullptr ? u"" : Map->CurrentDirectoryPath;
  }
  static std::u16string Current() {
    return gShellCurrentMapping == nullptr ? u"(none)" : gShellCurrentMapping->MapName;
  }
  std::u16string Cwd() { return Text(Sh()->GetEnv(u"cwd")); }
};

TEST_F(MapsTest, SetCurDirFollowsEachMappingsOwnDirectoryAndMirrorsTheCurrentOneInCwd) {
  MapVolumes();
  struct Step {
    const CHAR16 *FileSystem;
    const CHAR16 *Dir;
    EFI_STATUS Status;
    const CHAR16 *Current;
    const CHAR16 *Fs0;
    const CHAR16 *Fs1;
    const CHAR16 *Cwd;
  };
  const Step Steps[] = {
      {nullptr, u"fs0:\\efi\\", EFI_SUCCESS, u"FS0:", u"\\efi", u"", u"FS0:\\efi"},
      {nullptr, u"fs1:\\tools\\bin\\..", EFI_SUCCESS, u"FS1:", u"\\efi", u"\\tools", u"FS1:\\tools"},
      // A bare mapping name switches and keeps that mapping's directory.
      {nullptr, u"fs0:", EFI_SUCCESS, u"FS0:", u"\\efi", u"\\tools", u"FS0:\\efi"},
      {nullptr, u"FS1:", EFI_SUCCESS, u"FS1:", u"\\efi", u"\\tools", u"FS1:\\tools"},
      // Without a mapping name the current mapping takes the whole Dir.
      {nullptr, u"\\boot\\", EFI_SUCCESS, u"FS1:", u"\\efi", u"\\boot", u"FS1:\\boot"},
      // A named file system changes its directory without switching.
      {u"fs0:", u"apps", EFI_SUCCESS, u"FS1:", u"\\apps", u"\\boot", u"FS1:\\boot"},
      {u"fs0:", u"\\", EFI_SUCCESS, u"FS1:", u"\\", u"\\boot", u"FS1:\\boot"},
      {u"fs0:", u"", EFI_SUCCESS, u"FS1:", u"", u"\\boot", u"FS1:\\boot"},
      {u"FS1:", u"efi\\", EFI_SUCCESS, u"FS1:", u"", u"\\efi", u"FS1:\\efi"},
      // The root of a mapping.
      {nullptr, u"fs1:\\", EFI_SUCCESS, u"FS1:", u"", u"", u"FS1:"},
      // Failures change nothing.
      {nullptr, u"fs7:\\x", EFI_NOT_FOUND, u"FS1:", u"", u"", u"FS1:"},
      {u"fs0:", u"fs1:\\x", EFI_INVALID_PARAMETER, u"FS1:", u"", u"", u"FS1:"},
      {u"fs7:", u"x", EFI_INVALID_PARAMETER, u"FS1:", u"", u"", u"FS1:"},
      {nullptr, nullptr, EFI_INVALID_PARAMETER, u"FS1:", u"", u"", u"FS1:"},
  };
  for (const Step &S : Steps) {
    SCOPED_TRACE(Narrow(S.FileSystem) + " " + Narrow(S.Dir));
    EXPECT_EQ(Sh()->SetCurDir(S.FileSystem, S.Dir), S.Status);
    EXPECT_EQ(Current(), S.Current);
    EXPECT_EQ(DirOf(u"FS0:"), S.Fs0);
    EXPECT_EQ(DirOf(u"FS1:"), S.Fs1);
    EXPECT_EQ(Cwd(), S.Cwd);
    FreeCommandBuffers();
  }
  EXPECT_EQ(Text(Sh()->GetCurDir(nullptr)), u"FS1:");
  ASSERT_EQ(Sh()->SetCurDir(u"fs0:", u"efi"), EFI_SUCCESS);
  EXPECT_EQ(Text(Sh()->GetCurDir(u"fs0:")), u"FS0:\\efi");
  EXPECT_EQ(Text(Sh()->GetCurDir(u"Fs1:")), u"FS1:");
  EXPECT_EQ(Text(Sh()->GetCurDir(u"fs7:")), u"(null)");
  EXPECT_EQ(VariablesInStore(SHELL_VARIABLE_GUID)[u"cwd"], (StoredVariable{u"FS1:", kVolatile}));
}

TEST_F(MapsTest, WithoutMappingsThereIsNoCurrentDirectory) {
  EXPECT_EQ(Text(Sh()->GetCurDir(nullptr)), u"(null)");
  EXPECT_EQ(Text(Sh()->GetCurDir(u"fs0:")), u"(null)");
  EXPECT_EQ(Sh()->SetCurDir(nullptr, u"fs0:\\"), EFI_NOT_FOUND);
  EXPECT_EQ(Sh()->SetCurDir(nullptr, nullptr), EFI_INVALID_PARAMETER);
  MapVolumes();
  // Mappings but no current one: a Dir without a mapping name has nowhere to go.
  EXPECT_EQ(Sh()->SetCurDir(nullptr, u"\\efi"), EFI_NOT_FOUND);
  EXPECT_EQ(DirOf(u"FS0:"), u"");
}

// A store that cannot take "cwd" must not leave the shell in a directory
// "cwd" does not show.
struct RefuseCwd {
  static inline EFI_SET_VARIABLE Original = nullptr;
  static EFI_STATUS EFIAPI SetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Atts, UINTN Size, VOID *Data) {
    if (Size != 0 && std::u16string(Name) == u"cwd") {
      return EFI_DEVICE_ERROR;
    }
    return Original(Name, Guid, Atts, Size, Data);
  }
};

TEST_F(MapsTest, SetCurDirThatCannotStoreCwdLeavesTheDirectoryUnchanged) {
  MapVolumes();
  ASSERT_EQ(Sh()->SetCurDir(nullptr, u"fs0:\\efi"), EFI_SUCCESS);
  RefuseCwd::Original = RT()->SetVariable;
  RT()->SetVariable = RefuseCwd::SetVariable;
  EXPECT_EQ(Sh()->SetCurDir(nullptr, u"fs1:\\tools"), EFI_DEVICE_ERROR);
  EXPECT_EQ(Sh()->SetCurDir(nullptr, u"\\other"), EFI_DEVICE_ERROR);
  // A mapping that is not current needs no "cwd".
  EXPECT_EQ(Sh()->SetCurDir(u"fs1:", u"apps"), EFI_SUCCESS);
  RT()->SetVariable = RefuseCwd::Original;
  EXPECT_EQ(Current(), u"FS0:");
  EXPECT_EQ(DirOf(u"FS0:"), u"\\efi");
  EXPECT_EQ(DirOf(u"FS1:"), u"\\apps");
  EXPECT_EQ(Cwd(), u"FS0:\\efi");
}

TEST_F(MapsTest, MappingsAreAddedLookedUpAndDeletedByName) {
  MapVolumes();
  std::vector<EFI_HANDLE> Volumes = FileSystems();
  EFI_DEVICE_PATH_PROTOCOL *Fs0Path = PathOf(Volumes[0]);

  const CHAR16 *BadNames[] = {nullptr, u"", u"fs0", u"fs0:x"};
  for (const CHAR16 *Name : BadNames) {
    EXPECT_EQ(Sh()->SetMap(Fs0Path, Name), EFI_INVALID_PARAMETER) << Narrow(Name);
    EXPECT_EQ(Sh()->SetMap(nullptr, Name), EFI_INVALID_PARAMETER) << Narrow(Name);
  }
  // A path that leads to no storage cannot be mapped.
  EFI_DEVICE_PATH_PROTOCOL *Nowhere = ConvertTextToDevicePath(u"VenHw(3C9B7E51-6A1F-4D2B-9E0C-5B8A7D3F1E24)");
  ASSERT_NE(Nowhere, nullptr);
  EXPECT_EQ(Sh()->SetMap(Nowhere, u"none:"), EFI_INVALID_PARAMETER);
  FreePool(Nowhere);

  EXPECT_EQ(Sh()->SetMap(Fs0Path, u"BLK3:"), EFI_SUCCESS);
  EXPECT_EQ(Sh()->GetDevicePathFromMap(u"blk3"), ShellCommandLookUpMap(u"BLK3:")->DevicePath);
  EXPECT_EQ(Sh()->GetDevicePathFromMap(u"Blk3:"), ShellCommandLookUpMap(u"BLK3:")->DevicePath);
  EXPECT_EQ(Sh()->GetDevicePathFromMap(u"blk4"), nullptr);

  // Every name of a device, in map-list order, and the caller's pointer
  // moved to the end of the path's first instance.
  EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePath(Fs0Path);
  EFI_DEVICE_PATH_PROTOCOL *Walk = Copy;
  EXPECT_EQ(Text(Sh()->GetMapFromDevicePath(&Walk)), u"FS0:;BLK3:");
  EXPECT_TRUE(IsDevicePathEnd(Walk));
  EXPECT_EQ((UINT8 *)Walk - (UINT8 *)Copy, (INTN)(GetDevicePathSize(Fs0Path) - sizeof(EFI_DEVICE_PATH_PROTOCOL)));
  FreePool(Copy);
  EFI_DEVICE_PATH_PROTOCOL *Fs1Path = DuplicateDevicePath(PathOf(Volumes[1]));
  Walk = Fs1Path;
  EXPECT_EQ(Text(Sh()->GetMapFromDevicePath(&Walk)), u"FS1:");
  FreePool(Fs1Path);
  EXPECT_EQ(Sh()->GetMapFromDevicePath(nullptr), nullptr);
  Walk = nullptr;
  EXPECT_EQ(Sh()->GetMapFromDevicePath(&Walk), nullptr);

  // Replacing a name points it at the new device.
  EXPECT_EQ(Sh()->SetMap(PathOf(Volumes[1]), u"blk3:"), EFI_SUCCESS);
  Fs1Path = DuplicateDevicePath(PathOf(Volumes[1]));
  Walk = Fs1Path;
  EXPECT_EQ(Text(Sh()->GetMapFromDevicePath(&Walk)), u"FS1:;blk3:");
  FreePool(Fs1Path);

  EXPECT_EQ(Sh()->SetMap(nullptr, u"BLK3:"), EFI_SUCCESS);
  EXPECT_EQ(Sh()->SetMap(nullptr, u"BLK3:"), EFI_NOT_FOUND);
  EXPECT_EQ(Sh()->GetDevicePathFromMap(u"blk3:"), nullptr);
}

// Paths are the same mapping when their text forms are the same without
// regard to case, whatever their bytes: the lookup's shortcut for a path
// with a mapping's very bytes must not be the only way to a match.
TEST_F(MapsTest, MappingsAreFoundByTheTextOfTheirPathsNotByTheirBytes) {
  MapVolumes();
  std::vector<EFI_HANDLE> Volumes = FileSystems();
  CHAR16 *VolumeText = ConvertDevicePathToText(PathOf(Volumes[0]), FALSE, FALSE);
  ASSERT_NE(VolumeText, nullptr);
  auto PathWithFolder = [&](const CHAR16 *Folder) {
    std::u16string Text = std::u16string(VolumeText) + u"/" + Folder;
    return ConvertTextToDevicePath(Text.c_str());
  };
  EFI_DEVICE_PATH_PROTOCOL *Mapped = PathWithFolder(u"\\Tools");
  ASSERT_NE(Mapped, nullptr);
  ASSERT_EQ(Sh()->SetMap(Mapped, u"tools:"), EFI_SUCCESS);
  FreePool(Mapped);

  const struct {
    const CHAR16 *Folder;
    const CHAR16 *Names;
  } Cases[] = {
      {u"\\Tools", u"tools:"}, {u"\\TOOLS", u"tools:"},      {u"\\tools", u"tools:"},
      {u"\\Tool", u"(null)"},  {u"\\Tools\\bin", u"(null)"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Narrow(Case.Folder));
    EFI_DEVICE_PATH_PROTOCOL *Wanted = PathWithFolder(Case.Folder);
    ASSERT_NE(Wanted, nullptr);
    EFI_DEVICE_PATH_PROTOCOL *Walk = Wanted;
    EXPECT_EQ(Text(Sh()->GetMapFromDevicePath(&Walk)), Case.Names);
    FreePool(Wanted);
  }
  FreePool(VolumeText);
}

TEST_F(MapsTest, DeletingTheCurrentMappingLeavesNoCurrentMappingBehind) {
  MapVolumes();
  ASSERT_EQ(Sh()->SetCurDir(nullptr, u"fs1:\\efi"), EFI_SUCCESS);
  EXPECT_EQ(Sh()->SetMap(nullptr, u"fs1:"), EFI_SUCCESS);
  EXPECT_EQ(gShellCurrentMapping, nullptr);
  EXPECT_EQ(Sh()->SetCurDir(nullptr, u"\\x"), EFI_NOT_FOUND);
  EXPECT_EQ(Sh()->SetCurDir(nullptr, u"fs0:\\"), EFI_SUCCESS);
  EXPECT_EQ(Cwd(), u"FS0:");
  EXPECT_EQ(Sh()->SetMap(nullptr, u"FS0:"), EFI_SUCCESS);
  EXPECT_EQ(Sh()->SetMap(nullptr, u"FS0:"), EFI_NOT_FOUND);  // the list is empty now
}

TEST_F(MapsTest, DeviceNamesComeFromTheDriversOrTheDevicePath) {
  EFI_HANDLE Controller = Machine_->Machine().Storage().ControllerHandle();
  ASSERT_NE(Controller, nullptr);
  std::vector<EFI_HANDLE> Volumes = FileSystems();

  CHAR16 *Name = nullptr;
  ASSERT_EQ(Sh()->GetDeviceName(Controller, EFI_DEVICE_NAME_USE_COMPONENT_NAME, (CHAR8 *)"en", &Name), EFI_SUCCESS);
  EXPECT_EQ(TakePool(Name), u"Zel SATA Controller");

  // The path's text, display-only with shortcuts.
  for (EFI_HANDLE Handle : {Volumes[0], Volumes[1], Controller}) {
    CHAR16 *Expected = ConvertDevicePathToText(PathOf(Handle), TRUE, TRUE);
    ASSERT_EQ(Sh()->GetDeviceName(Handle, EFI_DEVICE_NAME_USE_DEVICE_PATH, nullptr, &Name), EFI_SUCCESS);
    EXPECT_EQ(TakePool(Name), TakePool(Expected));
  }

  // The volume has no driver of its own: the driver of its parent (its
  // SATA device) names it as its child, and that name wins over the path.
  EFI_HANDLE Volume = Machine_->Machine().Storage().FindVolume(Volume0_.String());
  ASSERT_NE(Volume, nullptr);
  for (UINT32 Flags :
       {EFI_DEVICE_NAME_USE_COMPONENT_NAME, EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH}) {
    ASSERT_EQ(Sh()->GetDeviceName(Volume, Flags, (CHAR8 *)"en", &Name), EFI_SUCCESS) << Flags;
    EXPECT_EQ(TakePool(Name), u"Zel Folder Volume") << Flags;
  }

  // A handle without a device path has no name of either kind.
  EFI_HANDLE Bare = nullptr;
  static EFI_GUID MarkerGuid = {0x6e0f2b1d, 0x3a47, 0x4c8e, {0xb5, 0x19, 0x2d, 0x7c, 0x40, 0x9a, 0xe3, 0x61}};
  ASSERT_EQ(BS()->InstallProtocolInterface(&Bare, &MarkerGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
  Name = (CHAR16 *)u"stale";
  EXPECT_EQ(Sh()->GetDeviceName(Bare, EFI_DEVICE_NAME_USE_DEVICE_PATH, nullptr, &Name), EFI_NOT_FOUND);
  EXPECT_EQ(Name, nullptr);
  EXPECT_EQ(Sh()->GetDeviceName(Bare, EFI_DEVICE_NAME_USE_COMPONENT_NAME, nullptr, &Name), EFI_NOT_FOUND);
  EXPECT_EQ(BS()->UninstallProtocolInterface(Bare, &MarkerGuid, nullptr), EFI_SUCCESS);

  EXPECT_EQ(Sh()->GetDeviceName(nullptr, EFI_DEVICE_NAME_USE_DEVICE_PATH, nullptr, &Name), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sh()->GetDeviceName(Controller, EFI_DEVICE_NAME_USE_DEVICE_PATH, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sh()->GetDeviceName(Controller, 0x4, nullptr, &Name), EFI_INVALID_PARAMETER);
}

}  // namespace

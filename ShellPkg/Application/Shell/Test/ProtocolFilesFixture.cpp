#include "ProtocolFilesFixture.h"

#include <HostPkg/Console.h>

extern "C++" {
#include <Library/DevicePathLib.h>
#include <Library/ShellLib.h>

#include "ShellEnvVar.h"
}

namespace ProtocolFilesTests {

std::string Narrow(const std::u16string &Text) {
  return std::string(Text.begin(), Text.end());
}

ShellCoreFixture::ShellCoreFixture() : Machine(Host::MachineConfig{.Volumes = {Volume0.String(), Volume1.String()}}) {}

void ShellCoreFixture::SetUp() {
  Core_.StartForTest(Machine);
}

void ShellCoreFixture::TearDown() {
  Core_.StopForTest();
}

void ShellCoreFixture::WriteFile(int Volume, const std::string &Relative, const std::string &Bytes) {
  ShellTest::WriteHostFile(VolumeFolder(Volume) / Relative, Bytes);
}

bool ShellCoreFixture::Exists(int Volume, const std::string &Relative) const {
  return std::filesystem::exists(VolumeFolder(Volume) / Relative);
}

std::string ShellCoreFixture::ReadHostFile(int Volume, const std::string &Relative) const {
  return ShellTest::ReadHostFile(VolumeFolder(Volume) / Relative);
}

void ShellCoreFixture::CopyImage(const std::filesystem::path &Built, int Volume, const std::string &Relative) {
  ShellTest::CopyHostFile(Built, VolumeFolder(Volume) / Relative);
}

void ShellCoreFixture::SetCwd(const std::u16string &Dir) {
  ASSERT_EQ(EfiShellSetCurDir(nullptr, Dir.c_str()), EFI_SUCCESS);
}

EFI_HANDLE ShellCoreFixture::FileSystemOf(const std::u16string &Mapping) {
  CONST EFI_DEVICE_PATH_PROTOCOL *Path = EfiShellGetDevicePathFromMap(Mapping.c_str());
  EFI_DEVICE_PATH_PROTOCOL *Walker = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  EFI_HANDLE Handle = nullptr;
  if (Path == nullptr || Bs()->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Walker, &Handle) != EFI_SUCCESS) {
    return nullptr;
  }
  return Handle;
}

std::optional<std::pair<UINT32, std::u16string>> ShellCoreFixture::StoredVariable(const std::u16string &Name,
                                                                                  const EFI_GUID &Guid) {
  UINT32 Attributes = 0;
  std::optional<std::u16string> Value = ShellTest::StoredVariable(Name, Guid, &Attributes);
  if (!Value) {
    return std::nullopt;
  }
  return std::make_pair(Attributes, *Value);
}

std::optional<std::pair<UINT32, std::u16string>> ShellCoreFixture::StoredShellVariable(const std::u16string &Name) {
  return StoredVariable(Name, SHELL_VARIABLE_GUID);
}

void ShellCoreFixture::StoreRaw(const std::u16string &Name, UINT32 Attributes, const std::u16string &Value) {
  ASSERT_EQ(StoreShellVariable(Name.c_str(), Value.c_str(), (Attributes & EFI_VARIABLE_NON_VOLATILE) == 0),
            EFI_SUCCESS);
}

std::u16string ShellCoreFixture::TakePool(CHAR16 *Text) {
  if (Text == nullptr) {
    return u"(null)";
  }
  std::u16string Copy(Text);
  EXPECT_EQ(Bs()->FreePool(Text), EFI_SUCCESS);
  return Copy;
}

std::string ShellCoreFixture::Transcript() {
  return Machine.Machine().Console().Transcript();
}

}  // namespace ProtocolFilesTests

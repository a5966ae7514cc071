/*
 * Gives the tests short ways to set up and inspect the running shell, going through its protocol
 * functions for directories and mappings and bypassing them for a look at the variable store.
 */
#include "ProtocolFilesFixture.h"

#include <Protocol/SimpleFileSystem.h>

#include "ShellEnvVar.h"

namespace ProtocolFilesTests {

std::string Narrow(const std::u16string &Text) {
  return std::string(Text.begin(), Text.end());
}

void ShellCoreFixture::SetCwd(const std::u16string &Dir) {
  ASSERT_EQ(EfiShellSetCurDir(nullptr, Dir.c_str()), EFI_SUCCESS);
}

EFI_HANDLE ShellCoreFixture::FileSystemOf(const std::u16string &Mapping) {
  CONST EFI_DEVICE_PATH_PROTOCOL *Path = EfiShellGetDevicePathFromMap(Mapping.c_str());
  // LocateDevicePath moves the pointer it is given past the part it matched, so it works on a copy
  // and the mapping's own path stays as it is.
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

void ShellCoreFixture::StoreRaw(const std::u16string &Name, UINT32 Attributes, const std::u16string &Value) {
  // The third argument asks for a volatile variable, so mask 3 gives false and mask 2 gives true.
  ASSERT_EQ(StoreShellVariable(Name.c_str(), Value.c_str(), (Attributes & EFI_VARIABLE_NON_VOLATILE) == 0),
            EFI_SUCCESS);
}

}  // namespace ProtocolFilesTests

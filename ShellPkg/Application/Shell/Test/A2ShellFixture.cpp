/*
 * Builds a working shell core on a simulated machine for each test and takes it apart afterwards.
 * Set-up and tear-down share the global ShellInfoObject: the first fills it step by step, the
 * second releases what it holds and resets it, so that no state reaches the next test. The file
 * helpers act on the two host directories behind the machine's volumes, while the remaining
 * helpers go through the shell's functions and the firmware services.
 */
#include "A2ShellFixture.h"

#include <HostPkg/Console.h>
#include <HostPkg/Serial.h>

#include <fstream>
#include <iostream>
#include <iterator>

extern "C++" {
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>

#include "ShellEnvVar.h"
#include "ShellParametersProtocol.h"
}

namespace A2Test {

// Cuts each UTF-16 unit down to one char, so only ASCII text survives: 0x0141 would come out as
// 0x41, 'A'.
std::string Narrow(const std::u16string &Text) {
  return std::string(Text.begin(), Text.end());
}

// Both volumes are read here, so they must be declared before Machine in the class; members are
// constructed in declaration order.
ShellCoreFixture::ShellCoreFixture() : Machine(Host::MachineConfig{.Volumes = {Volume0.String(), Volume1.String()}}) {}

// A failed ASSERT leaves this function at once, and TearDown still runs, which is why it tests the
// pointers before releasing them.
void ShellCoreFixture::SetUp() {
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
  // A zeroed list head is not an empty list: its links must point to itself before IsListEmpty or
  // an insertion may use it.
  InitializeListHead(&ShellInfoObject.BufferToFreeList.Link);
  InitializeListHead(&ShellInfoObject.CommandHistory.Link);
  InitializeListHead(&ShellInfoObject.SplitList.Link);
  ShellInfoObject.HiiHandle = HiiAddPackages(&gShellFileGuid, Machine.ImageHandle(), ShellStrings, nullptr);
  ASSERT_NE(ShellInfoObject.HiiHandle, nullptr);
  ASSERT_EQ(InstallParametersInterface(&ShellInfoObject.NewShellParametersProtocol, &ShellInfoObject.RootShell),
            EFI_SUCCESS);
  ASSERT_EQ(InstallShellInterface(&ShellInfoObject.NewEfiShellProtocol), EFI_SUCCESS);
  ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS);
  ASSERT_EQ(ShellCommandInitialize(), EFI_SUCCESS);
  ASSERT_EQ(InitShellVariableList(), EFI_SUCCESS);
  ASSERT_EQ(ShellCommandCreateInitialMappings(), EFI_SUCCESS);
  // Comes after the initial mappings, since "fs0:" has to resolve.
  SetCwd(u"fs0:\\");
}

void ShellCoreFixture::TearDown() {
  if (!IsListEmpty(&ShellInfoObject.BufferToFreeList.Link)) {
    ShellCommandFreeBuffers(&ShellInfoObject.BufferToFreeList.Link);
  }
  if (ShellInfoObject.NewShellParametersProtocol != nullptr) {
    RemoveParametersInterface(ShellInfoObject.NewShellParametersProtocol);
  }
  if (ShellInfoObject.NewEfiShellProtocol != nullptr) {
    ShutDownShellInterface(ShellInfoObject.NewEfiShellProtocol);
  }
  for (EFI_DEVICE_PATH_PROTOCOL *Path : {ShellInfoObject.ImageDevPath, ShellInfoObject.FileDevPath}) {
    if (Path != nullptr) {
      Bs()->FreePool(Path);
    }
  }
  if (ShellInfoObject.HiiHandle != nullptr) {
    HiiRemovePackages(ShellInfoObject.HiiHandle);
  }
  DropShellVariableList();
  RunLibraryDestructors(Machine.ImageHandle(), Machine.SystemTable());
  // Clears the pointers released above; this must come last, as the steps before still read them.
  ShellInfoObject = SHELL_INFO{};
  if (HasFailure()) {
    std::cerr << "serial log:\n" << Machine.Machine().Serial().Log() << "\n";
  }
}

// Volume 0 picks the first directory and any other number the second. An existing file is
// replaced, and binary mode keeps line ends as given.
void ShellCoreFixture::WriteFile(int Volume, const std::string &Relative, const std::string &Bytes) {
  std::filesystem::path Path = (Volume == 0 ? Volume0 : Volume1) / Relative;
  std::filesystem::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary) << Bytes;
}

bool ShellCoreFixture::Exists(int Volume, const std::string &Relative) const {
  return std::filesystem::exists((Volume == 0 ? Volume0 : Volume1) / Relative);
}

// A missing file also reads as an empty string; Exists tells the two apart.
std::string ShellCoreFixture::ReadHostFile(int Volume, const std::string &Relative) const {
  std::ifstream File((Volume == 0 ? Volume0 : Volume1) / Relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

void ShellCoreFixture::CopyImage(const std::filesystem::path &Built, int Volume, const std::string &Relative) {
  std::filesystem::path Target = (Volume == 0 ? Volume0 : Volume1) / Relative;
  std::filesystem::create_directories(Target.parent_path());
  std::filesystem::copy_file(Built, Target, std::filesystem::copy_options::overwrite_existing);
}

void ShellCoreFixture::SetCwd(const std::u16string &Dir) {
  ASSERT_EQ(EfiShellSetCurDir(nullptr, Dir.c_str()), EFI_SUCCESS);
}

EFI_HANDLE ShellCoreFixture::FileSystemOf(const std::u16string &Mapping) {
  CONST EFI_DEVICE_PATH_PROTOCOL *Path = EfiShellGetDevicePathFromMap(Mapping.c_str());
  // LocateDevicePath moves the pointer it is given along the path, so it gets a separate one.
  EFI_DEVICE_PATH_PROTOCOL *Walker = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  EFI_HANDLE Handle = nullptr;
  if (Path == nullptr || Bs()->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Walker, &Handle) != EFI_SUCCESS) {
    return nullptr;
  }
  return Handle;
}

std::optional<std::pair<UINT32, std::u16string>> ShellCoreFixture::StoredVariable(const std::u16string &Name,
                                                                                  const EFI_GUID &Guid) {
  CHAR16 Value[512] = {};
  // Holds back one character, so at most 511 are read and the zeroed buffer stays terminated. A
  // longer value fails the call and looks like a missing variable.
  UINTN Size = sizeof(Value) - sizeof(CHAR16);
  UINT32 Attributes = 0;
  EFI_GUID Vendor = Guid;
  if (Rt()->GetVariable(const_cast<CHAR16 *>(Name.c_str()), &Vendor, &Attributes, &Size, Value) != EFI_SUCCESS) {
    return std::nullopt;
  }
  return std::make_pair(Attributes, std::u16string(Value, Size / sizeof(CHAR16)));
}

std::optional<std::pair<UINT32, std::u16string>> ShellCoreFixture::StoredShellVariable(const std::u16string &Name) {
  return StoredVariable(Name, SHELL_VARIABLE_GUID);
}

// Only the non-volatile bit of Attributes counts; the other bits are ignored.
void ShellCoreFixture::StoreRaw(const std::u16string &Name, UINT32 Attributes, const std::u16string &Value) {
  ASSERT_EQ(StoreShellVariable(Name.c_str(), Value.c_str(), (Attributes & EFI_VARIABLE_NON_VOLATILE) == 0),
            EFI_SUCCESS);
}

// Takes ownership of Text: it is copied first, then freed. EXPECT_EQ is used because ASSERT_EQ
// cannot stand in a function that returns a value.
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

}  // namespace A2Test

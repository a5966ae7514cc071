/*
 * Brings up the shell's core state on a simulated machine with two volumes, so that tests can call
 * the shell's functions directly. SetUp runs the library constructors, fills the global
 * ShellInfoObject and starts the protocols, the variable list and the mappings in that order;
 * TearDown releases them and resets the global so that no state reaches the next test. The file
 * helpers work on the host directories behind the volumes, while Open and SetVariable go through
 * the shell's own functions.
 */
#include "DShellCoreFixture.h"

#include <HostPkg/Serial.h>

#include <fstream>
#include <iostream>
#include <iterator>

extern "C++" {
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>

#include "ShellEnvVar.h"
#include "ShellParametersProtocol.h"
#include "ShellProtocol.h"
}

namespace DTest {

// Writes the low byte first whatever the host's byte order: "A" with Tag gives FF FE 41 00.
std::string Ucs2Bytes(const std::u16string &Text, bool Tag) {
  std::string Bytes;
  if (Tag) {
    Bytes += "\xFF\xFE";
  }
  for (char16_t Char : Text) {
    Bytes += char(Char & 0xFF);
    Bytes += char(Char >> 8);
  }
  return Bytes;
}

ShellCoreFixture::ShellCoreFixture() : Machine(Host::MachineConfig{.Volumes = {Volume0.String(), Volume1.String()}}) {}

void ShellCoreFixture::SetUp() {
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
  // A zeroed list head is not an empty list, so these must be linked to themselves before anything
  // walks them, TearDown included.
  InitializeListHead(&ShellInfoObject.BufferToFreeList.Link);
  InitializeListHead(&ShellInfoObject.CommandHistory.Link);
  InitializeListHead(&ShellInfoObject.SplitList.Link);
  ShellInfoObject.HiiHandle = HiiAddPackages(&gShellFileGuid, Machine.ImageHandle(), ShellStrings, nullptr);
  // A failed ASSERT leaves SetUp early and skips the test body, but TearDown still runs, which is
  // why it checks each pointer before releasing it.
  ASSERT_NE(ShellInfoObject.HiiHandle, nullptr);
  ASSERT_EQ(InstallParametersInterface(&ShellInfoObject.NewShellParametersProtocol, &ShellInfoObject.RootShell),
            EFI_SUCCESS);
  ASSERT_EQ(InstallShellInterface(&ShellInfoObject.NewEfiShellProtocol), EFI_SUCCESS);
  ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS);
  ASSERT_EQ(ShellCommandInitialize(), EFI_SUCCESS);
  ASSERT_EQ(InitShellVariableList(), EFI_SUCCESS);
  ASSERT_EQ(ShellCommandCreateInitialMappings(), EFI_SUCCESS);
  // Comes last because fs0: can only be resolved once the mappings exist.
  ASSERT_EQ(EfiShellSetCurDir(nullptr, u"fs0:\\"), EFI_SUCCESS);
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
      FreePool(Path);
    }
  }
  if (ShellInfoObject.HiiHandle != nullptr) {
    HiiRemovePackages(ShellInfoObject.HiiHandle);
  }
  DropShellVariableList();
  RunLibraryDestructors(Machine.ImageHandle(), Machine.SystemTable());
  // Reset only after the steps above have read their handles and pointers from it.
  ShellInfoObject = SHELL_INFO{};
  if (HasFailure()) {
    std::cerr << "serial log:\n" << Machine.Machine().Serial().Log() << "\n";
  }
}

void ShellCoreFixture::WriteFile(int Volume, const std::string &Relative, const std::string &Bytes) {
  // Any Volume other than 0 means Volume1. Relative must not be absolute, because joining an
  // absolute path discards the volume's root.
  std::filesystem::path Path = (Volume == 0 ? Volume0 : Volume1) / Relative;
  std::filesystem::create_directories(Path.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the machine can look for them.
  std::ofstream(Path, std::ios::binary) << Bytes;
}

std::string ShellCoreFixture::ReadHostFile(int Volume, const std::string &Relative) const {
  // A file that cannot be opened reads as an empty string.
  std::ifstream File((Volume == 0 ? Volume0 : Volume1) / Relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

void ShellCoreFixture::CopyImage(const std::filesystem::path &Built, int Volume, const std::string &Relative) {
  std::filesystem::path Target = (Volume == 0 ? Volume0 : Volume1) / Relative;
  std::filesystem::create_directories(Target.parent_path());
  std::filesystem::copy_file(Built, Target, std::filesystem::copy_options::overwrite_existing);
}

void ShellCoreFixture::SetVariable(const std::u16string &Name, const std::u16string &Value) {
  ASSERT_EQ(StoreShellVariable(Name.c_str(), Value.c_str(), TRUE), EFI_SUCCESS);
}

SHELL_FILE_HANDLE ShellCoreFixture::Open(const std::u16string &Name, UINT64 Mode) {
  SHELL_FILE_HANDLE Handle = nullptr;
  EFI_STATUS Status = EfiShellOpenFileByName(Name.c_str(), &Handle, Mode);
  EXPECT_EQ(Status, EFI_SUCCESS) << Narrow(Name);
  return EFI_ERROR(Status) ? nullptr : Handle;
}

// Takes ownership of Text: the copy is made before the pool buffer is freed, and the caller must
// not use the pointer again.
std::string ShellCoreFixture::Take(CHAR16 *Text) {
  if (Text == nullptr) {
    return "(null)";
  }
  std::u16string Copy(Text);
  FreePool(Text);
  return Narrow(Copy);
}

}  // namespace DTest

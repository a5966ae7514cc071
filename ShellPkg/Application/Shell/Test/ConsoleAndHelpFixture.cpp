#include "ConsoleAndHelpFixture.h"

extern "C++" {
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>

#include "ShellEnvVar.h"
#include "ShellProtocol.h"
}

namespace ConsoleTests {

std::string Ucs2Bytes(const std::u16string &Text, bool Tag) {
  return ShellTest::Ucs2Bytes(Text, Tag);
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

std::string ShellCoreFixture::ReadHostFile(int Volume, const std::string &Relative) const {
  return ShellTest::ReadHostFile(VolumeFolder(Volume) / Relative);
}

void ShellCoreFixture::CopyImage(const std::filesystem::path &Built, int Volume, const std::string &Relative) {
  ShellTest::CopyHostFile(Built, VolumeFolder(Volume) / Relative);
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

std::string ShellCoreFixture::Take(CHAR16 *Text) {
  if (Text == nullptr) {
    return "(null)";
  }
  std::u16string Copy(Text);
  FreePool(Text);
  return Narrow(Copy);
}

}  // namespace ConsoleTests

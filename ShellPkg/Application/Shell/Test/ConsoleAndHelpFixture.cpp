/*
 * Turns a failed shell open into a non-fatal test failure naming the file, and hands the caller
 * nullptr instead.
 */
#include "ConsoleAndHelpFixture.h"

#include "ShellProtocol.h"

namespace ConsoleTests {

SHELL_FILE_HANDLE ShellCoreFixture::Open(const std::u16string &Name, UINT64 Mode) {
  SHELL_FILE_HANDLE Handle = nullptr;
  EFI_STATUS Status = EfiShellOpenFileByName(Name.c_str(), &Handle, Mode);
  EXPECT_EQ(Status, EFI_SUCCESS) << Narrow(Name);
  return EFI_ERROR(Status) ? nullptr : Handle;
}

}  // namespace ConsoleTests

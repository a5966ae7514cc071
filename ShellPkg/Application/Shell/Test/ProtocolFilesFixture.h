// A machine with two folder volumes and the shell core started in-process
// the way the shell image starts it: string package, shell-parameters and
// shell protocols, the shell library bound to them, the environment list and
// the initial mappings (FS0: is the first folder, FS1: the second).
#pragma once

#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ShellCoreFixture.h"
#include "ShellProtocol.h"

namespace ProtocolFilesTests {

class ShellCoreFixture : public ::testing::Test {
 protected:
  ShellCoreFixture();
  void SetUp() override;
  void TearDown() override;

  EFI_BOOT_SERVICES *Bs() { return Machine.BootServices(); }
  EFI_RUNTIME_SERVICES *Rt() { return Machine.RuntimeServices(); }

  // Writes a file (creating its folders) on volume 0 or 1.
  void WriteFile(int Volume, const std::string &Relative, const std::string &Bytes);
  bool Exists(int Volume, const std::string &Relative) const;
  std::string ReadHostFile(int Volume, const std::string &Relative) const;
  // Copies a built image from the build tree onto a volume.
  void CopyImage(const std::filesystem::path &Built, int Volume, const std::string &Relative);

  // Makes Dir the current directory ("fs0:\efi").
  void SetCwd(const std::u16string &Dir);

  // The file-system handle behind a mapping name ("FS0:").
  EFI_HANDLE FileSystemOf(const std::u16string &Mapping);

  // A shell variable straight from the store: attributes and value.
  std::optional<std::pair<UINT32, std::u16string>> StoredVariable(const std::u16string &Name, const EFI_GUID &Guid);
  std::optional<std::pair<UINT32, std::u16string>> StoredShellVariable(const std::u16string &Name);
  void StoreRaw(const std::u16string &Name, UINT32 Attributes, const std::u16string &Value);

  // Frees a pool string and returns its text ("(null)" for NULL).
  std::u16string TakePool(CHAR16 *Text);
  static std::u16string Text(const CHAR16 *Text) { return Text == nullptr ? u"(null)" : Text; }

  // Output the console model saw, as one string.
  std::string Transcript();

  Host::TestFolder Volume0{"a2-fs0"};
  Host::TestFolder Volume1{"a2-fs1"};
  Host::TestMachine Machine;

 private:
  const Host::TestFolder &VolumeFolder(int Volume) const { return Volume == 0 ? Volume0 : Volume1; }
  ShellTest::ShellCore Core_;
};

std::string Narrow(const std::u16string &Text);

}  // namespace ProtocolFilesTests

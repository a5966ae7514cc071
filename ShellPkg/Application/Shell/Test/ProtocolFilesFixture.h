// A machine with two folder volumes and the shell core started in-process
// the way the shell image starts it: string package, shell-parameters and
// shell protocols, the shell library bound to them, the environment list and
// the initial mappings (FS0: is the first folder, FS1: the second).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "ShellCoreFixture/ShellCoreFixture.h"
#include "ShellProtocol.h"

namespace ProtocolFilesTests {

class ShellCoreFixture : public ShellTest::ShellCoreTest {
 protected:
  ShellCoreFixture() : ShellCoreTest({.Volumes = 2}) {}

  EFI_BOOT_SERVICES *Bs() { return Machine.BootServices(); }
  EFI_RUNTIME_SERVICES *Rt() { return Machine.RuntimeServices(); }

  // Makes Dir the current directory ("fs0:\efi").
  void SetCwd(const std::u16string &Dir);

  // The file-system handle behind a mapping name ("FS0:").
  EFI_HANDLE FileSystemOf(const std::u16string &Mapping);

  // A variable straight from the store: attributes and value.
  std::optional<std::pair<UINT32, std::u16string>> StoredVariable(const std::u16string &Name, const EFI_GUID &Guid);
  std::optional<std::pair<UINT32, std::u16string>> StoredShellVariable(const std::u16string &Name) {
    return StoredVariable(Name, SHELL_VARIABLE_GUID);
  }
  void StoreRaw(const std::u16string &Name, UINT32 Attributes, const std::u16string &Value);

  static std::u16string Text(const CHAR16 *Text) { return Text == nullptr ? u"(null)" : Text; }

  const Host::TestFolder &Volume0 = Folder(0);
  const Host::TestFolder &Volume1 = Folder(1);
};

std::string Narrow(const std::u16string &Text);

}  // namespace ProtocolFilesTests

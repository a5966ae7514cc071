// The whole shell core started in-process over two folder volumes, as the
// shell image starts it: string package, shell-parameters and shell
// protocols, the shell library bound to them, the environment and the
// initial mappings (FS0: the first folder, FS1: the second).
#pragma once

#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

extern "C++" {
#include "Shell.h"
}

#include "ShellCoreFixture.h"

namespace ConsoleTests {

class ShellCoreFixture : public ::testing::Test {
 protected:
  ShellCoreFixture();
  void SetUp() override;
  void TearDown() override;

  // Writes a file (creating its folders) on volume 0 or 1.
  void WriteFile(int Volume, const std::string &Relative, const std::string &Bytes);
  std::string ReadHostFile(int Volume, const std::string &Relative) const;
  void CopyImage(const std::filesystem::path &Built, int Volume, const std::string &Relative);
  // Sets a volatile shell variable such as "path".
  void SetVariable(const std::u16string &Name, const std::u16string &Value);
  // Opens a file through the shell's own OpenFileByName.
  SHELL_FILE_HANDLE Open(const std::u16string &Name, UINT64 Mode);

  // Frees a pool string and returns its text ("(null)" for NULL).
  static std::string Take(CHAR16 *Text);
  static std::string Narrow(const std::u16string &Text) { return std::string(Text.begin(), Text.end()); }

  Host::TestFolder Volume0{"d-fs0"};
  Host::TestFolder Volume1{"d-fs1"};
  Host::TestMachine Machine;

 private:
  const Host::TestFolder &VolumeFolder(int Volume) const { return Volume == 0 ? Volume0 : Volume1; }
  ShellTest::ShellCore Core_;
};

// UCS-2 text as the bytes of a little-endian file, with or without the tag.
std::string Ucs2Bytes(const std::u16string &Text, bool Tag);

}  // namespace ConsoleTests

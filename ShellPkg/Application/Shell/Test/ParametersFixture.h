// The shell core started in-process over one folder volume (FS0:), as the
// shell image starts it, for the redirection tests; and helpers to read and
// write the volume's files and the shell variables in the store.
#pragma once

#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

extern "C++" {
#include "Shell.h"
}

#include "ShellCoreFixture.h"

namespace ParametersTests {

class ShellCoreFixture : public ::testing::Test {
 protected:
  ShellCoreFixture();
  void SetUp() override;
  void TearDown() override;

  void WriteHostFile(const std::string &Name, const std::string &Bytes);
  bool HostFileExists(const std::string &Name) const;
  std::string ReadHostFile(const std::string &Name) const;

  // A shell variable straight from the store (no terminator); nullopt when
  // it does not exist.
  std::optional<std::u16string> StoredVariable(const std::u16string &Name, UINT32 *Attributes = nullptr);
  void StoreVariable(const std::u16string &Name, const std::u16string &Value, bool Volatile);

  std::string Transcript();

  // Pool buffers held now, by the machine's count, once the buffers kept
  // for the current command line are let go.
  size_t PoolBuffers();

  Host::TestFolder Volume{"b-fs0"};
  Host::TestMachine Machine;

 private:
  ShellTest::ShellCore Core_;
};

// UCS-2 text as the bytes a file holds, optionally after the tag FF FE.
std::string Ucs2Bytes(const std::u16string &Text, bool Tagged);

}  // namespace ParametersTests

// The shell core started in-process over one folder volume (FS0:), as the
// shell image starts it, for the redirection tests, with the shell
// variables in the store.
#pragma once

#include <optional>
#include <string>

#include "ShellCoreFixture/ShellCoreFixture.h"

namespace ParametersTests {

using ShellTest::Ucs2Bytes;

class ShellCoreFixture : public ShellTest::ShellCoreTest {
 protected:
  // A shell variable straight from the store (no terminator); nullopt when
  // it does not exist.
  std::optional<std::u16string> StoredVariable(const std::u16string &Name, UINT32 *Attributes = nullptr) {
    return ShellTest::StoredVariable(Name, SHELL_VARIABLE_GUID, Attributes);
  }
  void StoreVariable(const std::u16string &Name, const std::u16string &Value, bool Volatile) {
    ASSERT_EQ(StoreShellVariable(Name.c_str(), Value.c_str(), Volatile), EFI_SUCCESS);
  }
};

}  // namespace ParametersTests

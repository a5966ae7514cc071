// The shell core in-process on a machine with two folder volumes (FS0:,
// FS1:) and one bare disk (a block device without a file system), for map
// and load. FS0: is the current directory.
#pragma once

#include <string>

#include "ShellCoreFixture/ShellCoreFixture.h"

namespace MapLoadTest {

using ShellTest::Narrow;

// Also for the shell's own strings, which may be NULL.
inline std::string Narrow(const char16_t *Text) {
  return Text == nullptr ? std::string() : ShellTest::Narrow(Text);
}

class MapLoadShellTest : public ShellTest::ShellCoreTest {
 protected:
  MapLoadShellTest() : ShellCoreTest({.Volumes = 2, .BareDisks = 1}) {}

  const Host::TestFolder &Volume0 = Folder(0);
  const Host::TestFolder &Volume1 = Folder(1);
};

}  // namespace MapLoadTest

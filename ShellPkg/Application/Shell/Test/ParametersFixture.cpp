/*
 * Ties the shared ShellTest helpers to one test machine and its folder volume. SetUp starts the
 * shell core on that machine and TearDown stops it, so tests run between the two. Host file names
 * are taken relative to the volume's folder, and variables are looked up under the shell's own
 * GUID.
 */
#include "ParametersFixture.h"

#include <HostPkg/Console.h>

#include <filesystem>

extern "C++" {
#include <Library/ShellCommandLib.h>

#include "ShellEnvVar.h"
}

namespace ParametersTests {

std::string Ucs2Bytes(const std::u16string &Text, bool Tagged) {
  return ShellTest::Ucs2Bytes(Text, Tagged);
}

// The volume's path is read here, so Volume has to be constructed before Machine.
ShellCoreFixture::ShellCoreFixture() : Machine(Host::MachineConfig{.Volumes = {Volume.String()}}) {}

void ShellCoreFixture::SetUp() {
  Core_.StartForTest(Machine);
}

void ShellCoreFixture::TearDown() {
  Core_.StopForTest();
}

void ShellCoreFixture::WriteHostFile(const std::string &Name, const std::string &Bytes) {
  ShellTest::WriteHostFile(Volume / Name, Bytes);
}

bool ShellCoreFixture::HostFileExists(const std::string &Name) const {
  return std::filesystem::exists(Volume / Name);
}

std::string ShellCoreFixture::ReadHostFile(const std::string &Name) const {
  return ShellTest::ReadHostFile(Volume / Name);
}

std::optional<std::u16string> ShellCoreFixture::StoredVariable(const std::u16string &Name, UINT32 *Attributes) {
  return ShellTest::StoredVariable(Name, SHELL_VARIABLE_GUID, Attributes);
}

void ShellCoreFixture::StoreVariable(const std::u16string &Name, const std::u16string &Value, bool Volatile) {
  ASSERT_EQ(StoreShellVariable(Name.c_str(), Value.c_str(), Volatile), EFI_SUCCESS);
}

// Counting has a side effect: buffers on the shell's free list are released first, so pointers to
// them must not be used afterwards.
size_t ShellCoreFixture::PoolBuffers() {
  // What the shell keeps until the end of a command line is not held.
  ShellCommandFreeBuffers(&ShellInfoObject.BufferToFreeList.Link);
  return ShellTest::PoolBuffers(Machine);
}

std::string ShellCoreFixture::Transcript() {
  return Machine.Machine().Console().Transcript();
}

}  // namespace ParametersTests

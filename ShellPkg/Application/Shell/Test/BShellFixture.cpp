/*
 * Brings up a working shell core inside a host-run test machine and takes it down again around
 * each test. The state lives in the global ShellInfoObject: SetUp fills it step by step, from list
 * heads and strings to the protocols, the variable list and the drive mappings, and TearDown
 * undoes it and resets it. The helpers look at the same shell from outside, through files in the
 * volume's host directory, firmware variables, pool counts and the console transcript. SetUp may
 * stop halfway at a failed ASSERT, so TearDown checks what exists before releasing it.
 */
#include "BShellFixture.h"

#include <HostPkg/Memory.h>
#include <HostPkg/Serial.h>
#include <HostPkg/Console.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

extern "C++" {
#include <Library/HiiLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>

#include "ShellEnvVar.h"
#include "ShellParametersProtocol.h"
#include "ShellProtocol.h"
}

namespace BTest {

// Encodes text as a UCS-2 file holds it, low byte first, so 'A' becomes 41 00. Tagged puts the
// byte-order mark FF FE in front.
std::string Ucs2Bytes(const std::u16string &Text, bool Tagged) {
  std::string Bytes = Tagged ? std::string("\xFF\xFE") : std::string();
  for (char16_t Char : Text) {
    Bytes += char(Char & 0xFF);
    Bytes += char(Char >> 8);
  }
  return Bytes;
}

// Volume has to exist before Machine, whose configuration takes the path of that directory.
ShellCoreFixture::ShellCoreFixture() : Machine(Host::MachineConfig{.Volumes = {Volume.String()}}) {}

void ShellCoreFixture::SetUp() {
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
  // The list heads are set before the first ASSERT, so TearDown can walk them however early SetUp
  // stops.
  InitializeListHead(&ShellInfoObject.BufferToFreeList.Link);
  InitializeListHead(&ShellInfoObject.CommandHistory.Link);
  InitializeListHead(&ShellInfoObject.SplitList.Link);
  ShellInfoObject.HiiHandle = HiiAddPackages(&gShellFileGuid, Machine.ImageHandle(), ShellStrings, nullptr);
  ASSERT_NE(ShellInfoObject.HiiHandle, nullptr);
  ASSERT_EQ(InstallParametersInterface(&ShellInfoObject.NewShellParametersProtocol, &ShellInfoObject.RootShell),
            EFI_SUCCESS);
  ASSERT_EQ(InstallShellInterface(&ShellInfoObject.NewEfiShellProtocol), EFI_SUCCESS);
  ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS);
  ASSERT_EQ(ShellCommandInitialize(), EFI_SUCCESS);
  ASSERT_EQ(InitShellVariableList(), EFI_SUCCESS);
  ASSERT_EQ(ShellCommandCreateInitialMappings(), EFI_SUCCESS);
  // Needs the mapping made in the step before; without it fs0: names nothing.
  ASSERT_EQ(EfiShellSetCurDir(nullptr, u"fs0:\\"), EFI_SUCCESS);
}

void ShellCoreFixture::TearDown() {
  // Goes before the library destructors, while the pool the buffers came from is still in service.
  if (!IsListEmpty(&ShellInfoObject.BufferToFreeList.Link)) {
    ShellCommandFreeBuffers(&ShellInfoObject.BufferToFreeList.Link);
  }
  if (ShellInfoObject.NewShellParametersProtocol != nullptr) {
    RemoveParametersInterface(ShellInfoObject.NewShellParametersProtocol);
  }
  if (ShellInfoObject.NewEfiShellProtocol != nullptr) {
    ShutDownShellInterface(ShellInfoObject.NewEfiShellProtocol);
  }
  if (ShellInfoObject.HiiHandle != nullptr) {
    HiiRemovePackages(ShellInfoObject.HiiHandle);
  }
  DropShellVariableList();
  RunLibraryDestructors(Machine.ImageHandle(), Machine.SystemTable());
  // The object is global and would otherwise carry pointers to removed protocols and freed lists
  // into the next test.
  ShellInfoObject = SHELL_INFO{};
  if (HasFailure()) {
    std::cerr << "serial log:\n" << Machine.Machine().Serial().Log() << "\n";
  }
}

void ShellCoreFixture::WriteHostFile(const std::string &Name, const std::string &Bytes) {
  // The temporary stream is flushed and closed at the end of the statement, so the shell sees the
  // full file at once.
  std::ofstream(Volume / Name, std::ios::binary) << Bytes;
}

bool ShellCoreFixture::HostFileExists(const std::string &Name) const {
  return std::filesystem::exists(Volume / Name);
}

// A missing file also gives an empty string; HostFileExists tells the two apart.
std::string ShellCoreFixture::ReadHostFile(const std::string &Name) const {
  std::ifstream File(Volume / Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

// Asks the firmware's variable service directly, under the shell's vendor GUID. A value longer
// than 256 characters fails like a missing one and comes back as nullopt.
std::optional<std::u16string> ShellCoreFixture::StoredVariable(const std::u16string &Name, UINT32 *Attributes) {
  CHAR16 Value[256] = {};
  UINTN Size = sizeof(Value);
  EFI_GUID Vendor = SHELL_VARIABLE_GUID;
  if (Machine.RuntimeServices()->GetVariable(const_cast<CHAR16 *>(Name.c_str()), &Vendor, Attributes, &Size, Value) !=
      EFI_SUCCESS) {
    return std::nullopt;
  }
  // Size is in bytes, and the whole of it is taken, so a terminator stored with the value would be
  // part of the result.
  return std::u16string(Value, Size / sizeof(CHAR16));
}

void ShellCoreFixture::StoreVariable(const std::u16string &Name, const std::u16string &Value, bool Volatile) {
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(StoreShellVariable(Name.c_str(), Value.c_str(), Volatile), EFI_SUCCESS);
}

// Not a pure query: it frees the buffers waiting for the end of the command line, so pointers into
// them are dead after the call.
size_t ShellCoreFixture::PoolBuffers() {
  // What the shell keeps until the end of a command line is not held.
  ShellCommandFreeBuffers(&ShellInfoObject.BufferToFreeList.Link);
  auto &Memory = Machine.Machine().Memory();
  return Memory.PoolSizesOwnedBy(nullptr).size() + Memory.PoolSizesOwnedBy(Machine.ImageHandle()).size();
}

std::string ShellCoreFixture::Transcript() {
  return Machine.Machine().Console().Transcript();
}

}  // namespace BTest

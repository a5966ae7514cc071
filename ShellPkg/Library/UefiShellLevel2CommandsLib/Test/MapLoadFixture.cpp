#include "MapLoadFixture.h"

#include <HostPkg/Console.h>
#include <HostPkg/Serial.h>
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "ShellCommandLine.h"
#include "ShellEnvVar.h"
#include "ShellExecute.h"
#include "ShellParametersProtocol.h"
#include "ShellProtocol.h"

namespace MapLoadTest {

namespace {

std::string MakeDisk(const Host::TestFolder &Folder) {
  std::string Path = (Folder / "disk.img").string();
  std::ofstream(Path, std::ios::binary) << std::string(64 * 1024, '\0');
  return Path;
}

}  // namespace

std::string Narrow(const char16_t *Text) {
  std::string Out;
  for (; Text != nullptr && *Text != 0; Text++) {
    Out += *Text < 0x80 ? static_cast<char>(*Text) : '?';
  }
  return Out;
}

MapLoadShellTest::MapLoadShellTest()
    : Machine(Host::MachineConfig{.Volumes = {Volume0.String(), Volume1.String()}, .Disks = {MakeDisk(DiskFolder)}}) {}

void MapLoadShellTest::SetUp() {
  RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
  ShellInfoObject = SHELL_INFO{};
  InitializeListHead(&ShellInfoObject.BufferToFreeList.Link);
  InitializeListHead(&ShellInfoObject.CommandHistory.Link);
  InitializeListHead(&ShellInfoObject.SplitList.Link);
  InitializeListHead(&ShellInfoObject.OldShellList);
  ShellInfoObject.HiiHandle = HiiAddPackages(&gShellFileGuid, Machine.ImageHandle(), ShellStrings, nullptr);
  ASSERT_NE(ShellInfoObject.HiiHandle, nullptr);
  ASSERT_EQ(InstallParametersInterface(&ShellInfoObject.NewShellParametersProtocol, &ShellInfoObject.RootShell),
            EFI_SUCCESS);
  ASSERT_EQ(InstallShellInterface(&ShellInfoObject.NewEfiShellProtocol), EFI_SUCCESS);
  ASSERT_EQ(ShellLibInitialize(), EFI_SUCCESS);
  ASSERT_EQ(ShellCommandInitialize(), EFI_SUCCESS);
  ASSERT_EQ(InitShellVariableList(), EFI_SUCCESS);
  ASSERT_EQ(ShellCommandCreateInitialMappings(), EFI_SUCCESS);
  ASSERT_EQ(ShellInfoObject.NewEfiShellProtocol->SetCurDir(nullptr, u"fs0:\\"), EFI_SUCCESS);
  Mark_ = Machine.Machine().Console().Transcript().size();
}

void MapLoadShellTest::TearDown() {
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
  ShellInfoObject = SHELL_INFO{};
  if (HasFailure()) {
    std::cerr << "console:\n"
              << Machine.Machine().Console().Transcript() << "\nserial log:\n"
              << Machine.Machine().Serial().Log() << "\n";
  }
}

void MapLoadShellTest::CopyImage(const std::string &Name, const std::string &Relative) {
  // Tests run in the build folder, where the fixture images are built.
  std::filesystem::copy_file("test-images/" + Name + ".efi", Volume0 / Relative,
                             std::filesystem::copy_options::overwrite_existing);
}

EFI_STATUS MapLoadShellTest::Run(const std::u16string &Line, EFI_STATUS *CommandStatus) {
  Mark_ = Machine.Machine().Console().Transcript().size();
  LIST_ENTRY Saved;
  SetAsideFreeList(&Saved);
  EFI_STATUS Status = ExecuteCommandLine(reinterpret_cast<const CHAR16 *>(Line.c_str()), CommandStatus);
  ReleaseCommandBuffers(&Saved);
  return Status;
}

std::string MapLoadShellTest::Output() {
  return Machine.Machine().Console().Transcript().substr(Mark_);
}

}  // namespace MapLoadTest

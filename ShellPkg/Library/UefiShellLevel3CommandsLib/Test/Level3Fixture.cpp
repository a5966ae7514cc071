#include "Level3Fixture.h"

#include <HostPkg/Console.h>
#include <HostPkg/Serial.h>
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "ShellCommandLine.h"
#include "ShellEnvVar.h"
#include "ShellExecute.h"
#include "ShellParametersProtocol.h"
#include "ShellProtocol.h"

namespace Level3Test {

std::string Narrow(const std::u16string &Text) {
  std::string Out;
  for (char16_t Char : Text) {
    Out += Char < 0x80 ? static_cast<char>(Char) : '?';
  }
  return Out;
}

ShellCoreTest::ShellCoreTest() : Machine(Host::MachineConfig{.Volumes = {Volume.String()}}) {}

void ShellCoreTest::SetUp() {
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

void ShellCoreTest::TearDown() {
  // The command library's exit request and echo state outlive the machine.
  if (ShellCommandExitRequested()) {
    ShellCommandRequestExit(FALSE, 0);
  }
  ShellCommandSetEcho(TRUE);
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

void ShellCoreTest::WriteFile(const std::string &Relative, const std::string &Bytes) {
  std::filesystem::path Path = Volume / Relative;
  std::filesystem::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary) << Bytes;
}

void ShellCoreTest::SetVariable(const char16_t *Name, const char16_t *Value) {
  ASSERT_EQ(StoreShellVariable(reinterpret_cast<const CHAR16 *>(Name), reinterpret_cast<const CHAR16 *>(Value), TRUE),
            EFI_SUCCESS);
}

void ShellCoreTest::SetAlias(const char16_t *Command, const char16_t *Alias) {
  ASSERT_EQ(
      StoreAliasVariable(reinterpret_cast<const CHAR16 *>(Command), reinterpret_cast<const CHAR16 *>(Alias), TRUE),
      EFI_SUCCESS);
}

std::optional<std::u16string> ShellCoreTest::Variable(const char16_t *Name) {
  CONST CHAR16 *Value = ShellInfoObject.NewEfiShellProtocol->GetEnv(reinterpret_cast<const CHAR16 *>(Name));
  if (Value == nullptr) {
    return std::nullopt;
  }
  return std::u16string(reinterpret_cast<const char16_t *>(Value));
}

EFI_STATUS ShellCoreTest::Run(const std::u16string &Line, EFI_STATUS *CommandStatus) {
  Mark_ = Machine.Machine().Console().Transcript().size();
  LIST_ENTRY Saved;
  SetAsideFreeList(&Saved);
  EFI_STATUS Status = ExecuteCommandLine(reinterpret_cast<const CHAR16 *>(Line.c_str()), CommandStatus);
  ReleaseCommandBuffers(&Saved);
  return Status;
}

std::string ShellCoreTest::Output() {
  return Machine.Machine().Console().Transcript().substr(Mark_);
}

}  // namespace Level3Test

// A machine with two folder volumes, the shell's state record reset, the
// environment mirror loaded and the buffer-to-free list ready, as the
// start-up leaves them before the shell protocol's members are used.
#pragma once

#include "EnvVarFixture.h"

#include "ShellCommandLine.h"
#include "ShellCoreFixture/ShellCoreFixture.h"
#include "ShellEnvVar.h"
#include "ShellProtocol.h"

#include <HostPkg/TestFolder.h>
#include <Library/DevicePathLib.h>
#include <Library/ShellCommandLib.h>
#include <Protocol/SimpleFileSystem.h>

namespace {

class ProtocolTests : public EnvVarMachineTest {
 protected:
  Host::MachineConfig Config() override {
    Host::MachineConfig Config;
    Config.Volumes = {Volume0_.String(), Volume1_.String()};
    return Config;
  }
  void SetUp() override {
    EnvVarMachineTest::SetUp();
    Core_.StartForTest(*Machine_, Steps());
  }
  void TearDown() override {
    Core_.Stop();
    EnvVarMachineTest::TearDown();
  }
  // The state record and the environment; the protocols are the tests' own
  // business unless a test group asks for more.
  virtual ShellTest::ShellCoreSteps Steps() {
    return {.LibraryConstructors = false,
            .Protocols = false,
            .CommandLibrary = false,
            .InitialMappings = false,
            .CurrentDirectory = nullptr};
  }

  // The shell protocol as programs reach it: installed and located by GUID.
  EFI_SHELL_PROTOCOL *Sh() {
    if (ShellInfoObject.NewEfiShellProtocol == nullptr) {
      EXPECT_EQ(InstallShellInterface(&ShellInfoObject.NewEfiShellProtocol), EFI_SUCCESS);
      EFI_SHELL_PROTOCOL *Located = nullptr;
      EXPECT_EQ(BS()->LocateProtocol(&gEfiShellProtocolGuid, nullptr, (VOID **)&Located), EFI_SUCCESS);
      EXPECT_EQ(Located, ShellInfoObject.NewEfiShellProtocol);
    }
    return ShellInfoObject.NewEfiShellProtocol;
  }

  // What the prompt loop does after every line.
  void FreeCommandBuffers() { ShellCommandFreeBuffers(&ShellInfoObject.BufferToFreeList.Link); }

  // The file-system handles of the two volumes, in handle-database order.
  std::vector<EFI_HANDLE> FileSystems() {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    EXPECT_EQ(BS()->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles),
              EFI_SUCCESS);
    std::vector<EFI_HANDLE> Result(Handles, Handles + Count);
    BS()->FreePool(Handles);
    return Result;
  }
  static EFI_DEVICE_PATH_PROTOCOL *PathOf(EFI_HANDLE Handle) { return DevicePathFromHandle(Handle); }

  // Maps FS0: and FS1: to the two volumes, as the start-up would.
  void MapVolumes() {
    std::vector<EFI_HANDLE> Handles = FileSystems();
    ASSERT_EQ(Handles.size(), 2u);
    ASSERT_EQ(ShellCommandAddMapItem(u"FS0:", PathOf(Handles[0]), 0, FALSE), EFI_SUCCESS);
    ASSERT_EQ(ShellCommandAddMapItem(u"FS1:", PathOf(Handles[1]), 0, FALSE), EFI_SUCCESS);
  }

  static UINTN CountNodes(const LIST_ENTRY *List) {
    UINTN Count = 0;
    for (const LIST_ENTRY *Link = List->ForwardLink; Link != List; Link = Link->ForwardLink) {
      Count++;
    }
    return Count;
  }

  static std::u16string Text(const CHAR16 *String) { return String == nullptr ? u"(null)" : String; }

  Host::TestFolder Volume0_{"a1-fs0"};
  Host::TestFolder Volume1_{"a1-fs1"};
  ShellTest::ShellCore Core_;
};

}  // namespace

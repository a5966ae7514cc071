// zelhost --boot-manager on options that this library wrote in an earlier
// run of the machine: the first option's image fails, its status is
// reported, and the next option, a hard-drive short form of the shell on a
// GPT disk, boots; the shell's reset ends the run.
#include "../InternalBm.h"

#include "BootDisk.h"
#include "BootManagerTestSupport.h"

#include <HostPkg/FirmwareTestMachine.h>
#include <Library/DevicePathLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/SimpleTextIn.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/wait.h>

using namespace BootManagerTest;
using namespace DevicePathTest;

namespace {

Bytes HardDriveNodeOnMachine() {
  Zel::HandleBuffer Disks;
  EXPECT_EQ(Disks.Locate(ByProtocol, &gEfiBlockIoProtocolGuid), EFI_SUCCESS);
  for (EFI_HANDLE Handle : Disks) {
    for (EFI_DEVICE_PATH_PROTOCOL *Node = DevicePathFromHandle(Handle); !IsDevicePathEnd(Node);
         Node = NextDevicePathNode(Node)) {
      if (DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_HARDDRIVE_DP) {
        const UINT8 *Start = reinterpret_cast<const UINT8 *>(Node);
        return Bytes(Start, Start + DevicePathNodeLength(Node));
      }
    }
  }
  return {};
}

Bytes Ucs2Arguments(const std::u16string &Text) {
  Bytes Data;
  for (char16_t C : Text) {
    Data.push_back(UINT8(C & 0xFF));
    Data.push_back(UINT8(C >> 8));
  }
  Data.push_back(0);
  Data.push_back(0);
  return Data;
}

VOID AddOption(const std::u16string &Description, const Bytes &Path, const Bytes &Optional) {
  EFI_BOOT_MANAGER_LOAD_OPTION Option;
  ASSERT_EQ(EfiBootManagerInitializeLoadOption(&Option, LoadOptionNumberUnassigned, LoadOptionTypeBoot,
                                               LOAD_OPTION_ACTIVE, Ucs2(Description), AsPath(Path),
                                               Optional.empty() ? nullptr : Optional.data(), UINT32(Optional.size())),
            EFI_SUCCESS);
  ASSERT_EQ(EfiBootManagerAddLoadOptionVariable(&Option, MAX_UINTN), EFI_SUCCESS);
  EfiBootManagerFreeLoadOption(&Option);
}

}  // namespace

TEST(BootManagerRun, AFailingOptionGivesWayToTheShellOnAGptDiskAfterAReset) {
  Host::TestFolder Folder("zel-bootmgr");
  const std::string Disk = MakeBootDisk(Folder.Path() / "gpt.img", "gpt",
                                        {{"/EFI/ZEL/SHELL.EFI", std::string(ZEL_BUILD_DIR) + "/images/Shell.efi"},
                                         {"/EFI/ZEL/FAIL.EFI", TestImage("HostTestApp.efi")}});
  const std::string Vars = (Folder.Path() / "vars").string();
  {
    Host::MachineConfig Config;
    Config.Disks = {Disk};
    Config.VariableFile = Vars;
    FirmwareTestMachine Machine(FirmwareTestMachine::kConstructorsLater, Config);
    Machine.RunConstructors();
    Bytes HardDrive = HardDriveNodeOnMachine();
    ASSERT_FALSE(HardDrive.empty());
    AddOption(u"Fails", Path({HardDrive, FileNode(u"\\EFI\\ZEL\\FAIL.EFI")}),
              Ucs2Arguments(u"FAIL.EFI return 800000000000000E"));
    AddOption(u"Zel Shell", Path({HardDrive, FileNode(u"\\EFI\\ZEL\\SHELL.EFI")}), {});
  }
  const std::string Keys = (Folder.Path() / "keys").string();
  std::ofstream(Keys) << "echo booted-from-gpt{Enter}reset{Enter}";
  const std::string Transcript = (Folder.Path() / "transcript").string();
  std::string Command = Quote(std::string(ZEL_BUILD_DIR) + "/zelhost") + " --headless --virtual-clock --boot-manager" +
                        " --disk " + Quote(Disk) + " --vars " + Quote(Vars) + " --keys " + Quote(Keys) +
                        " --transcript " + Quote(Transcript) + " > /dev/null 2>&1";
  int Status = std::system(Command.c_str());
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 10) << "the shell's reset ends the run (cold reset)";
  std::stringstream Shown;
  Shown << std::ifstream(Transcript).rdbuf();
  EXPECT_NE(Shown.str().find("Boot0000 \"Fails\" failed: Not Found"), std::string::npos) << Shown.str();
  EXPECT_NE(Shown.str().find("booted-from-gpt"), std::string::npos) << Shown.str();
}

TEST(BootManagerRun, AHotKeyTypedAtStartBootsItsOptionInsteadOfTheOrder) {
  Host::TestFolder Folder("zel-bootmgr");
  const std::string Disk = MakeBootDisk(Folder.Path() / "gpt.img", "gpt",
                                        {{"/EFI/ZEL/SHELL.EFI", std::string(ZEL_BUILD_DIR) + "/images/Shell.efi"},
                                         {"/EFI/ZEL/APP.EFI", TestImage("HostTestApp.efi")}});
  const std::string Vars = (Folder.Path() / "vars").string();
  {
    Host::MachineConfig Config;
    Config.Disks = {Disk};
    Config.VariableFile = Vars;
    FirmwareTestMachine Machine(FirmwareTestMachine::kConstructorsLater, Config);
    Machine.RunConstructors();
    Bytes HardDrive = HardDriveNodeOnMachine();
    ASSERT_FALSE(HardDrive.empty());
    AddOption(u"Zel Shell", Path({HardDrive, FileNode(u"\\EFI\\ZEL\\SHELL.EFI")}), {});
    AddOption(u"App", Path({HardDrive, FileNode(u"\\EFI\\ZEL\\APP.EFI")}), Ucs2Arguments(u"APP.EFI return 0"));
    auto App = ReadVariable(u"Boot0001");
    ASSERT_TRUE(App);
    ASSERT_EQ(WriteVariable(u"Key0000", KeyOption(1, *App, {{SCAN_F5, 0}})), EFI_SUCCESS);
  }
  const std::string Keys = (Folder.Path() / "keys").string();
  std::ofstream(Keys) << "{F5}";
  std::string Command = Quote(std::string(ZEL_BUILD_DIR) + "/zelhost") + " --headless --virtual-clock --boot-manager" +
                        " --disk " + Quote(Disk) + " --vars " + Quote(Vars) + " --keys " + Quote(Keys) +
                        " > /dev/null 2>&1";
  int Status = std::system(Command.c_str());
  ASSERT_TRUE(WIFEXITED(Status));
  // The shell, first in BootOrder, would wait for keys that never come (2).
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "the hot key's application ran and returned";
}

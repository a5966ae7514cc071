// zelhost --boot-manager on options that this library wrote in an earlier
// run of the machine: the first option's image fails, its status is
// reported, and the next option, a hard-drive short form of the shell on a
// GPT disk, boots; the shell's reset ends the run.
#include "../InternalBm.h"

#include "BootDisk.h"
#include "BootManagerTestSupport.h"

#include <HostPkg/FirmwareTestMachine.h>
#include <HostPkg/LoadFileDevice.h>
#include <Library/DevicePathLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/SimpleTextIn.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>

using namespace BootManagerTest;
using namespace DevicePathTest;

namespace {

// Returns the first hard-drive node found on any block device's path, or no bytes when there is
// none. The node identifies the partition by values taken from the generated disk, so tests read
// it from a running machine instead of spelling it out. Put in front of a file node, without the
// hardware nodes before it, it makes the short form that the boot manager has to expand.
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

// Encodes Text as little-endian 16-bit units with a two-byte terminator, the form in which an
// application receives its load options: "A" becomes 41 00 00 00.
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

// The option's number is left to the library, which gives the first option added to an empty store
// Boot0000 and the next Boot0001. Tests rely on that, so the order of their calls matters. A
// failed ASSERT leaves only this function, not the test that called it.
VOID AddOption(const std::u16string &Description, const Bytes &Path, const Bytes &Optional) {
  EFI_BOOT_MANAGER_LOAD_OPTION Option;
  ASSERT_EQ(EfiBootManagerInitializeLoadOption(&Option, LoadOptionNumberUnassigned, LoadOptionTypeBoot,
                                               LOAD_OPTION_ACTIVE, Ucs2(Description), AsPath(Path),
                                               Optional.empty() ? nullptr : Optional.data(), UINT32(Optional.size())),
            EFI_SUCCESS);
  // MAX_UINTN as the position puts the option at the end of BootOrder, so options are tried in the
  // order they were added.
  ASSERT_EQ(EfiBootManagerAddLoadOptionVariable(&Option, MAX_UINTN), EFI_SUCCESS);
  EfiBootManagerFreeLoadOption(&Option);
}

// Runs zelhost as firmware boots, headless on the virtual clock, with Keys
// typed; its exit status, and what it showed and said on standard error.
struct RunResult {
  // Stays -1 unless zelhost exits by itself, so a crash matches none of the statuses the tests
  // expect.
  int Status = -1;
  std::string Shown, Said;
};

// Machine is pasted into the command unquoted because it holds several arguments; callers quote
// the paths inside it. The fixed file names in Folder mean that a second run in the same folder
// overwrites the results of the first.
RunResult RunZelhost(const Host::TestFolder &Folder, const std::string &Machine, const std::string &Keys) {
  const std::string KeysFile = (Folder.Path() / "keys").string();
  const std::string Transcript = (Folder.Path() / "transcript").string();
  const std::string Errors = (Folder.Path() / "stderr").string();
  // The temporary stream closes at the end of this statement, so the keys are on disk before
  // zelhost starts.
  std::ofstream(KeysFile) << Keys;
  std::string Command = Quote(std::string(ZEL_BUILD_DIR) + "/zelhost") + " --headless --virtual-clock --boot-manager " +
                        Machine + " --keys " + Quote(KeysFile) + " --transcript " + Quote(Transcript) +
                        " > /dev/null 2> " + Quote(Errors);
  RunResult Result;
  int Status = std::system(Command.c_str());
  // system() returns a wait status, not an exit code; a process ended by a signal has no exit code
  // and is given -1.
  Result.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  std::stringstream Shown, Said;
  // A file that could not be opened gives an empty string, so the tests' searches then fail with
  // an empty text and no exception is thrown.
  Shown << std::ifstream(Transcript).rdbuf();
  Said << std::ifstream(Errors).rdbuf();
  Result.Shown = Shown.str();
  Result.Said = Said.str();
  return Result;
}

}  // namespace

TEST(BootManagerRun, TheShellBootsFromAUsbStickAndFromARamDiskOfALoadFileDevice) {
  struct Case {
    const char *What;
    const char *Option;  // zelhost's option for the boot disk
  };
  // The option strings are joined directly to the quoted disk path, hence the trailing blank in
  // one and the "disk:" prefix in the other.
  const Case Cases[] = {{"a USB class short form", "--usb disk:"}, {"a load-file device", "--load-file "}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Host::TestFolder Folder("zel-bootmgr");
    // Neither option's path names a file, so the shell is stored under the default removable-media
    // name that the boot manager falls back to.
    const std::string Disk =
        MakeBootDisk(Folder.Path() / "boot.img", "gpt",
                     {{"/EFI/BOOT/BOOTAA64.EFI", std::string(ZEL_BUILD_DIR) + "/images/Shell.efi"}});
    const std::string Vars = (Folder.Path() / "vars").string();
    const bool Usb = std::string(C.Option).find("usb") != std::string::npos;
    {
      // The block ends the first machine before zelhost opens the same variable file; only that
      // file and the disk image carry over between the two runs.
      Host::MachineConfig Config;
      Config.VariableFile = Vars;
      Config.Volumes = {Folder.String()};
      (Usb ? Config.UsbDevices : Config.LoadFileImages).push_back(Usb ? "disk:" + Disk : Disk);
      FirmwareTestMachine Machine(FirmwareTestMachine::kConstructorsLater, Config);
      Machine.RunConstructors();
      // Any mass-storage device, wherever it is plugged in; the load-file
      // device by its own path.
      const Bytes Path = Usb ? DevicePathTest::Path({Node(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP,
                                                          {0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x06, 0x50})})
                             : OfPath(DevicePathFromHandle(Machine.Machine().LoadFile(0).Handle()));
      AddOption(u"Removable", Path, {});
    }
    // The disk is attached in the same way as when the option was written, so the stored path
    // still finds its device.
    const RunResult Result = RunZelhost(
        Folder, "--volume " + Quote(Folder.String()) + " --vars " + Quote(Vars) + " " + C.Option + Quote(Disk),
        "echo booted-from-the-device{Enter}reset{Enter}");
    EXPECT_EQ(Result.Status, 10) << "the shell's reset ends the run (cold reset)\n" << Result.Said;
    EXPECT_NE(Result.Shown.find("booted-from-the-device"), std::string::npos) << Result.Shown;
  }
}

TEST(BootManagerRun, TheWatchdogEndsABootThatRunsPastFiveMinutes) {
  struct Case {
    const char *What;
    const char16_t *Arguments;
    int Status;
    bool Expired;
  };
  // The stall argument is hexadecimal seconds: 12B is 299 and 12D is 301, one second to either
  // side of the 300-second limit. Below it the application returns and zelhost exits with 0; above
  // it the watchdog resets the machine and the exit status is 10.
  const Case Cases[] = {{"299 seconds", u"APP.EFI stall 12B", 0, false},
                        {"301 seconds", u"APP.EFI stall 12D", 10, true}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Host::TestFolder Folder("zel-bootmgr");
    const std::string Disk =
        MakeBootDisk(Folder.Path() / "gpt.img", "gpt", {{"/EFI/ZEL/APP.EFI", TestImage("HostTestApp.efi")}});
    const std::string Vars = (Folder.Path() / "vars").string();
    {
      Host::MachineConfig Config;
      Config.Disks = {Disk};
      Config.VariableFile = Vars;
      FirmwareTestMachine Machine(FirmwareTestMachine::kConstructorsLater, Config);
      Machine.RunConstructors();
      AddOption(u"Slow", Path({HardDriveNodeOnMachine(), FileNode(u"\\EFI\\ZEL\\APP.EFI")}),
                Ucs2Arguments(C.Arguments));
    }
    // No keys are needed: either the application returns or the watchdog ends the run.
    const RunResult Result = RunZelhost(Folder, "--disk " + Quote(Disk) + " --vars " + Quote(Vars), "");
    EXPECT_EQ(Result.Status, C.Status) << Result.Said;
    // Checked in both directions, so the shorter stall also fails if the watchdog message appears.
    EXPECT_EQ(Result.Said.find("watchdog timer expired") != std::string::npos, C.Expired) << Result.Said;
  }
}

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
    // With an empty node the options would become plain file paths, and the test would no longer
    // cover the hard-drive short form.
    ASSERT_FALSE(HardDrive.empty());
    // Added first, so it becomes Boot0000 and is tried before the shell. The application returns
    // the status given in its arguments: the high bit of 800000000000000E marks an error and the
    // low part, 14, is EFI_NOT_FOUND, which the boot manager prints as "Not Found".
    AddOption(u"Fails", Path({HardDrive, FileNode(u"\\EFI\\ZEL\\FAIL.EFI")}),
              Ucs2Arguments(u"FAIL.EFI return 800000000000000E"));
    AddOption(u"Zel Shell", Path({HardDrive, FileNode(u"\\EFI\\ZEL\\SHELL.EFI")}), {});
  }
  // The new process stands for the machine after a reset: it knows the options only from the
  // variable file.
  const RunResult Result =
      RunZelhost(Folder, "--disk " + Quote(Disk) + " --vars " + Quote(Vars), "echo booted-from-gpt{Enter}reset{Enter}");
  EXPECT_EQ(Result.Status, 10) << "the shell's reset ends the run (cold reset)\n" << Result.Said;
  EXPECT_NE(Result.Shown.find("Boot0000 \"Fails\" failed: Not Found"), std::string::npos) << Result.Shown;
  EXPECT_NE(Result.Shown.find("booted-from-gpt"), std::string::npos) << Result.Shown;
}

TEST(BootManagerRun, OptionsTheLibraryWroteAreReadByTheShellsBcfg) {
  Host::TestFolder Folder("zel-bootmgr");
  const std::string Disk = MakeBootDisk(Folder.Path() / "gpt.img", "gpt",
                                        {{"/EFI/ZEL/SHELL.EFI", std::string(ZEL_BUILD_DIR) + "/images/Shell.efi"}});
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
    // OTHER.EFI is not on the disk. That does no harm, as this option is only listed: the shell
    // boots first and its reset ends the run. The four data bytes should come back in the dump as
    // 7A 65 6C 01, with a dot for the unprintable 01.
    AddOption(u"With data", Path({HardDrive, FileNode(u"\\EFI\\ZEL\\OTHER.EFI")}), {'z', 'e', 'l', 0x01});
  }
  // Typing waits for the shell's prompt, so the dump starts on a screen line of its own.
  const RunResult Result = RunZelhost(Folder, "--disk " + Quote(Disk) + " --vars " + Quote(Vars),
                                      "{Wait \"Shell> \"}bcfg boot dump -v{Enter}reset{Enter}");
  EXPECT_EQ(Result.Status, 10) << Result.Said;
  // The partition's GUID and range are the disk's, whatever they are;
  // the transcript keeps the blanks at the ends of screen lines.
  const std::regex Expected(
      "Option: 00\\. Variable: Boot0000 *\r?\n"
      "  Desc    - Zel Shell *\r?\n"
      "  DevPath - HD\\(1,GPT,[0-9A-F-]+,0x[0-9A-F]+,0x[0-9A-F]+\\)/\\\\EFI\\\\ZEL\\\\SHELL\\.EFI *\r?\n"
      "  Optional- N *\r?\n"
      "Option: 01\\. Variable: Boot0001 *\r?\n"
      "  Desc    - With data *\r?\n"
      "  DevPath - HD\\(1,GPT,[0-9A-F-]+,0x[0-9A-F]+,0x[0-9A-F]+\\)/\\\\EFI\\\\ZEL\\\\OTHER\\.EFI *\r?\n"
      "  Optional- Y *\r?\n"
      "  00000000: 7A 65 6C 01 +\\*zel\\.\\*");
  // A search rather than a full match, since the transcript also holds what the shell shows before
  // and after the dump.
  EXPECT_TRUE(std::regex_search(Result.Shown, Expected)) << Result.Shown;
}

// U-Boot's boot manager (Debian's build has no efidebug command) boots an
// option this library wrote, and the shell's bcfg reads it there. The
// option's bytes reach U-Boot's variables from files on its disk; its path
// is a file-path short form, the one kind of short form U-Boot expands.
TEST(BootManagerRun, AnOptionTheLibraryWroteBootsThroughUBootsBootManager) {
  // These come from the aarch64 build, not from ZEL_BUILD_DIR, because U-Boot runs them on an
  // emulated arm64 machine. That build may be absent, in which case the test is skipped.
  const std::filesystem::path Images = std::filesystem::path(ZEL_SOURCE_DIR) / "build" / "aarch64" / "images";
  const std::string Shell = (Images / "Shell.efi").string();
  const std::string Completion = (Images / "HiiCompletionDxe.efi").string();
  if (!std::filesystem::exists(Shell) || !std::filesystem::exists(Completion) ||
      !std::filesystem::exists("/usr/lib/u-boot/qemu_arm64/u-boot.bin")) {
    GTEST_SKIP() << "needs the aarch64 build's Shell.efi and HiiCompletionDxe.efi, and Debian's u-boot-qemu";
  }
  Host::TestFolder Folder("zel-bootmgr");
  const std::string Option = (Folder.Path() / "boot0000.bin").string();
  const std::string Order = (Folder.Path() / "order.bin").string();
  {
    // No variable file is configured: the option leaves this machine as raw bytes read back from
    // Boot0000.
    FirmwareTestMachine Machine(FirmwareTestMachine::kConstructorsLater);
    Machine.RunConstructors();
    AddOption(u"Zel on U-Boot", Path({FileNode(u"\\EFI\\ZEL\\SHELL.EFI")}), {});
    auto Written = ReadVariable(u"Boot0000");
    ASSERT_TRUE(Written);
    std::ofstream(Option, std::ios::binary).write(reinterpret_cast<const char *>(Written->data()), Written->size());
    // The local string Order hides the helper function of that name, so the call has to be
    // qualified. The result is two zero bytes, a BootOrder whose single entry is Boot0000.
    const Bytes First = BootManagerTest::Order({0});
    std::ofstream(Order, std::ios::binary).write(reinterpret_cast<const char *>(First.data()), First.size());
  }
  // U-Boot's load command sets filesize to the number of bytes read, so the variable gets exactly
  // the file's contents. The flags give the non-volatile, boot-service and runtime attributes.
  const std::string Store = "setenv -e -nv -bs -rt -i 0x50000000:$filesize ";
  // A step is the text to wait for, then "=>", then the text to type; a step without "=>" only
  // waits. U-Boot's own prompt is "=> ", so the steps wait for its tail "> " to keep it apart from
  // the separator. Both variables must be set and the HII driver started before bootmgr runs, and
  // the last steps check bcfg's listing of the option.
  const std::vector<std::string> Steps = {
      "Hit any key to stop autoboot=> ",
      "> =>load virtio 0:1 0x50000000 /BOOT0000.BIN\\r",
      "bytes read=>" + Store + "Boot0000\\r",
      // Keys typed while U-Boot's EFI subsystem starts would answer its
      // console-size query.
      "EFI_RNG_PROTOCOL",
      "> =>load virtio 0:1 0x50000000 /ORDER.BIN\\r",
      "bytes read=>" + Store + "BootOrder\\r",
      // The shell needs the HII configuration routing this driver adds.
      "> =>load virtio 0:1 0x50000000 /EFI/ZEL/HII.EFI\\r",
      "bytes read=>bootefi 0x50000000\\r",
      "> =>bootefi bootmgr\\r",
      "Shell> =>bcfg boot dump -v\\r",
      "Desc    - Zel on U-Boot",
      "DevPath - \\EFI\\ZEL\\SHELL.EFI",
      "Optional- N",
  };
  std::string Command = "python3 " + Quote(std::string(ZEL_SOURCE_DIR) + "/Tests/UBoot/RunOnUBoot.py") +
                        " --timeout 100 --image " + Quote(Shell) + " --file " +
                        Quote(Shell + "=\\EFI\\ZEL\\SHELL.EFI") + " --file " +
                        Quote(Completion + "=\\EFI\\ZEL\\HII.EFI") + " --file " + Quote(Option + "=\\BOOT0000.BIN") +
                        " --file " + Quote(Order + "=\\ORDER.BIN");
  // The single quotes keep the host's shell from expanding $filesize and from touching the
  // backslashes, which have to reach the script unchanged.
  for (const std::string &Step : Steps) {
    Command += " --step " + Quote(Step);
  }
  EXPECT_EQ(std::system((Command + " > /dev/null").c_str()), 0) << Command;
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
    // A key option holds the CRC-32 of the boot option's variable data, so Boot0001 is read back
    // as stored rather than rebuilt here. It must not change afterwards, or the CRC would no
    // longer match.
    auto App = ReadVariable(u"Boot0001");
    ASSERT_TRUE(App);
    // One key, with the scan code of F5 and no character, tied to option number 1. KeyOption keeps
    // the key count in the top two bits, so its first field is 1 << 30.
    ASSERT_EQ(WriteVariable(u"Key0000", KeyOption(1, *App, {{SCAN_F5, 0}})), EFI_SUCCESS);
  }
  const RunResult Result = RunZelhost(Folder, "--disk " + Quote(Disk) + " --vars " + Quote(Vars), "{F5}");
  // The shell, first in BootOrder, would wait for keys that never come (2).
  EXPECT_EQ(Result.Status, 0) << "the hot key's application ran and returned\n" << Result.Said;
}

// Hot keys from Key#### variables, typed on the machine's console.
#include "../InternalHotkey.h"

#include "BootDisk.h"
#include "BootManagerTestSupport.h"

#include <HostPkg/Console.h>
#include <HostPkg/FirmwareTestMachine.h>
#include <HostPkg/StatusCode.h>
#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Protocol/BlockIo.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace BootManagerTest;
using namespace DevicePathTest;

namespace {

// Fixture that gives each test a fresh machine whose disk holds a bootable application and whose
// Boot0001 points at it. A test writes Key0000, starts the hot key service, types keys and then
// looks at mBmHotkeyBootOption, the global in which a completed key sequence leaves its option.
// That global outlives the machine, so TearDown must put it back.
class HotkeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Host::MachineConfig Config;
    Config.Disks = {MakeBootDisk(Folder_.Path() / "gpt.img", "gpt", {{"/EFI/APP.EFI", TestImage("HostTestApp.efi")}})};
    Machine_ = std::make_unique<FirmwareTestMachine>(FirmwareTestMachine::kConstructorsLater, Config);
    Machine_->RunConstructors();
    Zel::HandleBuffer Disks;
    ASSERT_EQ(Disks.Locate(ByProtocol, &gEfiBlockIoProtocolGuid), EFI_SUCCESS);
    for (EFI_HANDLE Handle : Disks) {
      EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
      gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo));
      // The whole disk has a Block I/O handle too; only the partition's device path can lead to
      // the file.
      if (BlockIo->Media->LogicalPartition) {
        Bytes Partition = OfPath(DevicePathFromHandle(Handle));
        // Drops the 4-byte End node so that the file node continues the partition's path instead
        // of starting a second one.
        Partition.resize(Partition.size() - 4);
        Option_ = LoadOptionBytes(LOAD_OPTION_ACTIVE, u"App", Join({Partition, Path({FileNode(u"\\EFI\\APP.EFI")})}));
      }
    }
    ASSERT_FALSE(Option_.empty());
    ASSERT_EQ(WriteVariable(u"Boot0001", Option_), EFI_SUCCESS);
  }

  void TearDown() override {
    // The service stops first, so that no key can fill the option again while it is released. The
    // memset clears the freed pointers, and the number is then set apart because 0 would mean
    // Boot0000.
    EfiBootManagerStopHotkeyService(nullptr, nullptr);
    EfiBootManagerFreeLoadOption(&mBmHotkeyBootOption);
    std::memset(&mBmHotkeyBootOption, 0, sizeof(mBmHotkeyBootOption));
    mBmHotkeyBootOption.OptionNumber = LoadOptionNumberUnassigned;
    mBmHotkeyTriggered = nullptr;
  }

  // Types the keys and lets their notifications run.
  void Type(std::initializer_list<Host::ConsoleKey> Keys) {
    for (const Host::ConsoleKey &Key : Keys) {
      Machine_->Machine().Console().PushKey(Key);
      gBS->Stall(1000);
    }
  }

  // Images the boot path started, counted by their progress codes.
  size_t ImageStarts() {
    size_t Count = 0;
    for (const Host::StatusCodeRecord &Record : Machine_->Machine().StatusCode().Records()) {
      Count += Record.Value == 0x03058001 ? 1 : 0;
    }
    return Count;
  }

  // Declared before the machine and so destroyed after it: the folder holds the disk image the
  // machine uses.
  Host::TestFolder Folder_{"zel-hotkey"};
  std::unique_ptr<FirmwareTestMachine> Machine_;
  Bytes Option_;
};

}  // namespace

TEST_F(HotkeyTest, AKeyOptionBootsItsOptionWhenTyped) {
  ASSERT_EQ(WriteVariable(u"Key0000", KeyOption(1, Option_, {{SCAN_F5, 0}})), EFI_SUCCESS);
  EFI_EVENT Triggered = nullptr;
  ASSERT_EQ(EfiBootManagerStartHotkeyService(&Triggered), EFI_SUCCESS);
  EXPECT_EQ(gBS->CheckEvent(Triggered), EFI_NOT_READY);
  Type({{SCAN_F5, 0}});
  EXPECT_EQ(gBS->CheckEvent(Triggered), EFI_SUCCESS);
  EXPECT_EQ(mBmHotkeyBootOption.OptionNumber, 1u);
  // The key press only picks the option and signals the event; the image starts in
  // EfiBootManagerHotkeyBoot, which also gives the option up.
  EXPECT_EQ(ImageStarts(), 0u);
  EfiBootManagerHotkeyBoot();
  EXPECT_EQ(mBmHotkeyBootOption.OptionNumber, LoadOptionNumberUnassigned);
  EXPECT_EQ(ImageStarts(), 1u);
}

TEST_F(HotkeyTest, ASequenceMustBeTypedInOneGo) {
  ASSERT_EQ(WriteVariable(u"Key0000", KeyOption(1, Option_, {{0, u'a'}, {0, u'b'}})), EFI_SUCCESS);
  ASSERT_EQ(EfiBootManagerStartHotkeyService(nullptr), EFI_SUCCESS);
  // The second a is not the expected b, so the sequence falls back to its start, and the b that
  // follows matches nothing.
  Type({{0, u'a'}, {0, u'a'}, {0, u'b'}});
  EXPECT_EQ(mBmHotkeyBootOption.OptionNumber, LoadOptionNumberUnassigned) << "the second a starts nothing";
  Type({{0, u'a'}, {0, u'b'}});
  EXPECT_EQ(mBmHotkeyBootOption.OptionNumber, 1u);
}

TEST_F(HotkeyTest, AKeyOptionForAChangedBootOptionIsIgnored) {
  Bytes Stale = Option_;
  // One flipped bit makes the key option describe other bytes than Boot0001 holds.
  Stale.back() ^= 1;
  ASSERT_EQ(WriteVariable(u"Key0000", KeyOption(1, Stale, {{SCAN_F5, 0}})), EFI_SUCCESS);
  ASSERT_EQ(EfiBootManagerStartHotkeyService(nullptr), EFI_SUCCESS);
  // The mismatch is found when the service starts, before a key is typed.
  EXPECT_TRUE(IsListEmpty(&mBmHotkeyList));
  Type({{SCAN_F5, 0}});
  EXPECT_EQ(mBmHotkeyBootOption.OptionNumber, LoadOptionNumberUnassigned);
}

TEST_F(HotkeyTest, StoppingUnregistersTheKeys) {
  ASSERT_EQ(WriteVariable(u"Key0000", KeyOption(1, Option_, {{SCAN_F5, 0}})), EFI_SUCCESS);
  ASSERT_EQ(EfiBootManagerStartHotkeyService(nullptr), EFI_SUCCESS);
  EfiBootManagerStopHotkeyService(nullptr, nullptr);
  EXPECT_TRUE(IsListEmpty(&mBmHotkeyList));
  Type({{SCAN_F5, 0}});
  EXPECT_EQ(mBmHotkeyBootOption.OptionNumber, LoadOptionNumberUnassigned);
}

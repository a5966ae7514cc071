// Booting load options from disks of the machine: short forms expanded,
// the "HDDP" cache, the image check and the variables of a boot.
#include "../InternalBm.h"

#include "BootDisk.h"
#include "BootManagerTestSupport.h"

#include <HostPkg/FirmwareTestMachine.h>
#include <HostPkg/StatusCode.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/BlockIo.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace BootManagerTest;
using namespace DevicePathTest;

namespace {

// Every ConnectController call the code under test makes goes through here
// to the machine's own, so a test sees how much was connected.
UINTN mConnectCalls = 0;
// Set by ConnectCallsOf just before it swaps the table entry. CountingConnect forwards through
// this pointer, so it has to be filled before the first counted call.
EFI_CONNECT_CONTROLLER mMachineConnect = nullptr;

// Takes the place of the entry in the boot services table, so its signature and calling convention
// must stay those of ConnectController. It counts before it forwards, so a connect that fails is
// counted as well.
EFI_STATUS EFIAPI CountingConnect(EFI_HANDLE Controller, EFI_HANDLE *Drivers, EFI_DEVICE_PATH_PROTOCOL *Remaining,
                                  BOOLEAN Recursive) {
  mConnectCalls++;
  return mMachineConnect(Controller, Drivers, Remaining, Recursive);
}

// The number of handles in the whole database, whatever protocols they carry. The cache test uses
// it as the line between a connect-all and a boot that connected less.
UINTN HandleCount() {
  Zel::HandleBuffer All;
  EXPECT_EQ(All.Locate(AllHandles, nullptr), EFI_SUCCESS);
  return All.Count;
}

class BootTest : public ::testing::Test {
 protected:
  // The disk image has to exist before the machine is built, because the configuration names it.
  // The three files serve different tests: APP.EFI is booted by its full name, BOOTAA64.EFI is
  // found when a path names no file, and DRIVER.EFI is a valid image of a kind a boot must refuse.
  void SetUp() override {
    Disk_ = MakeBootDisk(Folder_.Path() / "gpt.img", "gpt",
                         {{"/EFI/APP.EFI", TestImage("HostTestApp.efi")},
                          {"/EFI/BOOT/BOOTAA64.EFI", TestImage("HostTestApp.efi")},
                          {"/EFI/DRIVER.EFI", TestImage("HostTestDriver.efi")}});
    Host::MachineConfig Config;
    Config.Disks = {Disk_};
    Machine_ = std::make_unique<FirmwareTestMachine>(FirmwareTestMachine::kConstructorsLater, Config);
    Machine_->RunConstructors();
  }

  // ConnectController calls made by Action.
  template <typename Function>
  UINTN ConnectCallsOf(Function Action) {
    // The real service is saved before the swap because the counter forwards to it. The count
    // starts at zero on each use, so two measurements in one test do not add up, and the table
    // entry is put back so that later boots go uncounted.
    mMachineConnect = gBS->ConnectController;
    gBS->ConnectController = CountingConnect;
    mConnectCalls = 0;
    Action();
    gBS->ConnectController = mMachineConnect;
    return mConnectCalls;
  }

  // The full path of the disk's partition, found on the machine.
  Bytes PartitionPath() {
    // Looks through the block devices for a path that holds a hard-drive node and returns that
    // whole path, end node included. The first match will do, because the fixture attaches a
    // single disk.
    Zel::HandleBuffer Disks;
    EXPECT_EQ(Disks.Locate(ByProtocol, &gEfiBlockIoProtocolGuid), EFI_SUCCESS);
    for (EFI_HANDLE Handle : Disks) {
      Bytes Path = OfPath(DevicePathFromHandle(Handle));
      // A node starts with type, subtype and a two-byte little-endian length that covers the
      // header too. A hard-drive node of 42 bytes stores 0x2A, 0x00, so At moves on by 42 + (0 <<
      // 8) = 42. Checking At + 4 first keeps the header reads inside the buffer.
      for (size_t At = 0; At + 4 <= Path.size(); At += Path[At + 2] | (Path[At + 3] << 8)) {
        if (Path[At] == MEDIA_DEVICE_PATH && Path[At + 1] == MEDIA_HARDDRIVE_DP) {
          return Path;
        }
      }
    }
    ADD_FAILURE() << "no partition";
    return {};
  }

  // The partition's path without its end node.
  Bytes PartitionPrefix() {
    Bytes Path = PartitionPath();
    // The end node is four bytes. With it gone, a file path that brings its own end node can be
    // joined on to make one complete path.
    Path.resize(Path.size() - 4);
    return Path;
  }

  // The same walk as in PartitionPath, but it copies just the one node, header included. Put in
  // front of a file node, it makes the short form that says which partition is meant without
  // saying where the disk is attached.
  Bytes HardDriveNode() {
    Bytes Path = PartitionPath();
    for (size_t At = 0; At + 4 <= Path.size(); At += Path[At + 2] | (Path[At + 3] << 8)) {
      if (Path[At] == MEDIA_DEVICE_PATH && Path[At + 1] == MEDIA_HARDDRIVE_DP) {
        return Bytes(Path.begin() + At, Path.begin() + At + (Path[At + 2] | (Path[At + 3] << 8)));
      }
    }
    return {};
  }

  // Without a Number the option is unassigned, and the boot code has to match it to a stored
  // Boot#### or pick a free number itself.
  EFI_STATUS Boot(const Bytes &Path, const Bytes &Optional = {}, UINTN Number = LoadOptionNumberUnassigned) {
    return BootPath(Path, Optional, Number);
  }

  // Members are destroyed in reverse order, so the machine goes before the folder that holds its
  // disk image. Keep the folder first and the machine last.
  Host::TestFolder Folder_{"zel-boot"};
  std::string Disk_;
  std::unique_ptr<FirmwareTestMachine> Machine_;
};

}  // namespace

TEST_F(BootTest, AHardDriveShortFormIsCachedSoTheNextBootConnectsNothingElse) {
  // The path starts at the hard-drive node, with no controller or disk nodes before it, so it
  // cannot be located until it is expanded to a full path.
  Bytes ShortForm = Path({HardDriveNode(), FileNode(u"\\EFI\\APP.EFI")});
  // Connect-all offers every handle to the drivers at least once.
  const UINTN Handles = HandleCount();
  // A status the boot is not expected to return, so an Action that never ran cannot pass for a
  // success.
  EFI_STATUS First = EFI_NOT_STARTED;
  // The handles were counted before this boot. Connecting may add more, so the earlier count
  // remains a valid lower bound for a connect-all.
  EXPECT_GE(ConnectCallsOf([&] { First = Boot(ShortForm); }), Handles) << "the first boot connects every device";
  EXPECT_EQ(First, EFI_SUCCESS);
  auto Cache = ReadVariable(u"HDDP", &gHdBootDevicePathVariableGuid);
  ASSERT_TRUE(Cache);
  // The cache holds the partition's path without the file, so one entry can serve other files on
  // the same partition.
  EXPECT_EQ(*Cache, PartitionPath());

  EFI_STATUS Second = EFI_NOT_STARTED;
  // The short form is the same as before and the cache is what changed, so the drop below the
  // handle count comes from the cached path.
  EXPECT_LT(ConnectCallsOf([&] { Second = Boot(ShortForm); }), Handles) << "the cached path boots without connect-all";
  EXPECT_EQ(Second, EFI_SUCCESS);
}

TEST_F(BootTest, GarbageInTheCacheIsDeletedAndTheBootStillWorks) {
  // Read as a device path node, these bytes give a length of 3 + (4 << 8) = 1027, far beyond the
  // seven bytes stored. The value is therefore no valid path, and the boot has to notice that
  // before walking it.
  ASSERT_EQ(WriteVariable(u"HDDP", {1, 2, 3, 4, 5, 6, 7}, &gHdBootDevicePathVariableGuid,
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS),
            EFI_SUCCESS);
  EXPECT_EQ(Boot(Path({HardDriveNode(), FileNode(u"\\EFI\\APP.EFI")})), EFI_SUCCESS);
  auto Cache = ReadVariable(u"HDDP", &gHdBootDevicePathVariableGuid);
  ASSERT_TRUE(Cache);
  // Equality with the single path shows that the bad value was replaced and not extended.
  EXPECT_EQ(*Cache, PartitionPath());
}

TEST_F(BootTest, TheOptionsDataReachesTheImageAndItsStatusComesBack) {
  Bytes Full = Join({PartitionPrefix(), Path({FileNode(u"\\EFI\\APP.EFI")})});
  // The application returns the hexadecimal number in its arguments. The top bit marks an error
  // and the low part is 7, which is EFI_DEVICE_ERROR on a 64-bit machine.
  EXPECT_EQ(Boot(Full, AppArguments(u"return 8000000000000007")), EFI_DEVICE_ERROR);
  // Same path, other data: the different result proves that the status comes from the arguments
  // and not from loading the file.
  EXPECT_EQ(Boot(Full, AppArguments(u"return 0")), EFI_SUCCESS);
}

TEST_F(BootTest, TheBootReportsItsProgressAndFailures) {
  Bytes Full = Join({PartitionPrefix(), Path({FileNode(u"\\EFI\\APP.EFI")})});
  struct Case {
    const char *What;
    Bytes Path;
    Bytes Optional;
    std::vector<EFI_STATUS_CODE_VALUE> Codes;
  };
  // A failing image adds 0x03051003 after the three codes of a good boot. A missing file gives
  // 0x03051002 right after the first code, so the list tells an image that failed from one that
  // never started.
  const Case Cases[] = {
      {"booted", Full, {}, {0x03051001, 0x03058000, 0x03058001}},
      {"the image fails",
       Full,
       AppArguments(u"return 8000000000000007"),
       {0x03051001, 0x03058000, 0x03058001, 0x03051003}},
      {"no file", Join({PartitionPrefix(), Path({FileNode(u"\\EFI\\NONE.EFI")})}), {}, {0x03051001, 0x03051002}},
  };
  for (const Case &C : Cases) {
    // Starting the machine and the earlier cases leave records too. The whole list is compared
    // below, in order, so it must begin empty.
    Machine_->Machine().StatusCode().ClearRecords();
    Boot(C.Path, C.Optional);
    std::vector<EFI_STATUS_CODE_VALUE> Seen;
    for (const Host::StatusCodeRecord &Record : Machine_->Machine().StatusCode().Records()) {
      Seen.push_back(Record.Value);
    }
    EXPECT_EQ(Seen, C.Codes) << C.What;
  }
}

TEST_F(BootTest, BootCurrentIsGoneAfterEveryBootFailedOrNot) {
  Bytes Partition = PartitionPrefix();
  struct Case {
    const char *What;
    Bytes Path;
    EFI_STATUS Status;
  };
  // The driver file exists and loads from the same partition, yet its result equals that of a
  // missing file: an image of the wrong kind counts as not found.
  const Case Cases[] = {
      {"booted", Join({Partition, Path({FileNode(u"\\EFI\\APP.EFI")})}), EFI_SUCCESS},
      {"no such file", Join({Partition, Path({FileNode(u"\\EFI\\NONE.EFI")})}), EFI_NOT_FOUND},
      {"a driver is no boot image", Join({Partition, Path({FileNode(u"\\EFI\\DRIVER.EFI")})}), EFI_NOT_FOUND},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Boot(C.Path), C.Status) << C.What;
    EXPECT_FALSE(ReadVariable(u"BootCurrent")) << C.What;
  }
}

TEST_F(BootTest, AnOptionBuiltInMemoryBootsAsTheStoredOptionItEquals) {
  Bytes Full = Join({PartitionPrefix(), Path({FileNode(u"\\EFI\\APP.EFI")})});
  // The stored option has the same path as the one booted next. That boot should take over number
  // 3 instead of making a variable of its own.
  ASSERT_EQ(WriteVariable(u"Boot0003", LoadOptionBytes(LOAD_OPTION_ACTIVE, u"Test", Full)), EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"BootOrder", Order({3})), EFI_SUCCESS);
  EXPECT_EQ(Boot(Full), EFI_SUCCESS);
  EXPECT_FALSE(ReadVariable(u"Boot0000")) << "no variable made for an option that has one";

  // Another file on the same partition matches no stored option. Number 3 is taken, so the
  // smallest free number, 0, is used.
  Bytes Other = Join({PartitionPrefix(), Path({FileNode(u"\\EFI\\BOOT\\BOOTAA64.EFI")})});
  EXPECT_EQ(Boot(Other), EFI_SUCCESS);
  EXPECT_TRUE(ReadVariable(u"Boot0000")) << "a temporary boot leaves its Boot####";
  // The variable made for the temporary boot stays out of the order, so a later run through
  // BootOrder does not start it.
  EXPECT_EQ(ReadOrder(u"BootOrder"), (std::vector<UINT16>{3}));
}

TEST_F(BootTest, AWholeDiskPathBootsTheRemovableMediaFile) {
  Bytes Partition = PartitionPath();
  // The disk is the partition's path without its hard-drive node.
  Bytes Node = HardDriveNode();
  // Cuts the four-byte end node and the hard-drive node before it. This relies on the hard-drive
  // node being the last one: for a node of 42 bytes, 46 bytes go.
  Bytes Disk(Partition.begin(), Partition.end() - 4 - Node.size());
  Bytes DiskPath = Join({Disk, End()});
  // The path names neither partition nor file, so the boot has to find the partition on the disk
  // and fall back to \EFI\BOOT\BOOTAA64.EFI.
  EXPECT_EQ(Boot(DiskPath), EFI_SUCCESS);
}

TEST_F(BootTest, BootNextBootsOnceThenTheActiveOptionsOfBootOrderUntilOneSucceeds) {
  const Bytes App = Join({PartitionPrefix(), Path({FileNode(u"\\EFI\\APP.EFI")})});
  struct Stored {
    const char16_t *Name;
    UINT32 Attributes;
    const char16_t *Returns;
  };
  // All five start the same application and differ in what it returns: 7 is a device error, 3
  // unsupported and 0x15 aborted. Boot0004 would succeed if it ran, so a wrongly started inactive
  // option shows up as a success. Boot000A covers a hexadecimal letter in the name.
  const Stored Options[] = {{u"Boot0001", LOAD_OPTION_ACTIVE, u"return 8000000000000007"},
                            {u"Boot0002", LOAD_OPTION_ACTIVE, u"return 0"},
                            {u"Boot0003", LOAD_OPTION_ACTIVE, u"return 8000000000000003"},
                            {u"Boot0004", 0, u"return 0"},
                            {u"Boot000A", LOAD_OPTION_ACTIVE, u"return 8000000000000015"}};
  // The options are stored once and stay for all cases; the loop below rewrites just BootOrder and
  // BootNext.
  for (const Stored &Option : Options) {
    ASSERT_EQ(
        WriteVariable(Option.Name, LoadOptionBytes(Option.Attributes, u"Test", App, AppArguments(Option.Returns))),
        EFI_SUCCESS);
  }
  struct Case {
    const char *What;
    Bytes Next;  // empty: no BootNext
    Bytes BootOrder;
    EFI_STATUS Status;
    size_t Started;
  };
  // In the second case Boot0001 fails, then 3 fails, then 2 succeeds, which makes three starts and
  // leaves 0xA untouched. In the third, 4 is skipped, 3 returns unsupported and 1 a device error,
  // so the later error is the result. The wrong-sized BootNext is one byte where a two-byte number
  // belongs.
  const Case Cases[] = {
      {"BootNext boots and the order is left alone", Order({2}), Order({1, 3}), EFI_SUCCESS, 1},
      {"a failing BootNext gives way to the order, up to its first success", Order({1}), Order({3, 2, 0xA}),
       EFI_SUCCESS, 3},
      {"an inactive option is passed over; the last failure is returned", {}, Order({4, 3, 1}), EFI_DEVICE_ERROR, 2},
      {"a BootNext without its option, and an option number with letters", Order({0x20}), Order({0xA}), EFI_ABORTED, 1},
      {"a BootNext of the wrong size is not booted", {2}, Order({3}), EFI_UNSUPPORTED, 1},
      {"nothing to boot", {}, Order({4}), EFI_NOT_FOUND, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    ASSERT_EQ(WriteVariable(u"BootOrder", C.BootOrder), EFI_SUCCESS);
    // An empty value with attributes 0 deletes the variable. The status is not checked, because
    // deleting a variable that is already absent reports an error.
    WriteVariable(u"BootNext", C.Next, &gEfiGlobalVariableGuid, C.Next.empty() ? 0 : kNvBsRt);
    Machine_->Machine().StatusCode().ClearRecords();
    EXPECT_EQ(EfiBootManagerBootNextThenOrder(), C.Status);
    const auto &Records = Machine_->Machine().StatusCode().Records();
    EXPECT_EQ(std::count_if(Records.begin(), Records.end(),
                            [](const Host::StatusCodeRecord &Record) { return Record.Value == 0x03058001; }),
              C.Started)
        << "images started";
    // This also holds when BootNext was malformed or named a missing option: the variable is used
    // up even if nothing was booted from it.
    EXPECT_FALSE(ReadVariable(u"BootNext")) << "BootNext is for one boot";
  }
}

TEST_F(BootTest, ADriverRecordIsRefusedBeforeBootCurrentIsWritten) {
  EFI_BOOT_MANAGER_LOAD_OPTION Option;
  ASSERT_EQ(EfiBootManagerInitializeLoadOption(&Option, 1, LoadOptionTypeDriver, 1, u"D",
                                               AsPath(Path({FileNode(u"\\x")})), nullptr, 0),
            EFI_SUCCESS);
  // The call hands its result back in the option, so the status is read from there. The file does
  // not exist either, and getting EFI_INVALID_PARAMETER instead of EFI_NOT_FOUND shows that the
  // type is checked before the file is looked for.
  EfiBootManagerBoot(&Option);
  EXPECT_EQ(Option.Status, EFI_INVALID_PARAMETER);
  EfiBootManagerFreeLoadOption(&Option);
}

TEST(PartitionCache, KeepsTheNewestTwelveAndMovesAReusedPathToTheFront) {
  FirmwareTestMachine Machine;
  // The 38 body bytes and the four-byte header give the 42 bytes of a hard-drive node. Filling the
  // body with Number makes each path distinct.
  auto PathOf = [](UINT8 Number) {
    return Path({Pci(0x1F, 2), Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, Bytes(38, Number))});
  };
  // The empty cache is a null pointer. The function takes its address because adding a path can
  // replace the buffer.
  EFI_DEVICE_PATH_PROTOCOL *Cache = nullptr;
  for (UINT8 Number = 1; Number <= 13; Number++) {
    Bytes Next = PathOf(Number);
    BmCachePartitionDevicePath(&Cache, AsPath(Next));
  }
  auto Instances = [&] {
    std::vector<Bytes> Found;
    // GetNextDevicePathInstance moves the cursor on and sets it to null after the last instance,
    // so the walk uses a copy and leaves Cache alone. Each instance it returns is a new allocation
    // that has to be freed.
    EFI_DEVICE_PATH_PROTOCOL *Cursor = Cache;
    UINTN Size = 0;
    while (Cursor != nullptr) {
      EFI_DEVICE_PATH_PROTOCOL *Instance = GetNextDevicePathInstance(&Cursor, &Size);
      Found.push_back(OfPath(Instance));
      FreePool(Instance);
    }
    return Found;
  };
  std::vector<Bytes> Kept = Instances();
  ASSERT_EQ(Kept.size(), 12u);
  EXPECT_EQ(Kept.front(), PathOf(13));
  EXPECT_EQ(Kept.back(), PathOf(2)) << "the oldest, 1, is gone";
  // Path 5 sits in the middle of the list, neither newest nor oldest. Reusing it must move the
  // entry, so the size stays at twelve and nothing is pushed out.
  Bytes Again = PathOf(5);
  BmCachePartitionDevicePath(&Cache, AsPath(Again));
  Kept = Instances();
  ASSERT_EQ(Kept.size(), 12u);
  EXPECT_EQ(Kept.front(), PathOf(5));
  EXPECT_EQ(std::count(Kept.begin(), Kept.end(), PathOf(5)), 1);
  FreePool(Cache);
}

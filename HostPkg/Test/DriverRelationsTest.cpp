// The machine's devices come from drivers: each driver is a builtin image
// with a binding and both component-name forms; it holds its controller
// BY_DRIVER and its children hold the controller BY_CHILD_CONTROLLER; a
// disconnect of the storage controller takes every disk, partition and file
// system away and a reconnect brings them back with the same device paths.
#include <HostPkg/Console.h>
#include <HostPkg/DisplayDriver.h>
#include <HostPkg/Graphics.h>
#include <HostPkg/Images.h>
#include <HostPkg/Network.h>
#include <HostPkg/Partition.h>
#include <HostPkg/Storage.h>
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>

#include <Protocol/BlockIo.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/SimpleNetwork.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;
// The block size also sets the scale of the partition table: starts and sizes in it are counted in
// these 512-byte blocks.
constexpr UINTN kBlock = 512;
constexpr UINT64 kDiskBlocks = 4096;

// A whole disk with an MBR listing two partitions.
Bytes MbrDisk() {
  // 4096 blocks of 512 bytes make a 2 MiB image. The zero fill matters: the third and fourth
  // partition records stay all zero, which marks them unused.
  Bytes Disk(kDiskBlocks * kBlock, 0);
  const UINT32 Signature = 0x1234ABCD;
  // The MBR keeps its disk signature at 0x1B8, and hard-drive device path nodes carry it, so a
  // fixed value keeps the partitions' paths repeatable.
  std::memcpy(Disk.data() + 0x1B8, &Signature, sizeof(Signature));
  // Fills one 16-byte record of the table at 0x1BE, so index 1 lands at 0x1CE. Type is byte 4,
  // first block bytes 8 to 11, block count bytes 12 to 15. memcpy is used because those fields are
  // not aligned: 0x1BE + 8 is 0x1C6.
  auto Record = [&](int Index, UINT8 Type, UINT32 Start, UINT32 Size) {
    UINT8 *Entry = Disk.data() + 0x1BE + 16 * Index;
    Entry[4] = Type;
    std::memcpy(Entry + 8, &Start, 4);
    std::memcpy(Entry + 12, &Size, 4);
  };
  // The first partition covers blocks 2048 to 3071 and the second 3072 to 4095, so they touch
  // without overlapping and end on the disk's last block. Changing kDiskBlocks means changing
  // these too.
  Record(0, 0x0C, 2048, 1024);
  Record(1, 0x83, 3072, 1024);
  // The bytes 55 AA at the end of the first block mark it as an MBR; without them the table would
  // not count as one.
  Disk[510] = 0x55;
  Disk[511] = 0xAA;
  return Disk;
}

class DriverRelationsTest : public ::testing::Test {
 protected:
  // The folder and the image are written first because the machine is given their paths when it is
  // made.
  void SetUp() override {
    std::filesystem::create_directories(Folder_ / "volume");
    std::ofstream(Folder_ / "volume" / "hello.txt") << "hello";
    Bytes Disk = MbrDisk();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the machine can open the image.
    std::ofstream(Folder_ / "disk.img", std::ios::binary)
        .write(reinterpret_cast<const char *>(Disk.data()), std::streamsize(Disk.size()));
    Machine_ =
        Host::MakeTestMachine({.Volumes = {(Folder_ / "volume").string()}, .Disks = {(Folder_ / "disk.img").string()}});
    BS = Machine_->BootServices();
  }
  // Destroys the machine while its folder and image still exist. BS points into that machine, so
  // nothing may use it after this.
  void TearDown() override { Machine_.reset(); }

  // Returns an empty list when the lookup fails, which includes finding no handle at all; the
  // disconnect tests rely on that to show that devices are gone.
  std::vector<EFI_HANDLE> HandlesWith(EFI_GUID *Guid) {
    UINTN Count = 0;
    EFI_HANDLE *Buffer = nullptr;
    std::vector<EFI_HANDLE> Result;
    if (BS->LocateHandleBuffer(ByProtocol, Guid, nullptr, &Count, &Buffer) == EFI_SUCCESS) {
      // The handles are copied out before the buffer goes back to the pool, because the caller of
      // LocateHandleBuffer owns that buffer.
      Result.assign(Buffer, Buffer + Count);
      BS->FreePool(Buffer);
    }
    return Result;
  }

  // Copies the path node by node into one flat byte string, end node included, so that two paths
  // can be compared by value. A handle without a device path gives an empty result.
  Bytes PathOf(EFI_HANDLE Handle) {
    const UINT8 *Path = nullptr;
    if (BS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Path) != EFI_SUCCESS) {
      return {};
    }
    Bytes Out;
    for (;;) {
      // A node's length is stored low byte first in bytes 2 and 3 and counts its own header: 04 00
      // means 4 bytes, a header with no data.
      UINTN Length = Path[2] | (Path[3] << 8);
      Out.insert(Out.end(), Path, Path + Length);
      // The check comes after the copy, so the end node is part of the result. A length under 4
      // cannot even hold the header, and a length of 0 would keep the loop on the same node
      // forever.
      if (Path[0] == END_DEVICE_PATH_TYPE || Length < 4) {
        return Out;
      }
      Path += Length;
    }
  }

  // The device paths of every handle with Guid, in a stable order.
  std::vector<Bytes> PathsWith(EFI_GUID *Guid) {
    // Handles may differ after a reconnect, so tests compare these bytes instead. Sorting removes
    // any dependence on the order in which handles are located.
    std::vector<Bytes> Paths;
    for (EFI_HANDLE Handle : HandlesWith(Guid)) {
      Paths.push_back(PathOf(Handle));
    }
    std::sort(Paths.begin(), Paths.end());
    return Paths;
  }

  // Gives null when the handle has no block I/O. Callers here dereference the result directly, so
  // they must pass a handle already known to carry it.
  EFI_BLOCK_IO_PROTOCOL *BlockIo(EFI_HANDLE Handle) {
    EFI_BLOCK_IO_PROTOCOL *Io = nullptr;
    BS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, (VOID **)&Io);
    return Io;
  }

  // The block devices that are whole disks (not partitions).
  std::vector<EFI_HANDLE> WholeDisks() {
    std::vector<EFI_HANDLE> Disks;
    for (EFI_HANDLE Handle : HandlesWith(&gEfiBlockIoProtocolGuid)) {
      // The folder volume's block device reports itself as a logical partition, so it is left out
      // here along with the MBR partitions.
      if (!BlockIo(Handle)->Media->LogicalPartition) {
        Disks.push_back(Handle);
      }
    }
    return Disks;
  }

  struct Opens {
    std::vector<EFI_HANDLE> ByDriver;  // agents
    std::vector<EFI_HANDLE> Children;  // controllers of BY_CHILD_CONTROLLER records by Agent
  };
  // Sorts the open records of one protocol on Handle into the two lists. ByDriver accepts every
  // agent, so comparing it with a one-element list also proves that no other driver holds the
  // handle; Children keeps just the records of Agent. A failed query leaves both lists empty.
  Opens OpensOf(EFI_HANDLE Handle, EFI_GUID *Guid, EFI_HANDLE Agent) {
    Opens Result;
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN Count = 0;
    if (BS->OpenProtocolInformation(Handle, Guid, &Entries, &Count) != EFI_SUCCESS) {
      return Result;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      const auto &Entry = Entries[Index];
      // The attributes are bit flags, and BY_DRIVER may be combined with EXCLUSIVE, so the bit is
      // tested instead of comparing the whole value.
      if ((Entry.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 && Entry.ControllerHandle == Handle) {
        Result.ByDriver.push_back(Entry.AgentHandle);
      }
      if ((Entry.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 && Entry.AgentHandle == Agent) {
        Result.Children.push_back(Entry.ControllerHandle);
      }
    }
    // The entries were allocated for the caller, so they are freed once both lists hold their own
    // copies of the handles.
    BS->FreePool(Entries);
    return Result;
  }

  template <typename Protocol>
  Protocol *On(EFI_HANDLE Handle, EFI_GUID *Guid) {
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a pointer. A missing protocol is therefore recorded as a failure and the test goes
    // on, so callers check for null before use.
    VOID *Interface = nullptr;
    EXPECT_EQ(BS->HandleProtocol(Handle, Guid, &Interface), EFI_SUCCESS);
    return static_cast<Protocol *>(Interface);
  }

  // The controller (or child) name in both forms; empty when refused.
  std::pair<std::u16string, std::u16string> NamesOf(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child) {
    // A null Child asks for the name of the controller itself. Each form is asked in its own
    // language code, and Name is read only after a success, so a refusal by one form cannot pick
    // up the other's answer.
    auto *Older = On<EFI_COMPONENT_NAME_PROTOCOL>(Driver, &gEfiComponentNameProtocolGuid);
    auto *Newer = On<EFI_COMPONENT_NAME2_PROTOCOL>(Driver, &gEfiComponentName2ProtocolGuid);
    CHAR16 *Name = nullptr;
    std::pair<std::u16string, std::u16string> Result;
    if (Older != nullptr && Older->GetControllerName(Older, Controller, Child, Eng, &Name) == EFI_SUCCESS) {
      Result.first = Name;
    }
    if (Newer != nullptr && Newer->GetControllerName(Newer, Controller, Child, En, &Name) == EFI_SUCCESS) {
      Result.second = Name;
    }
    return Result;
  }

  // Declared before Machine_, so it is destroyed after it and the files outlive their user.
  Host::TestFolder Folder_{"zel-drivers"};
  std::unique_ptr<Host::Machine> Machine_;
  EFI_BOOT_SERVICES *BS = nullptr;
  // The older protocol takes three-letter codes and the newer one the shorter RFC 4646 kind. These
  // are writable arrays because the protocol functions take a non-const pointer.
  CHAR8 Eng[4] = "eng";
  CHAR8 En[3] = "en";
  CHAR8 French[4] = "fra";
};

// One row per driver: its image, the controller it binds to, the protocol
// it opens there and one child it makes.
struct DriverRow {
  // What labels failures for the row. A null Child skips the child checks for that row.
  const char *What;
  EFI_HANDLE Driver;
  EFI_HANDLE Controller;
  EFI_GUID *Opened;
  EFI_HANDLE Child;
};

TEST_F(DriverRelationsTest, EachDriverIsABuiltinImageWithBindingAndBothNameForms) {
  Host::Machine &M = *Machine_;
  // at() throws when no whole disk was found, which fails the test instead of reading past an
  // empty list.
  EFI_HANDLE Disk = WholeDisks().at(0);
  // The rows also show the layering: the disk that is the storage driver's child is the controller
  // of the partition driver.
  const DriverRow Rows[] = {
      {"storage", M.Storage().DriverHandle(), M.Storage().ControllerHandle(), &gEfiDevicePathProtocolGuid, Disk},
      {"partition", M.Partitions().DriverHandle(), Disk, &gEfiBlockIoProtocolGuid, nullptr},
      {"console", M.Console().DriverHandle(), M.Console().DeviceHandle(), &gEfiDevicePathProtocolGuid,
       M.Console().OutputHandle()},
      {"network", M.Network().DriverHandle(), M.Network().ControllerHandle(), &gEfiDevicePathProtocolGuid,
       M.Network().Handle()},
      {"display", M.Display().ImageHandle(), M.Graphics().Handle(), &gEfiGraphicsOutputProtocolGuid, nullptr},
  };
  std::vector<std::u16string> DriverNames;
  for (const DriverRow &Row : Rows) {
    // The checks are shared by all rows, so the trace is what tells which driver a failure belongs
    // to.
    SCOPED_TRACE(Row.What);
    ASSERT_NE(Row.Driver, nullptr);
    EXPECT_TRUE(M.Images().IsImage(Row.Driver));
    auto *Binding = On<EFI_DRIVER_BINDING_PROTOCOL>(Row.Driver, &gEfiDriverBindingProtocolGuid);
    ASSERT_NE(Binding, nullptr);
    // Both handles equal the image handle, so the binding sits on the image itself and one handle
    // identifies the driver as agent, image and binding.
    EXPECT_EQ(Binding->ImageHandle, Row.Driver);
    EXPECT_EQ(Binding->DriverBindingHandle, Row.Driver);

    auto *Older = On<EFI_COMPONENT_NAME_PROTOCOL>(Row.Driver, &gEfiComponentNameProtocolGuid);
    auto *Newer = On<EFI_COMPONENT_NAME2_PROTOCOL>(Row.Driver, &gEfiComponentName2ProtocolGuid);
    ASSERT_NE(Older, nullptr);
    ASSERT_NE(Newer, nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(Older->SupportedLanguages), "eng");
    EXPECT_STREQ(reinterpret_cast<char *>(Newer->SupportedLanguages), "en");
    CHAR16 *OlderName = nullptr, *NewerName = nullptr, *Refused = nullptr;
    ASSERT_EQ(Older->GetDriverName(Older, Eng, &OlderName), EFI_SUCCESS);
    ASSERT_EQ(Newer->GetDriverName(Newer, En, &NewerName), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(OlderName), std::u16string(NewerName));
    DriverNames.push_back(NewerName);
    // Each form speaks only its own kind of code.
    EXPECT_EQ(Older->GetDriverName(Older, En, &Refused), EFI_UNSUPPORTED);
    EXPECT_EQ(Newer->GetDriverName(Newer, Eng, &Refused), EFI_UNSUPPORTED);
    EXPECT_EQ(Newer->GetDriverName(Newer, French, &Refused), EFI_UNSUPPORTED);
    EXPECT_EQ(Newer->GetDriverName(Newer, nullptr, &Refused), EFI_INVALID_PARAMETER);
    // Refused is shared by the four rejected calls above and must still be null: a refusal may not
    // write to the output.
    EXPECT_EQ(Refused, nullptr);

    // The driver holds its controller by driver, and names it.
    Opens Held = OpensOf(Row.Controller, Row.Opened, Row.Driver);
    // Counting to exactly one also catches a controller that was opened twice by the same driver.
    EXPECT_EQ(std::count(Held.ByDriver.begin(), Held.ByDriver.end(), Row.Driver), 1);
    auto [OlderController, NewerController] = NamesOf(Row.Driver, Row.Controller, nullptr);
    EXPECT_FALSE(NewerController.empty());
    EXPECT_EQ(OlderController, NewerController);
    EXPECT_EQ(Newer->GetControllerName(Newer, Row.Controller, nullptr, French, &Refused), EFI_UNSUPPORTED);
    // A handle the driver does not manage has no name from it.
    EXPECT_EQ(NamesOf(Row.Driver, Row.Driver, nullptr).second, u"");

    if (Row.Child != nullptr) {
      EXPECT_EQ(std::count(Held.Children.begin(), Held.Children.end(), Row.Child), 1);
      auto [OlderChild, NewerChild] = NamesOf(Row.Driver, Row.Controller, Row.Child);
      EXPECT_FALSE(NewerChild.empty());
      EXPECT_EQ(OlderChild, NewerChild);
      // A driver that ignored the child argument would return the controller's name here and fail.
      EXPECT_NE(NewerChild, NewerController);
      // A child is named only under its own controller.
      EXPECT_EQ(NamesOf(Row.Driver, Row.Child, Row.Child).second, u"");
    }
  }
  // Sorting puts equal names side by side, which is the only place adjacent_find looks.
  std::sort(DriverNames.begin(), DriverNames.end());
  EXPECT_EQ(std::adjacent_find(DriverNames.begin(), DriverNames.end()), DriverNames.end()) << "names are distinct";
}

TEST_F(DriverRelationsTest, StorageAndPartitionChildrenHoldTheirParentsByChildController) {
  Host::Machine &M = *Machine_;
  EFI_HANDLE Storage = M.Storage().DriverHandle();
  EFI_HANDLE Controller = M.Storage().ControllerHandle();
  Opens Sata = OpensOf(Controller, &gEfiDevicePathProtocolGuid, Storage);
  EXPECT_EQ(Sata.ByDriver, std::vector<EFI_HANDLE>{Storage});
  // The volume's SATA device and the disk.
  ASSERT_EQ(Sata.Children.size(), 2u);

  // The folder volume's partition is the child of its SATA device.
  EFI_HANDLE Volume = M.Storage().FindVolume((Folder_ / "volume").string());
  ASSERT_NE(Volume, nullptr);
  EFI_HANDLE VolumeDisk = nullptr;
  // Nothing names the volume's SATA device directly, so it is found by its children: it is the one
  // whose only child held by the storage driver is Volume.
  for (EFI_HANDLE Child : Sata.Children) {
    if (OpensOf(Child, &gEfiDevicePathProtocolGuid, Storage).Children == std::vector<EFI_HANDLE>{Volume}) {
      VolumeDisk = Child;
    }
  }
  ASSERT_NE(VolumeDisk, nullptr);
  EXPECT_EQ(NamesOf(Storage, VolumeDisk, Volume).second, u"Zel Folder Volume");
  // The volume is a grandchild of the controller, so asking for it there is refused; only its
  // direct parent can name it.
  EXPECT_EQ(NamesOf(Storage, Controller, Volume).second, u"");

  // The partitions hold the disk's block I/O, which the partition driver holds by driver.
  EFI_HANDLE Partitions = M.Partitions().DriverHandle();
  std::vector<EFI_HANDLE> Disks = WholeDisks();
  ASSERT_EQ(Disks.size(), 1u);
  Opens Parts = OpensOf(Disks[0], &gEfiBlockIoProtocolGuid, Partitions);
  EXPECT_EQ(Parts.ByDriver, std::vector<EFI_HANDLE>{Partitions});
  // One child for each of the two records written by MbrDisk; the unused records make none.
  ASSERT_EQ(Parts.Children.size(), 2u);
  for (EFI_HANDLE Part : Parts.Children) {
    EXPECT_TRUE(BlockIo(Part)->Media->LogicalPartition);
    EXPECT_EQ(NamesOf(Partitions, Disks[0], Part).second, u"Zel MBR Partition");
  }
  // The partition driver leaves the folder volume alone: it is a partition.
  EXPECT_TRUE(OpensOf(Volume, &gEfiBlockIoProtocolGuid, Partitions).ByDriver.empty());
}

TEST_F(DriverRelationsTest, DisconnectingTheStorageControllerRemovesEverythingAndReconnectRestoresIt) {
  Host::Machine &M = *Machine_;
  EFI_HANDLE Controller = M.Storage().ControllerHandle();
  // Both lists are taken before the disconnect and serve as the reference after the reconnect.
  const std::vector<Bytes> Blocks = PathsWith(&gEfiBlockIoProtocolGuid);
  const std::vector<Bytes> FileSystems = PathsWith(&gEfiSimpleFileSystemProtocolGuid);
  ASSERT_EQ(Blocks.size(), 4u);  // volume, disk and its two partitions
  ASSERT_EQ(FileSystems.size(), 1u);

  // A null driver and a null child mean every driver and every child of the controller.
  ASSERT_EQ(BS->DisconnectController(Controller, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(HandlesWith(&gEfiBlockIoProtocolGuid).empty());
  EXPECT_TRUE(HandlesWith(&gEfiSimpleFileSystemProtocolGuid).empty());
  EXPECT_EQ(M.Storage().FindVolume((Folder_ / "volume").string()), nullptr);
  EXPECT_TRUE(OpensOf(Controller, &gEfiDevicePathProtocolGuid, M.Storage().DriverHandle()).ByDriver.empty());
  // The controller itself stays, with its path.
  EXPECT_FALSE(PathOf(Controller).empty());

  // The connect must be recursive: the storage driver binds to the controller, but the partition
  // driver binds one level lower, to the disk handle that this call creates.
  ASSERT_EQ(BS->ConnectController(Controller, nullptr, nullptr, TRUE), EFI_SUCCESS);
  EXPECT_EQ(PathsWith(&gEfiBlockIoProtocolGuid), Blocks);
  EXPECT_EQ(PathsWith(&gEfiSimpleFileSystemProtocolGuid), FileSystems);

  // The volume behind the new handle is the same folder.
  EFI_HANDLE Volume = M.Storage().FindVolume((Folder_ / "volume").string());
  // The volume is looked up again because the earlier lookup returned null while the controller
  // was disconnected.
  ASSERT_NE(Volume, nullptr);
  auto *Fs = On<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(Volume, &gEfiSimpleFileSystemProtocolGuid);
  ASSERT_NE(Fs, nullptr);
  EFI_FILE_PROTOCOL *Root = nullptr, *File = nullptr;
  ASSERT_EQ(Fs->OpenVolume(Fs, &Root), EFI_SUCCESS);
  CHAR16 Name[] = u"hello.txt";
  ASSERT_EQ(Root->Open(Root, &File, Name, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  char Text[8] = {};
  // Size goes in as the capacity, 8, and comes back as the bytes read, 5, so the string is built
  // from it and needs no terminator.
  UINTN Size = sizeof(Text);
  ASSERT_EQ(File->Read(File, &Size, Text), EFI_SUCCESS);
  EXPECT_EQ(std::string(Text, Size), "hello");
  File->Close(File);
  Root->Close(Root);

  // One child alone can go too; the driver keeps the controller for the rest.
  std::vector<EFI_HANDLE> Disks = WholeDisks();
  ASSERT_EQ(Disks.size(), 1u);
  // Naming both the driver and the child stops that disk only. Its two partitions go with it, so
  // of four block devices one is left, the folder volume, which also carries the one file system.
  ASSERT_EQ(BS->DisconnectController(Controller, M.Storage().DriverHandle(), Disks[0]), EFI_SUCCESS);
  EXPECT_EQ(HandlesWith(&gEfiBlockIoProtocolGuid).size(), 1u);
  EXPECT_EQ(HandlesWith(&gEfiSimpleFileSystemProtocolGuid).size(), 1u);
}

TEST_F(DriverRelationsTest, TheConsolesAreChildrenOfTheConsoleDeviceAndKeepWorkingWhileItIsStopped) {
  Host::Machine &M = *Machine_;
  EFI_SYSTEM_TABLE *St = M.SystemTable();
  EFI_HANDLE Device = M.Console().DeviceHandle();
  EFI_HANDLE Driver = M.Console().DriverHandle();
  // The comparison is by position, so the children must have been opened in the order input,
  // output, error.
  std::vector<EFI_HANDLE> Expected = {St->ConsoleInHandle, St->ConsoleOutHandle, St->StandardErrorHandle};
  EXPECT_EQ(OpensOf(Device, &gEfiDevicePathProtocolGuid, Driver).Children, Expected);

  ASSERT_EQ(BS->DisconnectController(Device, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(St->ConsoleInHandle, nullptr);
  EXPECT_EQ(St->ConsoleOutHandle, nullptr);
  EXPECT_EQ(St->StandardErrorHandle, nullptr);
  EXPECT_TRUE(HandlesWith(&gEfiSimpleTextOutProtocolGuid).empty());
  EXPECT_TRUE(HandlesWith(&gEfiSimpleTextInProtocolGuid).empty());
  // Output still reaches the screen, as through a console splitter.
  ASSERT_NE(St->ConOut, nullptr);
  CHAR16 Meanwhile[] = u"meanwhile";
  EXPECT_EQ(St->ConOut->OutputString(St->ConOut, Meanwhile), EFI_SUCCESS);
  EXPECT_NE(M.Console().Transcript().find("meanwhile"), std::string::npos);
  // The table's checksum is defined with its own field set to zero, so the field is saved, cleared
  // for the calculation and put back. A match shows that the checksum was refreshed after the
  // three handles were cleared.
  UINT32 Crc = St->Hdr.CRC32;
  St->Hdr.CRC32 = 0;
  UINT32 Computed = 0;
  ASSERT_EQ(BS->CalculateCrc32(St, St->Hdr.HeaderSize, &Computed), EFI_SUCCESS);
  St->Hdr.CRC32 = Crc;
  EXPECT_EQ(Computed, Crc);

  // No recursion is needed, because the consoles are direct children of this device.
  ASSERT_EQ(BS->ConnectController(Device, nullptr, nullptr, FALSE), EFI_SUCCESS);
  ASSERT_NE(St->ConsoleOutHandle, nullptr);
  VOID *Out = nullptr;
  EXPECT_EQ(BS->HandleProtocol(St->ConsoleOutHandle, &gEfiSimpleTextOutProtocolGuid, &Out), EFI_SUCCESS);
  EXPECT_EQ(Out, St->ConOut);
  // The text differs from the one sent while stopped, so the earlier output cannot satisfy the
  // search.
  CHAR16 Text[] = u"back";
  EXPECT_EQ(St->ConOut->OutputString(St->ConOut, Text), EFI_SUCCESS);
  EXPECT_NE(M.Console().Transcript().find("back"), std::string::npos);
  EXPECT_EQ(NamesOf(Driver, Device, St->ConsoleInHandle).second, u"Zel Console Input");
}

// A console output another program put in the system table (a shell's
// console logger) keeps its place while the console device stops and
// starts again; the input, still the device's own, follows the device.
TEST_F(DriverRelationsTest, AConsoleSomeoneElseInstalledSurvivesAReconnect) {
  Host::Machine &M = *Machine_;
  EFI_SYSTEM_TABLE *St = M.SystemTable();
  EFI_HANDLE Device = M.Console().DeviceHandle();
  EFI_HANDLE Logger = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Original = St->ConOut;
  // Logger starts as null, so the call creates a new handle. It carries the same interface as
  // before, which leaves the handle as the only sign that the output is no longer the device's
  // own.
  ASSERT_EQ(BS->InstallProtocolInterface(&Logger, &gEfiSimpleTextOutProtocolGuid, EFI_NATIVE_INTERFACE, Original),
            EFI_SUCCESS);
  St->ConsoleOutHandle = Logger;
  ASSERT_EQ(BS->DisconnectController(Device, nullptr, nullptr), EFI_SUCCESS);
  // The two handles part ways here: the replaced output handle is kept, while the input handle is
  // cleared with the device.
  EXPECT_EQ(St->ConsoleOutHandle, Logger);
  EXPECT_EQ(St->ConsoleInHandle, nullptr);
  ASSERT_EQ(BS->ConnectController(Device, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(St->ConsoleOutHandle, Logger);
  EXPECT_EQ(St->ConOut, Original);
  ASSERT_NE(St->ConsoleInHandle, nullptr);
  VOID *In = nullptr;
  EXPECT_EQ(BS->HandleProtocol(St->ConsoleInHandle, &gEfiSimpleTextInProtocolGuid, &In), EFI_SUCCESS);
  EXPECT_EQ(BS->UninstallProtocolInterface(Logger, &gEfiSimpleTextOutProtocolGuid, Original), EFI_SUCCESS);
}

}  // namespace

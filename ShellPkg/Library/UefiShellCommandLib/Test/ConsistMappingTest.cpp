// Consistent mapping names: the two encodings, whole names of device paths
// (the media rules, short nodes, USB media), and the names the machine's
// real disks and volumes get, across reboots and discovery orders.
#include <HostPkg/TestFolder.h>
#include <HostPkg/TestMachine.h>

#include <Library/DevicePathLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ShellCommandLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/UsbIo.h>

#include "../ConsistMapping.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<UINT8>;

// Each UTF-16 unit is cut down to one char, which is enough for the ASCII names and paths used
// here but would garble other text.
std::string Narrow(const std::u16string &Text) {
  return std::string(Text.begin(), Text.end());
}

std::string Take(CHAR16 *Text) {
  std::string Result = Text == nullptr ? "<none>" : Narrow(Text);
  if (Text != nullptr) {
    FreePool(Text);
  }
  return Result;
}

// The returned path is a pool allocation that the caller must free, hand to NameOf, or leave
// installed on a handle.
EFI_DEVICE_PATH_PROTOCOL *Path(const char16_t *Text) {
  return ConvertTextToDevicePath(Text);
}

// Leaves DevicePath alone, since MachineNames passes paths that belong to handles; just the
// converted text is freed.
std::string TextOf(EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  return Take(ConvertDevicePathToText(DevicePath, FALSE, FALSE));
}

using Lines = std::vector<std::string>;

// Runs Body on a machine of its own in a child process, as a reboot runs
// fresh images: the libraries' remembered protocol pointers start empty
// each time. Body's lines come back through a pipe.
template <typename Function>
Lines OnFreshMachine(Host::MachineConfig Config, Function Body) {
  int Pipe[2];
  if (pipe(Pipe) != 0) {
    return {"<no pipe>"};
  }
  pid_t Child = fork();
  // The machine lives inside the try block, so it is torn down before the write below. An
  // exception becomes an extra line of output, which makes the comparison in the parent fail with
  // its message.
  if (Child == 0) {
    close(Pipe[0]);
    std::string Out;
    try {
      Host::TestMachine Machine(std::move(Config));
      RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable());
      for (const std::string &Line : Body()) {
        Out += Line + "\n";
      }
      RunLibraryDestructors(Machine.ImageHandle(), Machine.SystemTable());
    } catch (const std::exception &Error) {
      Out += std::string("<machine stopped: ") + Error.what() + ">\n";
    }
    (void)!write(Pipe[1], Out.data(), Out.size());
    // Leaves without running the exit handlers or static destructors inherited from the parent,
    // and without flushing its copied stdio buffers a second time.
    _exit(0);
  }
  // The parent must drop its own write end, or read would never see the end of the data and the
  // loop below would hang.
  close(Pipe[1]);
  std::string In;
  char Buffer[4096];
  // Drains the pipe before waiting for the child. With the order reversed, output larger than the
  // pipe's buffer would block the child in write while the parent blocks in waitpid.
  for (ssize_t Got; (Got = read(Pipe[0], Buffer, sizeof(Buffer))) > 0;) {
    In.append(Buffer, size_t(Got));
  }
  close(Pipe[0]);
  int Status = 0;
  waitpid(Child, &Status, 0);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "the child machine crashed";
  Lines Result;
  // Splits at newlines. A last piece without a newline is dropped, but the child ends each line
  // with one.
  for (size_t At = 0, Next; (Next = In.find('\n', At)) != std::string::npos; At = Next + 1) {
    Result.push_back(In.substr(At, Next - At));
  }
  return Result;
}

// A table made the way ConsistMapInitTable makes it, from the HI paths of
// the given device paths, so a case can place its hardware in the order.
EFI_DEVICE_PATH_PROTOCOL **MakeTable(std::initializer_list<const char16_t *> Hardware) {
  // One slot more than there are paths, and zeroed memory, so the table ends in a null pointer.
  auto **Paths = static_cast<EFI_DEVICE_PATH_PROTOCOL **>(AllocateZeroPool((Hardware.size() + 1) * sizeof(VOID *)));
  UINTN Index = 0;
  // The order given is the order kept, with no sorting, so the first path gets index 0, the second
  // index 1, and so on.
  for (const char16_t *Text : Hardware) {
    EFI_DEVICE_PATH_PROTOCOL *Full = Path(Text);
    Paths[Index++] = ConsistMapGetHiPath(Full);
    FreePool(Full);
  }
  return Paths;
}

// Takes ownership of DevicePath, so callers can pass a freshly converted path directly; it must
// come from pool memory. The table stays with the caller. A path that failed to convert is
// reported apart from a device without a name.
std::string NameOf(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_DEVICE_PATH_PROTOCOL **Table) {
  if (DevicePath == nullptr) {
    return "<bad path>";
  }
  std::string Name = Take(ConsistMapGetName(DevicePath, Table));
  FreePool(DevicePath);
  return Name;
}

// Every file-system and block-device handle's "path=name", built the way a
// naming run builds them: one table, then each device.
Lines MachineNames() {
  EFI_DEVICE_PATH_PROTOCOL **Table = nullptr;
  if (ConsistMapInitTable(&Table) != EFI_SUCCESS) {
    return {"<no table>"};
  }
  // Keyed by path text, so a partition with both a file system and block I/O gives one entry, and
  // the result is sorted by path whatever order the handles were found in. That is what makes two
  // runs comparable.
  std::map<std::string, std::string> Names;
  for (EFI_GUID *Guid : {&gEfiSimpleFileSystemProtocolGuid, &gEfiBlockIoProtocolGuid}) {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    // Having no handle for one of the protocols is no error; the other protocol's devices are
    // still listed.
    if (gBS->LocateHandleBuffer(ByProtocol, Guid, nullptr, &Count, &Handles) != EFI_SUCCESS) {
      continue;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevicePathFromHandle(Handles[Index]);
      Names[TextOf(DevicePath)] = Take(ConsistMapGetName(DevicePath, Table));
    }
    FreePool(Handles);
  }
  ConsistMapFreeTable(Table);
  Lines Result;
  for (const auto &[DevicePath, Name] : Names) {
    Result.push_back(DevicePath + "=" + Name);
  }
  return Result;
}

// Another storage controller's device: a new handle with the given path and
// the block I/O of the machine's first disk.
void AddController(const char16_t *Text) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles);
  VOID *BlockIo = nullptr;
  gBS->HandleProtocol(Handles[0], &gEfiBlockIoProtocolGuid, &BlockIo);
  FreePool(Handles);
  EFI_HANDLE Handle = nullptr;
  gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid, Path(Text), &gEfiBlockIoProtocolGuid,
                                         BlockIo, nullptr);
}

class ConsistMapping : public ::testing::Test {
 protected:
  std::string Folder(const std::string &Name) {
    fs::create_directories(Top_ / Name);
    return (Top_ / Name).string();
  }

  // A 64-block disk with an MBR of two partitions.
  std::string MbrDisk(const std::string &Name) {
    Bytes Disk(64 * 512, 0);
    // Stores the value lowest byte first, the byte order of MBR fields, independent of the host:
    // 0x12345678 becomes 78 56 34 12.
    auto Put32 = [&](size_t At, UINT32 Value) {
      for (int Index = 0; Index < 4; Index++)
        Disk[At + Index] = UINT8(Value >> (8 * Index));
    };
    // The disk signature. It shows up in the partitions' device paths, and since each image made
    // here has the same one and the same layout, two such disks differ in their paths by port
    // alone.
    Put32(440, 0x12345678);
    // The entries start at byte 446 and take 16 bytes each. The first partition covers blocks 8 to
    // 23 and the second 24 to 39, so they do not overlap and fit the 64 blocks.
    for (int Index = 0; Index < 2; Index++) {
      size_t Entry = 446 + 16 * Index;
      Disk[Entry + 4] = 0x83;
      Put32(Entry + 8, 8 + 16 * Index);
      Put32(Entry + 12, 16);
    }
    Disk[510] = 0x55;
    Disk[511] = 0xAA;
    fs::path File = Top_ / Name;
    std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char *>(Disk.data()), Disk.size());
    return File.string();
  }

  Host::TestFolder Top_{"consist-map"};
};

TEST_F(ConsistMapping, NumbersAndHexTextEncodeAlternatelyInLettersAndDigits) {
  struct Case {
    bool Digital;
    std::optional<UINT64> Number;
    const char16_t *Text;
    std::string Expected;
  };
  // Letters count in base 25 from a to y: 624 is 24*25+24, hence "yy", and 625 needs a third
  // letter, "baa". Digits are signed decimal. Hex text goes character by character: b becomes l or
  // 11, and in digits 1 becomes 16, so "1F-" gives "1615". Characters that are not hex are
  // skipped.
  const std::vector<Case> Cases = {
      {false, 0, nullptr, "a"},
      {false, 24, nullptr, "y"},
      {false, 25, nullptr, "ba"},
      {false, 624, nullptr, "yy"},
      {false, 625, nullptr, "baa"},
      {true, 65535, nullptr, "65535"},
      {true, 0x8000000000000000ull, nullptr, "-9223372036854775808"},
      {false, std::nullopt, u"001b213c4d5e", "aablcbdmenfo"},
      {true, std::nullopt, u"001b213c4d5e", "001611216312413514"},
      {false, std::nullopt, u"A-f:9 g", "kpj"},
      {true, std::nullopt, u"1F-", "1615"},
      {true, std::nullopt, u"xyz", ""},
  };
  Lines Got = OnFreshMachine({}, [&] {
    Lines Out;
    for (const Case &C : Cases) {
      // A fresh item for each case, because an append extends the serial and flips Digital. The
      // flip keeps neighbouring fields apart: letters always follow digits and digits follow
      // letters.
      CONSIST_MAP_ITEM Item = {};
      Item.Digital = C.Digital;
      EFI_STATUS Status = C.Number ? ConsistMapAppendNumber(&Item, *C.Number) : ConsistMapAppendString(&Item, C.Text);
      std::string Text = Item.Serial.Str == nullptr ? "" : Narrow(Item.Serial.Str);
      // The recorded length is in bytes and includes the terminator, so "ba" must give 6. An item
      // whose serial was never allocated passes.
      bool SizeRight = Item.Serial.Str == nullptr || Item.Serial.Len == (Text.size() + 1) * sizeof(CHAR16);
      Out.push_back(Text + (Status == EFI_SUCCESS ? "" : " failed") + (Item.Digital != C.Digital ? "" : " unflipped") +
                    (SizeRight ? "" : " bad size"));
      if (Item.Serial.Str != nullptr) {
        FreePool(Item.Serial.Str);
      }
    }
    return Out;
  });
  Lines Expected;
  for (const Case &C : Cases) {
    Expected.push_back(C.Expected);
  }
  EXPECT_EQ(Got, Expected);
}

TEST_F(ConsistMapping, NamesCarryMediaHardwareIndexAndSerial) {
  struct Case {
    const char16_t *DevicePath;
    std::string Expected;
  };
  // A name is the media, the table index, then the fields in alternating form. In the first row
  // index 0 is digits, port 0 is "a", 65535 stays digits, unit 0 is "a" and partition 1 is "1".
  // With SCSI there is one field less, so target 2 and unit 3 give "c3" and partition 1 turns into
  // "b".
  const std::vector<Case> Cases = {
      {u"PciRoot(0x0)/Pci(0x1,0x0)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x12345678,0x800,0x1000)", "HD0a65535a1:"},
      {u"PciRoot(0x0)/Pci(0x1,0x0)/Sata(0x0,0xFFFF,0x0)/HD(2,MBR,0x12345678,0x1800,0x1000)", "HD0a65535a2:"},
      {u"PciRoot(0x0)/Pci(0x3,0x0)/Sata(0x1,0xFFFF,0x0)/CDROM(0x0,0x0,0x0)", "CD2b65535a0:"},
      {u"PciRoot(0x0)/Pci(0x2,0x0)/Sata(0x0,0xFFFF,0x0)", "F1a65535a:"},
      {u"PciRoot(0x0)/Pci(0x1,0x0)", "F0:"},
      // PNP0604 makes the media a floppy and adds its UID, but is no
      // hardware of the path itself.
      {u"PciRoot(0x0)/Pci(0x1,0x0)/Floppy(0x1)", "FP0b:"},
      {u"PciRoot(0x0)/Pci(0x2,0x0)/MAC(001b213c4d5e,0x1)", "F1aablcbdmenfo:"},
      {u"PciRoot(0x0)/Pci(0x1,0x0)/Scsi(0x2,0x3)/HD(1,MBR,0x12345678,0x800,0x1000)", "HD0c3b:"},
      // A CD-ROM node always makes the media a CD; a hard-drive node only an
      // unknown one.
      {u"PciRoot(0x0)/Pci(0x1,0x0)/CDROM(0x1,0x0,0x0)/HD(1,MBR,0x12345678,0x800,0x1000)", "CD0b1:"},
      // Hardware the table does not know has no name.
      {u"PciRoot(0x0)/Pci(0x4,0x0)/Sata(0x0,0xFFFF,0x0)", "<none>"},
  };
  Lines Got = OnFreshMachine({}, [&] {
    // These three paths get indices 0, 1 and 2, the digit after the media in the expected names.
    // Pci(0x4,0x0) is left out on purpose.
    EFI_DEVICE_PATH_PROTOCOL **Table =
        MakeTable({u"PciRoot(0x0)/Pci(0x1,0x0)", u"PciRoot(0x0)/Pci(0x2,0x0)", u"PciRoot(0x0)/Pci(0x3,0x0)"});
    Lines Out;
    for (const Case &C : Cases) {
      Out.push_back(NameOf(Path(C.DevicePath), Table));
    }
    ConsistMapFreeTable(Table);
    return Out;
  });
  Lines Expected;
  for (const Case &C : Cases) {
    Expected.push_back(C.Expected);
  }
  EXPECT_EQ(Got, Expected);
}

// A node shorter than the fields its handler reads is an unknown node. Each
// path is built to its exact size with the short node just before the end,
// so a handler that read past it would take the end node's bytes.
TEST_F(ConsistMapping, NodesTooShortForTheirTypeAddNothing) {
  const Bytes Prefix = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,  // PciRoot(0x0)
                        0x01, 0x01, 0x06, 0x00, 0x00, 0x01};                                     // Pci(0x1,0x0)
  struct Case {
    std::string What;
    Bytes Node;
    std::string Expected;
  };
  // Bytes 2 and 3 of a node are its length, and the cut nodes state their real, short size. The
  // PCI part still gives index 0, so "F0:" means the node added neither media nor serial. The
  // first row is the control: port 2, 65535 and unit 0 give "c65535a".
  const std::vector<Case> Cases = {
      {"whole SATA node", {0x03, 0x12, 0x0A, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0x00, 0x00}, "F0c65535a:"},
      {"SATA without its unit", {0x03, 0x12, 0x08, 0x00, 0x02, 0x00, 0xFF, 0xFF}, "F0:"},
      {"hard drive without its number", {0x04, 0x01, 0x06, 0x00, 0x01, 0x00}, "F0:"},
      {"CD-ROM header only", {0x04, 0x02, 0x04, 0x00}, "F0:"},
      {"floppy without its UID", {0x02, 0x01, 0x08, 0x00, 0xD0, 0x41, 0x04, 0x06}, "F0:"},
      {"MAC without its interface type", {0x03, 0x0B, 0x0A, 0x00, 0x00, 0x1b, 0x21, 0x3c, 0x4d, 0x5e}, "F0:"},
      {"USB without its interface", {0x03, 0x05, 0x05, 0x00, 0x03}, "F0:"},
      {"vendor without its GUID", {0x03, 0x0A, 0x08, 0x00, 0x01, 0x02, 0x03, 0x04}, "F0:"},
  };
  Lines Got = OnFreshMachine({}, [&] {
    EFI_DEVICE_PATH_PROTOCOL **Table = MakeTable({u"PciRoot(0x0)/Pci(0x1,0x0)"});
    Lines Out;
    for (const Case &C : Cases) {
      Bytes Full = Prefix;
      Full.insert(Full.end(), C.Node.begin(), C.Node.end());
      // The end-of-path node, four bytes long, without which a walk along the path would not stop.
      Full.insert(Full.end(), {0x7F, 0xFF, 0x04, 0x00});
      // The bytes are copied into pool memory because NameOf releases its path with FreePool,
      // which must not be given a vector's storage.
      Out.push_back(C.What + ": " +
                    NameOf(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Full.size(), Full.data())), Table));
    }
    ConsistMapFreeTable(Table);
    return Out;
  });
  Lines Expected;
  for (const Case &C : Cases) {
    Expected.push_back(C.What + ": " + C.Expected);
  }
  EXPECT_EQ(Got, Expected);
}

// A USB device: a USB I/O instance on the handle of its path whose interface
// descriptor tells the media.
struct UsbDevice {
  EFI_USB_IO_PROTOCOL Io = {};
  // Class 8 is mass storage; the test overwrites the class and subclass between cases while the
  // interface stays installed.
  EFI_USB_INTERFACE_DESCRIPTOR Interface = {9, 4, 0, 0, 2, 8, 6, 0x50, 0};
  static EFI_STATUS EFIAPI GetInterface(EFI_USB_IO_PROTOCOL *This, EFI_USB_INTERFACE_DESCRIPTOR *Descriptor) {
    *Descriptor = reinterpret_cast<UsbDevice *>(This)->Interface;
    return EFI_SUCCESS;
  }
  UsbDevice() { Io.UsbGetInterfaceDescriptor = GetInterface; }
};
// GetInterface casts the protocol pointer straight to the whole struct, which works only with Io
// at the very start.
static_assert(offsetof(UsbDevice, Io) == 0);

TEST_F(ConsistMapping, UsbMassStorageSubclassGivesTheMedia) {
  struct Case {
    UINT8 Class, SubClass;
    const char16_t *Below;
    std::string Expected;
  };
  // Subclass 6 is a hard disk, 2 a CD, 4 and 5 floppies, and 7 stays unknown. The last row has a
  // class other than 8, so its subclass counts for nothing. In the third row the media is a CD
  // already and the hard-drive node below adds its partition letter without changing it.
  const std::vector<Case> Cases = {
      {8, 6, u"/HD(1,MBR,0x12345678,0x800,0x1000)", "HD1d0b:"},
      {8, 2, u"", "CD1d0:"},
      {8, 2, u"/HD(1,MBR,0x12345678,0x800,0x1000)", "CD1d0b:"},
      {8, 4, u"", "FP1d0:"},
      {8, 5, u"", "FP1d0:"},
      {8, 7, u"", "F1d0:"},
      {3, 6, u"", "F1d0:"},
  };
  const char16_t *Stick = u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)";
  Lines Got = OnFreshMachine({}, [&] {
    EFI_DEVICE_PATH_PROTOCOL **Table = MakeTable({u"PciRoot(0x0)/Pci(0x1,0x0)", u"PciRoot(0x0)/Pci(0x14,0x0)"});
    // Must run before the interface is installed: with a USB node in the path but no USB I/O to
    // ask, the device gets no name at all.
    Lines Out = {"no USB I/O: " + NameOf(Path(Stick), Table)};
    UsbDevice Device;
    EFI_HANDLE Handle = nullptr;
    gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid, Path(Stick), &gEfiUsbIoProtocolGuid,
                                           &Device.Io, nullptr);
    // The handle sits on the stick's own path, so for the cases with a partition below it the USB
    // device has to be found from the leading part of the longer path.
    for (const Case &C : Cases) {
      Device.Interface.InterfaceClass = C.Class;
      Device.Interface.InterfaceSubClass = C.SubClass;
      std::u16string Text = std::u16string(Stick) + C.Below;
      Out.push_back(NameOf(Path(Text.c_str()), Table));
    }
    ConsistMapFreeTable(Table);
    return Out;
  });
  Lines Expected = {"no USB I/O: <none>"};
  for (const Case &C : Cases) {
    Expected.push_back(C.Expected);
  }
  EXPECT_EQ(Got, Expected);
}

TEST_F(ConsistMapping, MachineDisksAndVolumesGetTheirNames) {
  Host::MachineConfig Config;
  Config.Volumes = {Folder("boot"), Folder("data")};
  Config.Disks = {MbrDisk("disk.img")};
  Lines Got = OnFreshMachine(Config, MachineNames);
  const std::string Sata = "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(";
  std::map<std::string, std::string> ByPlace;  // "port/partition" -> name
  for (const std::string &Line : Got) {
    // The parsing below skips this prefix by its length, so a line that lacks it must stop the
    // test first.
    ASSERT_EQ(Line.rfind(Sata, 0), 0u) << Line << ": only the SATA devices are storage";
    size_t Hd = Line.find("/HD(");
    // Cuts the port out up to the first comma, so "Sata(0x2,0xFFFF,0x0)/HD(1,..." becomes the key
    // "0x2/1" and the whole disk becomes "0x2/-". The key leaves out the partition's signature and
    // extent.
    std::string Port = Line.substr(Sata.size(), Line.find(',', Sata.size()) - Sata.size());
    ByPlace[Port + "/" + (Hd == std::string::npos ? "-" : Line.substr(Hd + 4, 1))] = Line.substr(Line.find('=') + 1);
  }
  const std::map<std::string, std::string> Expected = {
      {"0x0/1", "HD0a65535a1:"},  // the boot volume's partition
      {"0x1/1", "HD0b65535a1:"},  // the data volume's partition
      {"0x2/-", "F0c65535a:"},    // the whole disk
      {"0x2/1", "HD0c65535a1:"},  // two partitions of one disk share the index
      {"0x2/2", "HD0c65535a2:"},
  };
  EXPECT_EQ(ByPlace, Expected);
}

TEST_F(ConsistMapping, NamesStayAcrossRebootsAndDiscoveryOrders) {
  const std::string BootFolder = Folder("boot"), One = MbrDisk("one.img"), Two = MbrDisk("two.img");
  const char16_t *Left = u"PciRoot(0x0)/Pci(0x1,0x0)/Sata(0x0,0xFFFF,0x0)";
  const char16_t *Right = u"PciRoot(0x0)/Pci(0x2,0x0)/Sata(0x0,0xFFFF,0x0)";
  // Disks fill the ports after the boot volume in the order given, and the controllers are added
  // in the order given, so swapping either list changes discovery without changing the set of
  // device paths.
  auto Run = [&](std::vector<std::string> Disks, std::vector<const char16_t *> Controllers) {
    Host::MachineConfig Config;
    Config.Volumes = {BootFolder};
    Config.Disks = std::move(Disks);
    return OnFreshMachine(Config, [&] {
      for (const char16_t *Controller : Controllers) {
        AddController(Controller);
      }
      return MachineNames();
    });
  };
  const Lines First = Run({One, Two}, {Left, Right});
  const auto Has = [&](const std::string &Line) { return std::find(First.begin(), First.end(), Line) != First.end(); };
  EXPECT_TRUE(Has(Narrow(Left) + "=F0a65535a:"));
  // The indices follow the text of the paths rather than the device numbers: "0x1," comes before
  // "0x1F", and that before "0x2", which gives 0, 1 and 2.
  EXPECT_TRUE(Has(Narrow(Right) + "=F2a65535a:")) << "the machine's own controller sorts between the two";
  EXPECT_TRUE(Has("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)=F1b65535a:"));
  // One boot partition, two disks with a whole-disk entry and two partitions each, and the two
  // added controllers: 1 + 6 + 2.
  EXPECT_EQ(First.size(), 9u);

  EXPECT_EQ(Run({One, Two}, {Left, Right}), First) << "the same machine after a reboot";
  // Swapping the disks puts each image on the other's port. Names come from the port and not from
  // the file, so the lists still have to match line for line.
  EXPECT_EQ(Run({Two, One}, {Right, Left}), First) << "the same devices found in the other order";
}

TEST_F(ConsistMapping, LookUpMapMatchesWholeNamesWithoutCase) {
  Lines Got = OnFreshMachine({}, [] {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = Path(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
    ShellCommandAddMapItem(u"FS0:", DevicePath, 0, FALSE);
    ShellCommandAddMapItem(u"HD0a65535a1:", DevicePath, 0, FALSE);
    FreePool(DevicePath);
    Lines Out;
    // The first two keys differ from the stored names in case alone and return the names as
    // stored. "fs0" lacks the colon and is not completed, and "FS1:" was never added.
    for (const char16_t *Key : {u"fs0:", u"hd0A65535A1:", u"fs0", u"FS1:"}) {
      SHELL_MAP_ITEM *Found = ShellCommandLookUpMap(Key);
      Out.push_back(Found == nullptr ? "<none>" : Narrow(Found->MapName));
    }
    return Out;
  });
  EXPECT_EQ(Got, (Lines{"FS0:", "HD0a65535a1:", "<none>", "<none>"}));
}

}  // namespace

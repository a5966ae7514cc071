// The file-path loader on device paths built by hand: short forms matched
// against the devices' own nodes, memory ranges, the load-file retry, and
// the TFTP helpers.
#include <HostPkg/DevicePathTestBytes.h>
#include <HostPkg/FirmwareTestMachine.h>
#include <Library/BdsLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/LoadFile.h>
#include <Protocol/PxeBaseCode.h>
#include <Protocol/UsbIo.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace DevicePathTest;

namespace {

// Exercises the loader against simulated firmware. The helpers assemble device-path nodes byte by
// byte, and the fixture installs them on handles so that the public functions find them as they
// would find real devices. One group of tests covers short forms, memory ranges and the PXE retry
// through that machine. The other feeds packets, size strings and buffer sizes straight to the
// TFTP helpers, which need no firmware.
Bytes Le16(UINT16 Value) {
  return {UINT8(Value), UINT8(Value >> 8)};
}

// Seven bytes of body behind the four-byte header, exactly the size the matcher demands of a class
// node.
Bytes UsbClass(UINT16 Vendor, UINT16 Product, UINT8 Class, UINT8 SubClass, UINT8 Protocol) {
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP,
              Join({Le16(Vendor), Le16(Product), {Class, SubClass, Protocol}}));
}

// The serial is written as 16-bit characters, low byte first, with no terminator, so the node's
// length alone marks its end. The interface number is fixed at 1 because matching ignores it.
Bytes UsbWwid(UINT16 Vendor, UINT16 Product, const std::u16string &Serial) {
  Bytes Text;
  for (char16_t C : Serial) {
    Text.push_back(UINT8(C));
    Text.push_back(UINT8(C >> 8));
  }
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, Join({Le16(1), Le16(Vendor), Le16(Product), Text}));
}

// With the header, the 38 bytes make a 42-byte node. Start and size stay zero, as the match does
// not look at them.
Bytes HardDrive(UINT32 Partition, UINT8 SignatureByte) {
  Bytes Body(38, 0);
  memcpy(Body.data(), &Partition, 4);
  Body[20] = SignatureByte;  // first signature byte (node byte 24)
  Body[36] = 2;              // MBR type GPT
  Body[37] = 2;              // signature type GUID
  return Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, Body);
}

class BdsLib : public ::testing::Test {
 protected:
  EFI_BOOT_SERVICES *Bs() { return Machine.SystemTable()->BootServices; }

  // A handle with Path and Protocol (an empty interface: the loader only
  // looks for it).
  EFI_HANDLE AddDevice(const Bytes &Path, EFI_GUID *Protocol, VOID *Interface = nullptr) {
    // The handle keeps a pointer to the path bytes, not a copy, so the fixture stores them for as
    // long as the test runs.
    Paths.push_back(Path);
    EFI_HANDLE Handle = nullptr;
    // A null handle asks the firmware to create a new one carrying both protocols.
    EXPECT_EQ(Bs()->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid, Paths.back().data(),
                                                      Protocol, Interface != nullptr ? Interface : Dummy, nullptr),
              EFI_SUCCESS);
    return Handle;
  }

  FirmwareTestMachine Machine;
  std::vector<Bytes> Paths = std::vector<Bytes>();
  UINT8 Dummy[64] = {};

  // Space for sixteen devices up front, so adding one does not move the stored paths.
  void SetUp() override { Paths.reserve(16); }
};

// ShortForm is a complete path with its end node; what follows its first node must reappear behind
// the device's path.
struct ShortFormCase {
  const char *Name;
  Bytes ShortForm;
  int Expected;  // index of the device that matches, -1 for none
};

// The all-wildcard case expects device 0 although device 2 also fits, so the test relies on
// handles being searched in the order they were installed.
TEST_F(BdsLib, ShortFormsMatchTheDevicesNodesWithWildcards) {
  const Bytes Devices[] = {
      Path({Pci(1, 0), UsbClass(0x1234, 0x5678, 8, 6, 0x50)}),
      Path({Pci(2, 0), UsbWwid(0x1234, 0x5678, u"SERIAL01")}),
      Path({Pci(3, 0), UsbClass(0x0ABC, 0x0001, 3, 1, 1)}),
  };
  std::vector<EFI_HANDLE> Handles;
  for (const Bytes &Device : Devices) {
    Handles.push_back(AddDevice(Device, &gEfiUsbIoProtocolGuid));
  }
  // The serial cases differ from SERIAL01 by one character less or more, which the node length
  // catches before any text is compared.
  const ShortFormCase Cases[] = {
      {"every field a wildcard", Path({UsbClass(0xFFFF, 0xFFFF, 0xFF, 0xFF, 0xFF), FileNode(u"a")}), 0},
      {"wildcard vendor, exact class", Path({UsbClass(0xFFFF, 0xFFFF, 3, 0xFF, 0xFF)}), 2},
      {"exact ids", Path({UsbClass(0x0ABC, 0x0001, 3, 1, 1)}), 2},
      {"one class byte differs", Path({UsbClass(0x0ABC, 0x0001, 3, 1, 2)}), -1},
      {"same serial", Path({UsbWwid(0x1234, 0x5678, u"SERIAL01")}), 1},
      {"serial that is a prefix", Path({UsbWwid(0x1234, 0x5678, u"SERIAL0")}), -1},
      {"serial that goes on", Path({UsbWwid(0x1234, 0x5678, u"SERIAL012")}), -1},
      {"other product", Path({UsbWwid(0x1234, 0x5679, u"SERIAL01")}), -1},
  };
  for (const ShortFormCase &Case : Cases) {
    EFI_DEVICE_PATH_PROTOCOL *ShortForm = AsPath(Case.ShortForm);
    EXPECT_TRUE(BdsIsShortFormPath(ShortForm)) << Case.Name;
    EFI_HANDLE Found = nullptr;
    EFI_DEVICE_PATH_PROTOCOL *NewPath = nullptr;
    EFI_STATUS Status = BdsExpandShortFormPath(ShortForm, &Found, &NewPath);
    // A miss has already gone through connecting and a second search. There is no new path to
    // free.
    if (Case.Expected < 0) {
      EXPECT_EQ(Status, EFI_NOT_FOUND) << Case.Name;
      continue;
    }
    // Must stop the test on failure, because NewPath is read below.
    ASSERT_EQ(Status, EFI_SUCCESS) << Case.Name;
    EXPECT_EQ(Found, Handles[Case.Expected]) << Case.Name;
    // The device's path, then what followed the short-form node.
    const Bytes &Device = Devices[Case.Expected];
    // Begins after the short-form node and keeps the end node, so it is never empty.
    Bytes Rest(Case.ShortForm.begin() + DevicePathNodeLength(ShortForm), Case.ShortForm.end());
    // Drops the device's four-byte end node; the one in Rest closes the joined path.
    Bytes Expected(Device.begin(), Device.end() - 4);
    Expected.insert(Expected.end(), Rest.begin(), Rest.end());
    EXPECT_EQ(Bytes((UINT8 *)NewPath, (UINT8 *)NewPath + GetDevicePathSize(NewPath)), Expected) << Case.Name;
    FreePool(NewPath);
  }
}

// Two partitions share one PCI path and one signature, so only the partition number can tell them
// apart.
TEST_F(BdsLib, HardDiskShortFormsMatchSignatureAndPartition) {
  EFI_HANDLE Disk = AddDevice(Path({Pci(4, 0), HardDrive(1, 0xAA)}), &gEfiBlockIoProtocolGuid);
  AddDevice(Path({Pci(4, 0), HardDrive(2, 0xAA)}), &gEfiBlockIoProtocolGuid);
  EFI_HANDLE Found = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *NewPath = nullptr;
  Bytes ShortForm = Path({HardDrive(1, 0xAA), FileNode(u"x.dtb")});
  ASSERT_EQ(BdsExpandShortFormPath(AsPath(ShortForm), &Found, &NewPath), EFI_SUCCESS);
  EXPECT_EQ(Found, Disk);
  FreePool(NewPath);
  // Same partition number, one signature byte changed from 0xAA to 0xAB: neither partition may
  // match.
  Bytes OtherSignature = Path({HardDrive(1, 0xAB)});
  EXPECT_EQ(BdsExpandShortFormPath(AsPath(OtherSignature), &Found, &NewPath), EFI_NOT_FOUND);
}

// Offsets count from the start of the test buffer; Size is the number of bytes expected back.
struct RangeCase {
  UINT64 StartOffset, EndOffset;
  EFI_STATUS Status;
  UINTN Size;
};

// The end address is inclusive: 0 to 4096 is 4097 bytes, and 5 to 5 is one byte.
TEST_F(BdsLib, AMemoryRangeEndsAtItsLastByte) {
  EFI_PHYSICAL_ADDRESS Base = 0;
  // Two pages are needed because the first case reads offset 4096, the first byte of the second
  // page.
  ASSERT_EQ(Bs()->AllocatePages(AllocateAnyPages, EfiBootServicesData, 2, &Base), EFI_SUCCESS);
  // Multiplying by 7 makes the pattern repeat only every 256 bytes, so a copy shifted by less than
  // that shows up.
  for (UINTN Index = 0; Index < 8192; Index++) {
    ((UINT8 *)(UINTN)Base)[Index] = UINT8(Index * 7);
  }
  // In the last case the end lies one below the start. An inclusive length would come to zero, and
  // the range must be refused.
  const RangeCase Cases[] = {
      {0, 4096, EFI_SUCCESS, 4097},
      {5, 5, EFI_SUCCESS, 1},
      {100, 99, EFI_INVALID_PARAMETER, 0},
  };
  for (const RangeCase &Case : Cases) {
    // The node body opens with a four-byte memory type, followed by the start and end addresses.
    Bytes Body = {0, 0, 0, 0};
    UINT64 Start = Base + Case.StartOffset, End = Base + Case.EndOffset;
    Body.insert(Body.end(), (UINT8 *)&Start, (UINT8 *)&Start + 8);
    Body.insert(Body.end(), (UINT8 *)&End, (UINT8 *)&End + 8);
    Bytes Range = Path({Node(HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, Body)});
    EFI_PHYSICAL_ADDRESS Image = 0;
    UINTN Size = 0;
    ASSERT_EQ(BdsLoadFileFromPath(AsPath(Range), AllocateAnyPages, &Image, &Size), Case.Status) << Case.Size;
    if (Case.Status == EFI_SUCCESS) {
      EXPECT_EQ(Size, Case.Size);
      EXPECT_EQ(memcmp((void *)(UINTN)Image, (void *)(UINTN)Start, Size), 0);
      // The caller frees by rounding the size up: 4097 bytes give two pages.
      EXPECT_EQ(Bs()->FreePages(Image, EFI_SIZE_TO_PAGES(Size)), EFI_SUCCESS);
    }
  }
}

// A network card whose PXE client another user left running: the first
// LoadFile answers EFI_ALREADY_STARTED until the client is stopped.
struct PxeCard {
  EFI_LOAD_FILE_PROTOCOL LoadFile{Load};
  EFI_PXE_BASE_CODE_PROTOCOL Pxe{};
  // Static because the callbacks are plain functions that ignore the protocol pointer. The counts
  // therefore run on through both loads of the test.
  static inline bool Started = true;
  static inline int Stops = 0;
  static inline int Loads = 0;
  static EFI_STATUS EFIAPI Load(EFI_LOAD_FILE_PROTOCOL *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *Size,
                                VOID *Buffer) {
    // Counted before the refusal, so refused calls show in the total.
    Loads++;
    if (Started) {
      return EFI_ALREADY_STARTED;
    }
    static const char kFile[] = "boot file";
    // Behaves as a load-file driver does when asked for the size: it reports 10 bytes, the nine
    // letters and the terminator.
    if (Buffer == nullptr || *Size < sizeof(kFile)) {
      *Size = sizeof(kFile);
      return EFI_BUFFER_TOO_SMALL;
    }
    memcpy(Buffer, kFile, sizeof(kFile));
    *Size = sizeof(kFile);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Stop(EFI_PXE_BASE_CODE_PROTOCOL *) {
    Stops++;
    Started = false;
    return EFI_SUCCESS;
  }
};

// The card's driver, as firmware would have one bound to it.
EFI_HANDLE gCard = nullptr;
// Claims the card alone, so connecting other handles does not bind this driver to them.
EFI_STATUS EFIAPI CardSupported(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  return Controller == gCard ? EFI_SUCCESS : EFI_UNSUPPORTED;
}
// Nothing to set up: the test has already installed the card's protocols.
EFI_STATUS EFIAPI CardStart(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI CardStop(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, UINTN, EFI_HANDLE *) {
  return EFI_SUCCESS;
}

TEST_F(BdsLib, ALoadFileAlreadyStartedIsStoppedAndRetriedOnce) {
  PxeCard Card;
  // Stop is the one PXE function the loader calls; the others stay null.
  Card.Pxe.Stop = PxeCard::Stop;
  Bytes Mac = Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Bytes(33, 0));
  Bytes CardPath = Path({Pci(5, 0), Mac});
  gCard = AddDevice(CardPath, &gEfiLoadFileProtocolGuid, &Card.LoadFile);
  // gCard already names a handle, so the protocol is added to it. The PXE loader accepts a handle
  // only if it carries this protocol.
  ASSERT_EQ(Bs()->InstallProtocolInterface(&gCard, &gEfiPxeBaseCodeProtocolGuid, EFI_NATIVE_INTERFACE, &Card.Pxe),
            EFI_SUCCESS);
  EFI_DRIVER_BINDING_PROTOCOL Binding = {CardSupported, CardStart, CardStop, 0x10, Machine.ImageHandle(), nullptr};
  EFI_HANDLE BindingHandle = nullptr;
  ASSERT_EQ(
      Bs()->InstallProtocolInterface(&BindingHandle, &gEfiDriverBindingProtocolGuid, EFI_NATIVE_INTERFACE, &Binding),
      EFI_SUCCESS);
  // The handle is known only after installation. The firmware holds a pointer to Binding, so the
  // late value is seen.
  Binding.DriverBindingHandle = BindingHandle;

  EFI_PHYSICAL_ADDRESS Image = 0;
  UINTN Size = 0;
  ASSERT_EQ(BdsLoadFileFromPath(AsPath(CardPath), AllocateAnyPages, &Image, &Size), EFI_SUCCESS);
  // Works as a string compare because the terminator is part of the file.
  EXPECT_STREQ((const char *)(UINTN)Image, "boot file");
  EXPECT_EQ(PxeCard::Stops, 1);
  EXPECT_EQ(PxeCard::Loads, 3) << "one refused, then the size and the file";

  // Still refused after the stop: the retry happens once only.
  PxeCard::Started = true;
  // This Stop counts the call but leaves Started set, so the retry is refused like the first
  // attempt.
  Card.Pxe.Stop = [](EFI_PXE_BASE_CODE_PROTOCOL *) -> EFI_STATUS { return PxeCard::Stops++, EFI_SUCCESS; };
  EXPECT_EQ(BdsLoadFileFromPath(AsPath(CardPath), AllocateAnyPages, &Image, &Size), EFI_ALREADY_STARTED);
  EXPECT_EQ(PxeCard::Stops, 2);
  // Binding is a local variable and the machine outlives it, so it must be withdrawn before the
  // test returns.
  Bs()->UninstallProtocolInterface(BindingHandle, &gEfiDriverBindingProtocolGuid, &Binding);
}

// The context is passed by reference, so its totals build up from one packet to the next.
std::u16string ProgressAfter(BDS_TFTP_CONTEXT &Context, const Bytes &Packet) {
  CHAR16 Text[BDS_TFTP_PROGRESS_TEXT_LENGTH];
  BdsTftpProgressText(&Context, Packet.data(), Packet.size(), Text);
  return (const char16_t *)Text;
}

// Opcode 3 with the high byte first, then block number 1. The display does not read the block
// number, so every packet can carry the same one.
Bytes DataPacket(UINTN Payload) {
  Bytes Packet = {0, 3, 0, 1};
  Packet.resize(4 + Payload, 0xEE);
  return Packet;
}

// 1000 KiB over 40 steps is 25,600 bytes a step, or 50 packets of 512 bytes.
TEST(BdsTftp, TheSliderStepsEvery25KbOfAThousandKbFile) {
  BDS_TFTP_CONTEXT Context = {1000 * 1024, 0, 0};
  int Redraws = 0;
  std::u16string Last;
  for (UINTN Sent = 0; Sent < 1000 * 1024; Sent += 512) {
    std::u16string Text = ProgressAfter(Context, DataPacket(512));
    // Only redraws contain backspaces. The first packet prints the empty frame without any and is
    // not counted.
    if (Text.find(u'\b') != std::u16string::npos) {
      Redraws++;
      Last = Text;
    }
  }
  EXPECT_EQ(Redraws, 40);
  // At step 40 the arrow fills the last place, leaving 39 equals signs before it.
  EXPECT_EQ(Last, std::u16string(53, u'\b') + u"[" + std::u16string(39, u'=') + u">]    1000 Kb");
}

TEST(BdsTftp, WithoutASizeTheCountIsRedrawnEvery50Kb) {
  BDS_TFTP_CONTEXT Context = {0, 0, 0};
  EXPECT_EQ(ProgressAfter(Context, DataPacket(512)), u"    0 Kb");
  int Redraws = 0;
  // Stops one packet short of 200 KiB. The count passes 50, 100 and 150 KiB on the way, hence
  // three redraws; the packet after the loop brings the fourth.
  for (UINTN Sent = 512; Sent + 512 < 200 * 1024; Sent += 512) {
    Redraws += ProgressAfter(Context, DataPacket(512)).empty() ? 0 : 1;
  }
  EXPECT_EQ(Redraws, 3);
  EXPECT_EQ(ProgressAfter(Context, DataPacket(512)), std::u16string(10, u'\b') + u"    200 Kb");
}

TEST(BdsTftp, ShortAndOtherPacketsLeaveTheProgressAlone) {
  // Four packets are shorter than the four-byte header, one of them with the right opcode. The
  // last two are long enough but carry opcodes 6 and 4.
  const Bytes Packets[] = {{}, {0}, {0, 3}, {0, 3, 0}, {0, 6, 't', 's'}, {0, 4, 0, 1}};
  for (const Bytes &Packet : Packets) {
    BDS_TFTP_CONTEXT Context = {4096, 0, 0};
    EXPECT_EQ(ProgressAfter(Context, Packet), u"") << Packet.size();
    EXPECT_EQ(Context.DownloadedNbOfBytes, 0u) << Packet.size();
  }
}

struct TsizeCase {
  const char *Text;
  bool Parsed;
  UINT64 Size;
};

// Leading blanks and zeros are skipped over, and parsing ends at the first other character, so
// "0042x7" gives 42. No digits at all counts as zero, not as a failure.
TEST(BdsTftp, TsizeValuesParseWithinTheirLengthAndOverflowGivesNoSize) {
  const TsizeCase Cases[] = {
      {"1024", true, 1024},
      {" \t0042x7", true, 42},
      {"", true, 0},
      {"x", true, 0},
      {"18446744073709551615", true, 0xFFFFFFFFFFFFFFFFull},
      {"18446744073709551616", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const TsizeCase &Case : Cases) {
    // A value no case expects, to show that a failed parse leaves the output alone.
    UINT64 Size = 77;
    EXPECT_EQ(BdsTftpParseTsize(Case.Text, strlen(Case.Text), &Size), Case.Parsed) << Case.Text;
    EXPECT_EQ(Size, Case.Parsed ? Case.Size : 77) << Case.Text;
  }
  // Only Length bytes are read: no terminating zero is needed.
  const char Unterminated[3] = {'1', '2', '3'};
  UINT64 Size = 0;
  // Given a length of 2, the parser must not reach the 3, so the result is 12.
  EXPECT_TRUE(BdsTftpParseTsize(Unterminated, 2, &Size));
  EXPECT_EQ(Size, 12u);
}

// An unknown size gets the full 16 MiB at once, and a known one is used as it is up to that limit.
TEST(BdsTftp, BuffersStopAt16MiB) {
  const UINT64 Mib16 = 16 << 20;
  UINT64 Size = 0;
  EXPECT_EQ(BdsTftpFirstBufferSize(0, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, Mib16);
  EXPECT_EQ(BdsTftpFirstBufferSize(Mib16, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, Mib16);
  EXPECT_EQ(BdsTftpFirstBufferSize(Mib16 + 1, &Size), EFI_BAD_BUFFER_SIZE);
  // Growth goes to the next multiple of 16 MiB: 32 MiB less 100 rounds down to 16 MiB. From 16 MiB
  // the next would be 32, which is refused.
  EXPECT_EQ(BdsTftpNextBufferSize(Mib16 - 100, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, Mib16);
  EXPECT_EQ(BdsTftpNextBufferSize(Mib16, &Size), EFI_BAD_BUFFER_SIZE);
}

}  // namespace

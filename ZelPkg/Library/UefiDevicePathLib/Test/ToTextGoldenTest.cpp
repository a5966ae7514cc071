// Device path to text against golden texts: every node form, the
// DisplayOnly and AllowShortcuts variants, instances, the generic form for
// nodes without a keyword, short nodes, and paths that are refused.
#include <HostPkg/DevicePathTestBytes.h>

#include <HostPkg/FirmwareTestMachine.h>

#include <Guid/PcAnsi.h>
#include <Library/DevicePathLib.h>
#include <Protocol/DebugPort.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace DevicePathTest;

// Converts hand-built device nodes and paths to text and compares the result with literal strings.
// The builders at the top write fields low byte first and wrap them in node headers; the tables in
// each test pair those bytes with the text they should give. The fixture copies the bytes into a
// buffer of exact size, converts them, copies the text out and frees it. A refused conversion
// arrives as an empty optional, which stays apart from an empty text.
Bytes U16(UINT16 Value) {
  return {UINT8(Value), UINT8(Value >> 8)};
}
// The low half comes first, so U32(0x0A0341D0) gives D0 41 03 0A, the order in which the generic
// form shows it.
Bytes U32(UINT32 Value) {
  return Join({U16(UINT16(Value)), U16(UINT16(Value >> 16))});
}
Bytes U64(UINT64 Value) {
  return Join({U32(UINT32(Value)), U32(UINT32(Value >> 32))});
}
Bytes Zeros(size_t Count) {
  return Bytes(Count, 0);
}
// Adds no terminator. URIs, full-length network names and the rows for unterminated fields depend
// on that; AsciiZ is for fields that end in a zero.
Bytes Ascii(const std::string &Text) {
  return Bytes(Text.begin(), Text.end());
}
Bytes AsciiZ(const std::string &Text) {
  return Join({Ascii(Text), {0}});
}
// Each character becomes two bytes, low byte first, without a terminator; a row that wants one
// adds U16(0) itself.
Bytes Ucs2(const std::u16string &Text) {
  Bytes Result;
  for (char16_t C : Text) {
    Result.push_back(UINT8(C));
    Result.push_back(UINT8(C >> 8));
  }
  return Result;
}
// The first three fields are stored low byte first and Data4 as it stands, so kSample begins 78 56
// 34 12 BC 9A F0 DE and goes on 01 02.
Bytes GuidBytes(const EFI_GUID &Guid) {
  Bytes Result = Join({U32(Guid.Data1), U16(Guid.Data2), U16(Guid.Data3)});
  Result.insert(Result.end(), Guid.Data4, Guid.Data4 + 8);
  return Result;
}

// All sixteen bytes differ, so a swapped or misplaced byte shows in the printed text. kSampleText
// must change along with it.
constexpr EFI_GUID kSample = {0x12345678, 0x9abc, 0xdef0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};
const std::u16string kSampleText = u"12345678-9ABC-DEF0-0102-030405060708";

Bytes Acpi(UINT32 Hid, UINT32 Uid) {
  return Node(ACPI_DEVICE_PATH, ACPI_DP, Join({U32(Hid), U32(Uid)}));
}
// Strings is taken as raw bytes for the HID, UID and CID strings in that order. The caller
// supplies their zeros, which lets a row leave them out or cut them short.
Bytes AcpiEx(UINT32 Hid, UINT32 Uid, UINT32 Cid, const Bytes &Strings) {
  return Node(ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, Join({U32(Hid), U32(Uid), U32(Cid), Strings}));
}
Bytes Msg(UINT8 SubType, const Bytes &Body) {
  return Node(MESSAGING_DEVICE_PATH, SubType, Body);
}
Bytes Media(UINT8 SubType, const Bytes &Body) {
  return Node(MEDIA_DEVICE_PATH, SubType, Body);
}
// The subtype follows from the type: media and messaging have their own, and whatever else is
// passed gets the hardware one. Data comes straight after the GUID and may be empty.
Bytes Vendor(UINT8 Type, const EFI_GUID &Guid, const Bytes &Data = {}) {
  return Node(
      Type,
      Type == MEDIA_DEVICE_PATH ? MEDIA_VENDOR_DP : (Type == MESSAGING_DEVICE_PATH ? MSG_VENDOR_DP : HW_VENDOR_DP),
      Join({GuidBytes(Guid), Data}));
}
// Address and unit number are plain byte arrays here, printed in the order stored: 50 00 and so on
// to 01 reads 0x5000000000000001. The closing U16(3) is the port.
Bytes SasEx(UINT16 Topology) {
  return Msg(MSG_SASEX_DP, Join({{0x50, 0, 0, 0, 0, 0, 0, 0x01}, {0, 0, 0, 0, 0, 0, 0, 0x02}, U16(Topology), U16(3)}));
}
// In this vendor form the address and unit number are integers stored low byte first, unlike the
// arrays in SasEx. The leading 0x9 is a field that the shortcut text prints last.
Bytes Sas(UINT16 Topology) {
  return Vendor(MESSAGING_DEVICE_PATH, gEfiSasDevicePathGuid,
                Join({U32(0x9), U64(0x5000C50012345678ULL), U64(0x2), U16(Topology), U16(1)}));
}
// The local address is stored before the remote one, but the text begins with the remote one. The
// short body is 15 bytes and the long one 23 with gateway and mask. The two ports are never
// printed, so their values do not show up in an expected text.
Bytes Ipv4(UINT16 Protocol, UINT8 Static, bool Long) {
  Bytes Body = Join({{192, 168, 0, 2}, {192, 168, 0, 1}, U16(80), U16(8080), U16(Protocol), {Static}});
  if (Long) {
    Body = Join({Body, {192, 168, 0, 254}, {255, 255, 255, 0}});
  }
  return Msg(MSG_IPv4_DP, Body);
}
const Bytes kV6Remote = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
const Bytes kV6Local = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
const Bytes kV6Gateway = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff};
// The same order as Ipv4: local first in the bytes, remote first in the text. The short body has
// 39 bytes; the long one adds the prefix length 64, printed as 0x40, and the gateway, for 56.
Bytes Ipv6(UINT8 Origin, bool Long) {
  Bytes Body = Join({kV6Local, kV6Remote, U16(80), U16(8080), U16(6), {Origin}});
  if (Long) {
    Body = Join({Body, {64}, kV6Gateway});
  }
  return Msg(MSG_IPv6_DP, Body);
}
// Parity and StopBits are codes, not counts: stop code 2 prints 1.5 and 3 prints 2. Zero in a
// field means the default.
Bytes Uart(UINT64 Baud, UINT8 DataBits, UINT8 Parity, UINT8 StopBits) {
  return Msg(MSG_UART_DP, Join({U32(0), U64(Baud), {DataBits, Parity, StopBits}}));
}
Bytes UsbClass(UINT8 Class, UINT8 SubClass, UINT8 Protocol) {
  return Msg(MSG_USB_CLASS_DP, Join({U16(0x1234), U16(0x5678), {Class, SubClass, Protocol}}));
}
// The target name ends the node, though the text puts it first. The unit number and the portal
// group are both 1, so a row that swaps them would look the same.
Bytes Iscsi(UINT16 NetworkProtocol, UINT16 Options) {
  return Msg(MSG_ISCSI_DP, Join({U16(NetworkProtocol), U16(Options), U64(1), U16(1), AsciiZ("iqn.2026-01.zel:disk")}));
}
// The signature is brought to sixteen bytes: four MBR bytes get twelve zeros, an empty one becomes
// all zeros and a GUID fits exactly. Anything longer would be cut off.
Bytes Hd(UINT32 Number, const Bytes &Signature, UINT8 MbrType, UINT8 SignatureType, UINT64 Start, UINT64 Size) {
  Bytes Padded = Signature;
  Padded.resize(16, 0);
  return Media(MEDIA_HARDDRIVE_DP, Join({U32(Number), U64(Start), U64(Size), Padded, {MbrType, SignatureType}}));
}
// Start and end are each given as two 32-bit halves, low half first, so 0x1000 followed by 0x1
// prints as 0x100001000. That shows whether the upper half reaches the text.
Bytes RamDisk(const EFI_GUID &Type) {
  return Media(MEDIA_RAM_DISK_DP, Join({U32(0x1000), U32(0x1), U32(0x2000), U32(0x1), GuidBytes(Type), U16(2)}));
}
// The status 0x100 appears only in the text without DisplayOnly; the type decides the word at the
// front.
Bytes Bbs(UINT16 Type) {
  return Node(BBS_DEVICE_PATH, BBS_BBS_DP, Join({U16(Type), U16(0x100), AsciiZ("Disk")}));
}
Bytes FlowControl(UINT32 Map) {
  return Vendor(MESSAGING_DEVICE_PATH, gEfiUartDevicePathGuid, U32(Map));
}

// Keeps the low byte of each character so that a failed comparison prints readable text. Expected
// texts must therefore stay ASCII: two characters that differ only in the high byte would compare
// equal.
std::string Narrow(const std::u16string &Text) {
  return std::string(Text.begin(), Text.end());
}

class DevicePathToTextTest : public ::testing::Test {
 protected:
  // The text of a path given as bytes, from an exact-size copy so that any
  // read past the path is a sanitizer report; the result is freed through
  // the firmware, which refuses anything but pool memory.
  std::optional<std::u16string> Text(const Bytes &Path, bool DisplayOnly, bool AllowShortcuts) {
    return Take(ConvertDevicePathToText(Exact(Path), DisplayOnly, AllowShortcuts));
  }
  std::optional<std::u16string> NodeText(const Bytes &DeviceNode, bool DisplayOnly, bool AllowShortcuts) {
    return Take(ConvertDeviceNodeToText(Exact(DeviceNode), DisplayOnly, AllowShortcuts));
  }

  // Copies the text before freeing it, since the memory may not be read afterwards. Null becomes
  // an empty optional and an empty text stays a value; the silent flow-control rows need that
  // difference.
  std::optional<std::u16string> Take(CHAR16 *Result) {
    if (Result == nullptr) {
      return std::nullopt;
    }
    std::u16string Copy(Result);
    EXPECT_EQ(Machine.SystemTable()->BootServices->FreePool(Result), EFI_SUCCESS);
    return Copy;
  }

  // The buffer belongs to Copies and lives as long as the fixture, so the pointer stays good for
  // the whole test. When the vector grows it moves the owning pointers, not the buffers, so
  // earlier results stay valid as well.
  EFI_DEVICE_PATH_PROTOCOL *Exact(const Bytes &Path) {
    Copies.push_back(std::make_unique<UINT8[]>(Path.size()));
    std::memcpy(Copies.back().get(), Path.data(), Path.size());
    return (EFI_DEVICE_PATH_PROTOCOL *)Copies.back().get();
  }

  FirmwareTestMachine Machine;
  std::vector<std::unique_ptr<UINT8[]>> Copies;
};

struct TextCase {
  const char *Name;
  Bytes DeviceNode;
  std::u16string Expected;
};

// Nodes whose text reads neither switch: all four combinations agree.
TEST_F(DevicePathToTextTest, EveryNodeFormPrintsItsKeywordText) {
  // Some rows pin the byte order: Bluetooth bytes 1 to 6 print from the last to the first, and the
  // NVMe id does likewise, while FibreEx prints its bytes as stored. In the topology rows, 0x0502
  // gives bay 0x6, the high byte plus one, and 0x0371 gives bay 0 because kind 1 does not show
  // that byte. The MAC rows show that type 1 prints six bytes and type 6 all 32.
  const TextCase Cases[] = {
      {"Pci", Pci(0x1F, 0x2), u"Pci(0x1F,0x2)"},
      {"PcCard", Node(HARDWARE_DEVICE_PATH, HW_PCCARD_DP, {3}), u"PcCard(0x3)"},
      {"MemoryMapped", Node(HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, Join({U32(0xB), U64(0x80000000), U64(0x8FFFFFFF)})),
       u"MemoryMapped(0xB,0x80000000,0x8FFFFFFF)"},
      {"VenHw", Vendor(HARDWARE_DEVICE_PATH, kSample), u"VenHw(" + kSampleText + u")"},
      {"VenHwData", Vendor(HARDWARE_DEVICE_PATH, kSample, {0xAB, 0x01}), u"VenHw(" + kSampleText + u",AB01)"},
      {"VenHwTerminalGuid", Vendor(HARDWARE_DEVICE_PATH, gEfiVT100Guid),
       u"VenHw(DFA66065-B419-11D3-9A2D-0090273FC14D)"},
      {"VenMedia", Vendor(MEDIA_DEVICE_PATH, kSample, {0x00}), u"VenMedia(" + kSampleText + u",00)"},
      {"Ctrl", Controller(0x10), u"Ctrl(0x10)"},
      {"BMC", Node(HARDWARE_DEVICE_PATH, HW_BMC_DP, Join({{1}, U64(0xFED40000)})), u"BMC(0x1,0xFED40000)"},
      {"PciRoot", Acpi(0x0A0341D0, 0), u"PciRoot(0x0)"},
      {"PcieRoot", Acpi(0x0A0841D0, 1), u"PcieRoot(0x1)"},
      {"Floppy", Acpi(0x060441D0, 0), u"Floppy(0x0)"},
      {"Keyboard", Acpi(0x030141D0, 0), u"Keyboard(0x0)"},
      {"Serial", Acpi(0x050141D0, 1), u"Serial(0x1)"},
      {"ParallelPort", Acpi(0x040141D0, 0), u"ParallelPort(0x0)"},
      {"OtherPnp", Acpi(0x0A0541D0, 0), u"Acpi(PNP0A05,0x0)"},
      {"NotPnp", Acpi(0x00345678, 0x2A), u"Acpi(0x00345678,0x2A)"},
      {"AcpiExp", AcpiEx(0x0A0341D0, 0, 0x0A0841D0, Join({{0}, AsciiZ("abc"), {0}})), u"AcpiExp(PNP0A03,PNP0A08,abc)"},
      {"AcpiAdr", Node(ACPI_DEVICE_PATH, ACPI_ADR_DP, U32(0x80010100)), u"AcpiAdr(0x80010100)"},
      {"AcpiAdrMore", Node(ACPI_DEVICE_PATH, ACPI_ADR_DP, Join({U32(0x80010100), U32(1), U32(2)})),
       u"AcpiAdr(0x80010100,0x1,0x2)"},
      {"Scsi", Msg(MSG_SCSI_DP, Join({U16(1), U16(2)})), u"Scsi(0x1,0x2)"},
      {"Fibre", Msg(MSG_FIBRECHANNEL_DP, Join({U32(0), U64(0x1122334455667788ULL), U64(0x10)})),
       u"Fibre(0x1122334455667788,0x10)"},
      {"FibreEx",
       Msg(MSG_FIBRECHANNELEX_DP,
           Join({U32(0), {1, 2, 3, 4, 5, 6, 7, 8}, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}})),
       u"FibreEx(0x0102030405060708,0xA0A1A2A3A4A5A6A7)"},
      {"SasExNoTopology", SasEx(0x0000), u"SasEx(0x5000000000000001,0x0000000000000002,0x3,NoTopology,0,0,0)"},
      {"SasExBayOne", SasEx(0x0371), u"SasEx(0x5000000000000001,0x0000000000000002,0x3,SATA,External,Expanded,0)"},
      {"SasExBay", SasEx(0x0502), u"SasEx(0x5000000000000001,0x0000000000000002,0x3,SAS,Internal,Direct,0x6)"},
      {"SasExKind3", SasEx(0x0003), u"SasEx(0x5000000000000001,0x0000000000000002,0x3,0x3,0,0,0)"},
      {"SasExReserved", SasEx(0x0080), u"SasEx(0x5000000000000001,0x0000000000000002,0x3,0x80,0,0,0)"},
      {"NVMe", Msg(MSG_NVME_NAMESPACE_DP, Join({U32(1), {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}})),
       u"NVMe(0x1,88-77-66-55-44-33-22-11)"},
      {"UFS", Msg(MSG_UFS_DP, {1, 2}), u"UFS(0x1,0x2)"},
      {"SD", Msg(MSG_SD_DP, {4}), u"SD(0x4)"},
      {"eMMC", Msg(MSG_EMMC_DP, {0}), u"eMMC(0x0)"},
      {"I1394", Msg(MSG_1394_DP, Join({U32(0), U64(0xABC)})), u"I1394(0000000000000ABC)"},
      {"USB", Msg(MSG_USB_DP, {1, 0}), u"USB(0x1,0x0)"},
      {"UsbWwid", Msg(MSG_USB_WWID_DP, Join({U16(1), U16(0x1234), U16(0x5678), Ucs2(u"SN12"), U16(0)})),
       u"UsbWwid(0x1234,0x5678,0x1,\"SN12\")"},
      {"UsbWwidFull", Msg(MSG_USB_WWID_DP, Join({U16(1), U16(0x1234), U16(0x5678), Ucs2(u"SN12")})),
       u"UsbWwid(0x1234,0x5678,0x1,\"SN12\")"},
      {"Unit", Msg(MSG_DEVICE_LOGICAL_UNIT_DP, {5}), u"Unit(0x5)"},
      {"UsbAudio", UsbClass(0x01, 1, 2), u"UsbAudio(0x1234,0x5678,0x1,0x2)"},
      {"UsbCDCControl", UsbClass(0x02, 1, 2), u"UsbCDCControl(0x1234,0x5678,0x1,0x2)"},
      {"UsbHID", UsbClass(0x03, 1, 2), u"UsbHID(0x1234,0x5678,0x1,0x2)"},
      {"UsbImage", UsbClass(0x06, 1, 2), u"UsbImage(0x1234,0x5678,0x1,0x2)"},
      {"UsbPrinter", UsbClass(0x07, 1, 2), u"UsbPrinter(0x1234,0x5678,0x1,0x2)"},
      {"UsbMassStorage", UsbClass(0x08, 6, 0x50), u"UsbMassStorage(0x1234,0x5678,0x6,0x50)"},
      {"UsbHub", UsbClass(0x09, 1, 2), u"UsbHub(0x1234,0x5678,0x1,0x2)"},
      {"UsbCDCData", UsbClass(0x0A, 1, 2), u"UsbCDCData(0x1234,0x5678,0x1,0x2)"},
      {"UsbSmartCard", UsbClass(0x0B, 1, 2), u"UsbSmartCard(0x1234,0x5678,0x1,0x2)"},
      {"UsbVideo", UsbClass(0x0E, 1, 2), u"UsbVideo(0x1234,0x5678,0x1,0x2)"},
      {"UsbDiagnostic", UsbClass(0xDC, 1, 2), u"UsbDiagnostic(0x1234,0x5678,0x1,0x2)"},
      {"UsbWireless", UsbClass(0xE0, 1, 2), u"UsbWireless(0x1234,0x5678,0x1,0x2)"},
      {"UsbDeviceFirmwareUpdate", UsbClass(0xFE, 1, 2), u"UsbDeviceFirmwareUpdate(0x1234,0x5678,0x2)"},
      {"UsbIrdaBridge", UsbClass(0xFE, 2, 2), u"UsbIrdaBridge(0x1234,0x5678,0x2)"},
      {"UsbTestAndMeasurement", UsbClass(0xFE, 3, 2), u"UsbTestAndMeasurement(0x1234,0x5678,0x2)"},
      {"UsbClassFE", UsbClass(0xFE, 4, 2), u"UsbClass(0x1234,0x5678,0xFE,0x4,0x2)"},
      {"UsbClass", UsbClass(0xFF, 1, 2), u"UsbClass(0x1234,0x5678,0xFF,0x1,0x2)"},
      {"Sata", Msg(MSG_SATA_DP, Join({U16(0), U16(0xFFFF), U16(0)})), u"Sata(0x0,0xFFFF,0x0)"},
      {"I2O", Msg(MSG_I2O_DP, U32(7)), u"I2O(0x7)"},
      {"MacEthernet", Msg(MSG_MAC_ADDR_DP, Join({{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}, Zeros(26), {1}})),
       u"MAC(525400123456,0x1)"},
      {"MacLong", Msg(MSG_MAC_ADDR_DP, Join({{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}, Zeros(25), {0xEE}, {6}})),
       u"MAC(525400123456" + std::u16string(50, u'0') + u"EE,0x6)"},
      {"Infiniband", Msg(MSG_INFINIBAND_DP, Join({U32(1), GuidBytes(kSample), U64(2), U64(3), U64(4)})),
       u"Infiniband(0x1," + kSampleText + u",0x2,0x3,0x4)"},
      {"Uart", Uart(115200, 8, 1, 1), u"Uart(115200,8,N,1)"},
      {"UartDefaults", Uart(0, 0, 0, 0), u"Uart(DEFAULT,DEFAULT,D,D)"},
      {"UartEvenTwo", Uart(9600, 7, 2, 3), u"Uart(9600,7,E,2)"},
      {"UartOddHalf", Uart(9600, 7, 3, 2), u"Uart(9600,7,O,1.5)"},
      {"UartMark", Uart(9600, 7, 4, 1), u"Uart(9600,7,M,1)"},
      {"UartSpace", Uart(9600, 7, 5, 1), u"Uart(9600,7,S,1)"},
      {"UartUnknown", Uart(9600, 8, 6, 4), u"Uart(9600,8,x,x)"},
      {"VenMsgData", Vendor(MESSAGING_DEVICE_PATH, kSample, {0x01, 0xFF}), u"VenMsg(" + kSampleText + u",01FF)"},
      {"iSCSI", Iscsi(0, 0), u"iSCSI(iqn.2026-01.zel:disk,0x1,0x1,None,None,CHAP_BI,TCP)"},
      {"iSCSIDigests", Iscsi(0, 0x0002 | 0x0008 | 0x0800),
       u"iSCSI(iqn.2026-01.zel:disk,0x1,0x1,CRC32C,CRC32C,None,TCP)"},
      {"iSCSIChapUni", Iscsi(1, 0x1000), u"iSCSI(iqn.2026-01.zel:disk,0x1,0x1,None,None,CHAP_UNI,reserved)"},
      {"Vlan", Msg(MSG_VLAN_DP, U16(100)), u"Vlan(100)"},
      {"Uri", Msg(MSG_URI_DP, Ascii("http://10.0.0.1/boot.efi")), u"Uri(http://10.0.0.1/boot.efi)"},
      {"UriEmpty", Msg(MSG_URI_DP, {}), u"Uri()"},
      {"Bluetooth", Msg(MSG_BLUETOOTH_DP, {1, 2, 3, 4, 5, 6}), u"Bluetooth(060504030201)"},
      {"WiFi", Msg(MSG_WIFI_DP, Join({Ascii("ZelNet"), Zeros(26)})), u"Wi-Fi(ZelNet)"},
      {"WiFiFull", Msg(MSG_WIFI_DP, Ascii(std::string(32, 'w'))), u"Wi-Fi(" + std::u16string(32, u'w') + u")"},
      {"HdGpt", Hd(1, GuidBytes(kSample), 2, 2, 0x800, 0x100000), u"HD(1,GPT," + kSampleText + u",0x800,0x100000)"},
      {"HdMbr", Hd(2, {0x78, 0x56, 0x34, 0x12}, 1, 1, 0x3F, 0x1000), u"HD(2,MBR,0x12345678,0x3F,0x1000)"},
      {"HdNoSignature", Hd(3, {}, 1, 0, 0x1, 0x2), u"HD(3,0,0,0x1,0x2)"},
      {"Media", Media(MEDIA_PROTOCOL_DP, GuidBytes(kSample)), u"Media(" + kSampleText + u")"},
      {"FilePath", FileNode(u"\\EFI\\BOOT\\BOOTAA64.EFI"), u"\\EFI\\BOOT\\BOOTAA64.EFI"},
      {"Fv", Media(MEDIA_PIWG_FW_VOL_DP, GuidBytes(kSample)), u"Fv(" + kSampleText + u")"},
      {"FvFile", Media(MEDIA_PIWG_FW_FILE_DP, GuidBytes(kSample)), u"FvFile(" + kSampleText + u")"},
      {"Offset", Media(MEDIA_RELATIVE_OFFSET_RANGE_DP, Join({U32(0), U64(0x100), U64(0x1FF)})), u"Offset(0x100,0x1FF)"},
      {"VirtualDisk", RamDisk(gEfiVirtualDiskGuid), u"VirtualDisk(0x100001000,0x100002000,2)"},
      {"VirtualCD", RamDisk(gEfiVirtualCdGuid), u"VirtualCD(0x100001000,0x100002000,2)"},
      {"PersistentVirtualDisk", RamDisk(gEfiPersistentVirtualDiskGuid),
       u"PersistentVirtualDisk(0x100001000,0x100002000,2)"},
      {"PersistentVirtualCD", RamDisk(gEfiPersistentVirtualCdGuid), u"PersistentVirtualCD(0x100001000,0x100002000,2)"},
      {"RamDisk", RamDisk(kSample), u"RamDisk(0x100001000,0x100002000,2," + kSampleText + u")"},
  };
  for (const TextCase &Case : Cases) {
    // Counts through both switches as two bits: 0 is neither, 1 DisplayOnly, 2 AllowShortcuts and
    // 3 both.
    for (int Switches = 0; Switches < 4; Switches++) {
      bool DisplayOnly = (Switches & 1) != 0;
      bool AllowShortcuts = (Switches & 2) != 0;
      SCOPED_TRACE(std::string(Case.Name) + (DisplayOnly ? " DisplayOnly" : "") +
                   (AllowShortcuts ? " AllowShortcuts" : ""));
      std::optional<std::u16string> Got = Text(Path({Case.DeviceNode}), DisplayOnly, AllowShortcuts);
      // Must stop here on a refusal, as reading an empty optional is undefined. It ends the whole
      // test, while a wrong text in the next check lets the remaining rows run.
      ASSERT_TRUE(Got.has_value());
      EXPECT_EQ(Narrow(*Got), Narrow(Case.Expected));
    }
  }
}

// Holds one node and its text for either state of the switch it reads. An empty Without means that
// the text is not checked with the switch off; an empty WithSwitch is a real expectation of no
// text.
struct SwitchCase {
  const char *Name;
  Bytes DeviceNode;
  bool Shortcut;  // the node reads AllowShortcuts, else DisplayOnly
  std::u16string WithSwitch;
  std::u16string Without;
};

// The rows that read a switch, each with it on and off (the other switch
// on and off as well, which must not matter).
TEST_F(DevicePathToTextTest, DisplayOnlyAndAllowShortcutsVariants) {
  // The common start of the plain vendor text for the flow-control rows. Each row adds its map as
  // stored bytes, so map 6 ends in 06000000.
  const std::u16string FlowPlain = u"VenMsg(37499A9D-542F-4C89-A026-35DA142094E4,";
  // In the plain SAS row the data shows the fields as they lie in the node: 09000000 for the
  // first, and near the end 0205 for topology 0x0502. The flow-control row with map 3 expects no
  // text with shortcuts but the full vendor form without. Origin 7 in the stateful IPv6 row shows
  // that values past 2 share its word.
  const SwitchCase Cases[] = {
      {"AtaSecondaryMaster", Msg(MSG_ATAPI_DP, Join({{1, 0}, U16(3)})), false, u"Ata(0x3)",
       u"Ata(Secondary,Master,0x3)"},
      {"AtaPrimarySlave", Msg(MSG_ATAPI_DP, Join({{0, 1}, U16(0)})), false, u"Ata(0x0)", u"Ata(Primary,Slave,0x0)"},
      {"Ipv4Long", Ipv4(6, 1, true), false, u"IPv4(192.168.0.1)",
       u"IPv4(192.168.0.1,TCP,Static,192.168.0.2,192.168.0.254,255.255.255.0)"},
      {"Ipv4Short", Ipv4(17, 0, false), false, u"IPv4(192.168.0.1)", u"IPv4(192.168.0.1,UDP,DHCP,192.168.0.2)"},
      {"Ipv4OtherProtocol", Ipv4(1, 0, false), false, u"IPv4(192.168.0.1)", u"IPv4(192.168.0.1,0x1,DHCP,192.168.0.2)"},
      {"Ipv6Long", Ipv6(1, true), false, u"IPv6(2001:0DB8:0000:0000:0000:0000:0000:0001)",
       u"IPv6(2001:0DB8:0000:0000:0000:0000:0000:0001,TCP,StatelessAutoConfigure,"
       u"FE80:0000:0000:0000:0000:0000:0000:0001,0x40,FE80:0000:0000:0000:0000:0000:0000:00FF)"},
      {"Ipv6Static", Ipv6(0, false), false, u"IPv6(2001:0DB8:0000:0000:0000:0000:0000:0001)",
       u"IPv6(2001:0DB8:0000:0000:0000:0000:0000:0001,TCP,Static,FE80:0000:0000:0000:0000:0000:0000:0001)"},
      {"Ipv6Stateful", Ipv6(7, false), false, u"IPv6(2001:0DB8:0000:0000:0000:0000:0000:0001)",
       u"IPv6(2001:0DB8:0000:0000:0000:0000:0000:0001,TCP,StatefulAutoConfigure,"
       u"FE80:0000:0000:0000:0000:0000:0000:0001)"},
      {"CDROM", Media(MEDIA_CDROM_DP, Join({U32(1), U64(0x10), U64(0x20)})), false, u"CDROM(0x1)",
       u"CDROM(0x1,0x10,0x20)"},
      {"BbsHd", Bbs(BBS_TYPE_HARDDRIVE), false, u"BBS(HD,Disk)", u"BBS(HD,Disk,0x100)"},
      {"BbsFloppy", Bbs(BBS_TYPE_FLOPPY), false, u"BBS(Floppy,Disk)", u"BBS(Floppy,Disk,0x100)"},
      {"BbsCdrom", Bbs(BBS_TYPE_CDROM), false, u"BBS(CDROM,Disk)", u"BBS(CDROM,Disk,0x100)"},
      {"BbsPcmcia", Bbs(BBS_TYPE_PCMCIA), false, u"BBS(PCMCIA,Disk)", u"BBS(PCMCIA,Disk,0x100)"},
      {"BbsUsb", Bbs(BBS_TYPE_USB), false, u"BBS(USB,Disk)", u"BBS(USB,Disk,0x100)"},
      {"BbsNetwork", Bbs(BBS_TYPE_EMBEDDED_NETWORK), false, u"BBS(Network,Disk)", u"BBS(Network,Disk,0x100)"},
      {"BbsOther", Bbs(BBS_TYPE_BEV), false, u"BBS(0x80,Disk)", u"BBS(0x80,Disk,0x100)"},
      {"VenPcAnsi", Vendor(MESSAGING_DEVICE_PATH, gEfiPcAnsiGuid), true, u"VenPcAnsi()",
       u"VenMsg(E0C14753-F9BE-11D2-9A0C-0090273FC14D)"},
      {"VenVt100", Vendor(MESSAGING_DEVICE_PATH, gEfiVT100Guid), true, u"VenVt100()",
       u"VenMsg(DFA66065-B419-11D3-9A2D-0090273FC14D)"},
      {"VenVt100Plus", Vendor(MESSAGING_DEVICE_PATH, gEfiVT100PlusGuid), true, u"VenVt100Plus()",
       u"VenMsg(7BAEC70B-57E0-4C76-8E87-2F9E28088343)"},
      {"VenUtf8", Vendor(MESSAGING_DEVICE_PATH, gEfiVTUTF8Guid), true, u"VenUtf8()",
       u"VenMsg(AD15A0D6-8BEC-4ACF-A073-D01DE77E2D88)"},
      {"DebugPort", Vendor(MESSAGING_DEVICE_PATH, gEfiDebugPortProtocolGuid), true, u"DebugPort()",
       u"VenMsg(EBA4E8D2-3858-41EC-A281-2647BA9660D0)"},
      {"FlowNone", FlowControl(0), true, u"UartFlowCtrl(None)", FlowPlain + u"00000000)"},
      {"FlowHardware", FlowControl(1), true, u"UartFlowCtrl(Hardware)", FlowPlain + u"01000000)"},
      {"FlowXonXoff", FlowControl(0x6), true, u"UartFlowCtrl(XonXoff)", FlowPlain + u"06000000)"},
      {"FlowBoth", FlowControl(3), true, u"", FlowPlain + u"03000000)"},
      {"Sas", Sas(0x0502), true, u"SAS(0x5000C50012345678,0x2,0x1,SAS,Internal,Direct,0x6,0x9)",
       u"VenMsg(D487DDB4-008B-11D9-AFDC-001083FFCA4D,090000007856341200C50050020000000000000002050100)"},
      {"SasNoTopology", Sas(0x0000), true, u"SAS(0x5000C50012345678,0x2,0x1,NoTopology,0,0,0,0x9)", u""},
      {"SasReserved", Sas(0x0090), true, u"SAS(0x5000C50012345678,0x2,0x1,0x90,0,0,0,0x9)", u""},
      {"AcpiExIds", AcpiEx(0x0A0341D0, 1, 0, Join({{0}, {0}, {0}})), true, u"AcpiEx(PNP0A03,0x1,)",
       u"AcpiEx(PNP0A03,@@@0000,0x1,,,)"},
      {"AcpiExStrings", AcpiEx(0, 0, 0, Join({AsciiZ("HIDX"), AsciiZ("U1"), AsciiZ("CIDY")})), true,
       u"AcpiEx(HIDX,U1,CIDY)", u"AcpiEx(@@@0000,@@@0000,0x0,HIDX,CIDY,U1)"},
  };
  for (const SwitchCase &Case : Cases) {
    for (int Other = 0; Other < 2; Other++) {
      for (int On = 0; On < 2; On++) {
        // On drives the switch the row is about and Other the one that must not matter. For a
        // shortcut row with Other 1 and On 0 this gives DisplayOnly true and AllowShortcuts false,
        // and the text in Without is expected.
        bool DisplayOnly = Case.Shortcut ? Other != 0 : On != 0;
        bool AllowShortcuts = Case.Shortcut ? On != 0 : Other != 0;
        const std::u16string &Expected = On != 0 ? Case.WithSwitch : Case.Without;
        // The test on On keeps rows with an empty WithSwitch in play: with the switch on, an empty
        // text is compared like any other.
        if (Expected.empty() && On == 0) {
          continue;  // only the shortcut text matters for this row
        }
        SCOPED_TRACE(std::string(Case.Name) + (DisplayOnly ? " DisplayOnly" : "") +
                     (AllowShortcuts ? " AllowShortcuts" : ""));
        std::optional<std::u16string> Got = Text(Path({Case.DeviceNode}), DisplayOnly, AllowShortcuts);
        ASSERT_TRUE(Got.has_value());
        EXPECT_EQ(Narrow(*Got), Narrow(Expected));
      }
    }
  }
}

// Path is the complete byte string with its end node, so a row can also hold instance ends or the
// end node alone.
struct PathCase {
  const char *Name;
  Bytes Path;
  bool AllowShortcuts;
  std::u16string Expected;
};

TEST_F(DevicePathToTextTest, NodesJoinWithSlashAndInstancesWithComma) {
  const Bytes Root = Acpi(0x0A0341D0, 0);
  // An instance end prints as a comma and takes the place of the slash between its neighbours. At
  // the start of a path the comma still appears, with nothing before it. A path of only an end
  // node is valid and gives an empty text, not a refusal.
  const PathCase Cases[] = {
      {"EndAlone", End(), false, u""},
      {"SataDisk", Path({Root, Pci(0x1F, 0x2), Msg(MSG_SATA_DP, Join({U16(0), U16(0xFFFF), U16(0)}))}), false,
       u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)"},
      {"TwoInstances", Path({Root, Pci(0x1, 0x0), EndInstance(), Root, Pci(0x2, 0x0)}), false,
       u"PciRoot(0x0)/Pci(0x1,0x0),PciRoot(0x0)/Pci(0x2,0x0)"},
      {"ThreeInstances", Path({Pci(1, 0), EndInstance(), Pci(2, 0), EndInstance(), Pci(3, 0)}), false,
       u"Pci(0x1,0x0),Pci(0x2,0x0),Pci(0x3,0x0)"},
      {"LeadingInstanceEnd", Path({EndInstance(), Pci(1, 0)}), false, u",Pci(0x1,0x0)"},
      {"SerialConsole",
       Path({Acpi(0x050141D0, 0), Uart(115200, 8, 1, 1), Vendor(MESSAGING_DEVICE_PATH, gEfiVT100Guid)}), true,
       u"Serial(0x0)/Uart(115200,8,N,1)/VenVt100()"},
      // A flow-control node of map 3 writes nothing; only the "/" before it
      // shows.
      {"SilentFlowControl", Path({Acpi(0x050141D0, 0), Uart(115200, 8, 1, 1), FlowControl(3)}), true,
       u"Serial(0x0)/Uart(115200,8,N,1)/"},
      {"FileOnVolume",
       Path({Root, Pci(0x1F, 0x2), Hd(1, {0x78, 0x56, 0x34, 0x12}, 1, 1, 0x800, 0x1000), FileNode(u"\\a.efi")}), false,
       u"PciRoot(0x0)/Pci(0x1F,0x2)/HD(1,MBR,0x12345678,0x800,0x1000)/\\a.efi"},
  };
  for (const PathCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // DisplayOnly is off for all rows; only AllowShortcuts varies, as the terminal and
    // flow-control nodes need it for their short texts.
    std::optional<std::u16string> Got = Text(Case.Path, false, Case.AllowShortcuts);
    ASSERT_TRUE(Got.has_value());
    EXPECT_EQ(Narrow(*Got), Narrow(Case.Expected));
  }
}

// Nodes without a keyword, and nodes too short for their kind's fields:
// the generic form, which shows every byte the node has.
TEST_F(DevicePathToTextTest, UnknownAndShortNodesTakeTheGenericForm) {
  // Type and subtype print in decimal, so 0x1E shows as 30, and the data as hex in stored order.
  // The short IPv4 row has 14 bytes, one less than the 15 of the short form that still gets its
  // keyword. An end type with subtype 5 is printed as a node and does not end the path.
  const TextCase Cases[] = {
      {"UnknownType", Node(9, 1, {0xAB}), u"Path(9,1,AB)"},
      {"HardwareNoData", Header(HARDWARE_DEVICE_PATH, 7, 4), u"HardwarePath(7)"},
      {"Acpi", Node(ACPI_DEVICE_PATH, 9, {0x01, 0x02}), u"AcpiPath(9,0102)"},
      {"Messaging", Node(MESSAGING_DEVICE_PATH, 0x1E, {}), u"Msg(30)"},
      {"Media", Node(MEDIA_DEVICE_PATH, 0x0A, {0xFF}), u"MediaPath(10,FF)"},
      {"Bbs", Node(BBS_DEVICE_PATH, 2, {}), u"BbsPath(2)"},
      {"OtherEnd", Header(END_DEVICE_PATH_TYPE, 5, 4), u"Path(127,5)"},
      {"ShortPci", Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {0x02}), u"HardwarePath(1,02)"},
      {"ShortVendor", Node(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, {1, 2, 3}), u"Msg(10,010203)"},
      {"ShortAcpi", Node(ACPI_DEVICE_PATH, ACPI_DP, U32(0x0A0341D0)), u"AcpiPath(1,D041030A)"},
      {"ShortAcpiAdr", Node(ACPI_DEVICE_PATH, ACPI_ADR_DP, {}), u"AcpiPath(3)"},
      {"ShortIpv4", Node(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, Zeros(14)), u"Msg(12," + std::u16string(28, u'0') + u")"},
      {"ShortHd", Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, U32(1)), u"MediaPath(1,01000000)"},
      {"ShortUsbWwid", Node(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, U16(1)), u"Msg(16,0100)"},
      {"ShortBbs", Node(BBS_DEVICE_PATH, BBS_BBS_DP, U16(1)), u"BbsPath(1,0100)"},
  };
  for (const TextCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::optional<std::u16string> Got = Text(Path({Case.DeviceNode}), false, false);
    ASSERT_TRUE(Got.has_value());
    EXPECT_EQ(Narrow(*Got), Narrow(Case.Expected));
  }
}

// Fields without their terminator end at the end of their node: nothing
// after the node is read into the text.
TEST_F(DevicePathToTextTest, UnterminatedFieldsEndWithTheirNode) {
  // An odd last byte is half a character and is dropped: the 0x41 after abc leaves no trace. For
  // the extended ACPI node, AB without a zero is the HID string and the other two count as empty;
  // with no string bytes at all, the three are empty and the expanded form is used.
  const TextCase Cases[] = {
      {"FileName", Media(MEDIA_FILEPATH_DP, Ucs2(u"abc")), u"abc"},
      {"FileNameOddLength", Media(MEDIA_FILEPATH_DP, Join({Ucs2(u"abc"), {0x41}})), u"abc"},
      {"UsbSerialOddLength", Msg(MSG_USB_WWID_DP, Join({U16(1), U16(2), U16(3), Ucs2(u"SN1"), {0x41}})),
       u"UsbWwid(0x2,0x3,0x1,\"SN1\")"},
      {"AcpiExStrings", AcpiEx(0, 0, 0, Ascii("AB")), u"AcpiEx(@@@0000,@@@0000,0x0,AB,,)"},
      {"AcpiExNoStrings", AcpiEx(0x0A0341D0, 0, 0, {}), u"AcpiExp(PNP0A03,@@@0000,)"},
      {"IscsiName", Msg(MSG_ISCSI_DP, Join({U16(0), U16(0), U64(1), U16(1), Ascii("iqn")})),
       u"iSCSI(iqn,0x1,0x1,None,None,CHAP_BI,TCP)"},
      {"BbsDescription", Node(BBS_DEVICE_PATH, BBS_BBS_DP, Join({U16(5), U16(0), Ascii("Stick")})),
       u"BBS(USB,Stick,0x0)"},
  };
  for (const TextCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The node sits right before the end node, whose bytes are not text.
    std::optional<std::u16string> Got = Text(Path({Case.DeviceNode}), false, false);
    ASSERT_TRUE(Got.has_value());
    EXPECT_EQ(Narrow(*Got), Narrow(Case.Expected));
  }
}

// Every row breaks a length or lacks an end node, and the whole conversion must then give null,
// not the text of the nodes that came before the bad one.
TEST_F(DevicePathToTextTest, MalformedPathsAreRefused) {
  // A header takes four bytes, so a length of 3 cannot be a node. The long end node states 5 bytes
  // where an end node has exactly 4; its extra byte is present, so only the stated length is
  // wrong.
  const struct {
    const char *Name;
    Bytes Path;
  } Cases[] = {
      // A zero length would make the walk stand still; a cut path runs into
      // the zeroes of the buffer it was cut from.
      {"ZeroLengthNode", Join({Pci(1, 0), Header(HARDWARE_DEVICE_PATH, HW_PCI_DP, 0), {0, 0}, End()})},
      {"CutPath", Join({Pci(1, 0), Zeros(8)})},
      {"NodeShorterThanHeader", Join({Header(HARDWARE_DEVICE_PATH, HW_PCI_DP, 3), {0}, End()})},
      {"LongEndNode", Join({Pci(1, 0), Header(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 5), {0}})},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_FALSE(Text(Case.Path, false, false).has_value());
  }
  // Called directly because Exact always makes a buffer and could not pass a null pointer.
  EXPECT_EQ(ConvertDevicePathToText(nullptr, FALSE, FALSE), nullptr);
}

// The node stands alone in its buffer with no end node after it, so a converter that went on to a
// next header would read past the allocation.
TEST_F(DevicePathToTextTest, OneNodeConverts) {
  // An instance end given as a single node prints the comma it stands for in a path. Flow-control
  // map 3 must give an empty text and not null.
  const TextCase Cases[] = {
      {"Pci", Pci(0x1F, 0x2), u"Pci(0x1F,0x2)"},
      {"EndInstance", EndInstance(), u","},
      {"Generic", Node(9, 1, {0xAB}), u"Path(9,1,AB)"},
      {"SilentFlowControl", FlowControl(3), u""},
  };
  for (const TextCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Shortcuts are on because the flow-control row is silent only in that form; without them it
    // would print the plain vendor text.
    std::optional<std::u16string> Got = NodeText(Case.DeviceNode, false, true);
    ASSERT_TRUE(Got.has_value());
    EXPECT_EQ(Narrow(*Got), Narrow(Case.Expected));
  }
  EXPECT_EQ(ConvertDeviceNodeToText(nullptr, FALSE, FALSE), nullptr);
  // A length below the header size is refused for a single node just as it is inside a path.
  EXPECT_FALSE(NodeText(Header(HARDWARE_DEVICE_PATH, HW_PCI_DP, 3), false, false).has_value());
}

// The caller's path is only read, even where the text ends a field in the
// converter's copy.
TEST_F(DevicePathToTextTest, InputIsLeftUnchanged) {
  // Neither string has a terminator, so the converter has to end them itself. A zero written in
  // place would land on the header of the next node, which the comparison at the end would catch.
  Bytes Input =
      Path({Media(MEDIA_FILEPATH_DP, Ucs2(u"abc")), Msg(MSG_USB_WWID_DP, Join({U16(1), U16(2), U16(3), Ucs2(u"SN")}))});
  // The pointer is kept and the converter called directly, because Text would hide the buffer that
  // has to be compared afterwards.
  EFI_DEVICE_PATH_PROTOCOL *Copy = Exact(Input);
  CHAR16 *Result = ConvertDevicePathToText(Copy, FALSE, FALSE);
  // Narrow builds a string from this pointer, so a null result has to stop the test first.
  ASSERT_NE(Result, nullptr);
  EXPECT_EQ(Narrow(Result), "abc/UsbWwid(0x2,0x3,0x1,\"SN\")");
  EXPECT_EQ(Machine.SystemTable()->BootServices->FreePool(Result), EFI_SUCCESS);
  // Compares the full buffer, headers and end node included, so a changed length or type byte
  // fails as well as a changed string.
  EXPECT_EQ(std::memcmp(Copy, Input.data(), Input.size()), 0);
}

}  // namespace

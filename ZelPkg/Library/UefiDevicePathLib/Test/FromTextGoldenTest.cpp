// Device path from text: the node every keyword makes, byte for byte, and
// how node texts form paths and instances.
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <HostPkg/DevicePathTestBytes.h>

extern "C++" {
#include <Library/DevicePathLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
}

namespace {

using DevicePathTest::Bytes;
using DevicePathTest::OfPath;

// "01 02 ab" to bytes; blanks are for the reader.
Bytes Hex(const std::string &Text) {
  // Reads two characters at a time, so both digits of a byte must touch: "0600" gives 06 00, while
  // "6 0" would also give 06 00 from two single digits. std::stoul throws on a pair that does not
  // start with a hex digit, so a typing mistake in a table stops the test instead of comparing
  // wrong bytes.
  Bytes Result;
  for (size_t Index = 0; Index < Text.size();) {
    if (Text[Index] == ' ') {
      Index++;
      continue;
    }
    Result.push_back((UINT8)std::stoul(Text.substr(Index, 2), nullptr, 16));
    Index += 2;
  }
  return Result;
}

// Count is in bytes, not digits: Zeros(2) is "0000". Rows use it for the unfilled tail of
// fixed-size fields.
std::string Zeros(size_t Count) {
  std::string Result;
  for (size_t Index = 0; Index < Count; Index++) {
    Result += "00";
  }
  return Result;
}

// The size comes from the node's own header: bytes 2 and 3 hold the Length, low byte first, and it
// counts the 4 header bytes too. 0C 00 gives 12 bytes. The node must therefore be non-null and
// have its Length set, and a wrong Length shows up as a wrong byte count in the comparison.
Bytes NodeBytes(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  const UINT8 *Start = (const UINT8 *)Node;
  return Bytes(Start, Start + (Start[2] | (Start[3] << 8)));
}

// Cuts each UTF-16 unit to one char so that a row's text can be streamed into a failure message.
// This keeps the text readable only while the rows stay ASCII.
std::string Narrow(const std::u16string &Text) {
  return std::string(Text.begin(), Text.end());
}

// Tests call Node and Path instead of the library where they can, because these copy the bytes out
// and free the pool memory. A NULL result becomes an empty vector, which cannot be mistaken for a
// node, since even the shortest one has a 4-byte header.
class DevicePathFromText : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so the constructors run against that
  // test's own machine, before its body makes the first conversion.
  void SetUp() override { RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable()); }

  // The node of one node text, or an empty result when there is none.
  Bytes Node(const std::u16string &Text) {
    EFI_DEVICE_PATH_PROTOCOL *Node = ConvertTextToDeviceNode(Text.c_str());
    if (Node == nullptr) {
      return {};
    }
    // The bytes are copied before FreePool, since Node points into the memory being freed. The
    // caller of the conversion owns the node, so leaving out the free would leak one allocation
    // per row.
    Bytes Result = NodeBytes(Node);
    FreePool(Node);
    return Result;
  }

  // The whole path of a text, or an empty result for NULL.
  Bytes Path(const CHAR16 *Text) {
    EFI_DEVICE_PATH_PROTOCOL *Path = ConvertTextToDevicePath(Text);
    if (Path == nullptr) {
      return {};
    }
    // The bytes include the closing end node, which is why the path rows below finish with 7F FF
    // 0400.
    Bytes Result = OfPath(Path);
    FreePool(Path);
    return Result;
  }

  // Declared as a member so that it outlives the test body, and with it each conversion and each
  // FreePool made there.
  Host::TestMachine Machine;
};

// The GUID used by the tables, as text and as its bytes.
const std::u16string kGuid = u"12345678-9ABC-DEF0-1122-334455667788";
// The first three fields are stored low byte first and the last eight bytes in the order of the
// text: 12345678 becomes 78 56 34 12, while 1122 stays 11 22. The blank at the end only separates
// it from what a row appends, as Hex skips it.
const std::string kGuidBytes = "78563412 BC9A F0DE 1122 334455667788 ";

// Node is written as type, subtype, two Length bytes with the low one first, then the payload. The
// payload need not follow the order of the text: Pci(0x1F,0x2) stores 02 before 1F, and IPv4
// stores the address given as its fourth parameter before the one given first. A new row needs its
// Length counted by hand, header included.
struct GoldenRow {
  std::u16string Text;
  std::string Node;
};

// One row per keyword, in table order, then further forms of some.
const std::vector<GoldenRow> kGolden = {
    {u"Path(9,1,AB)", "09 01 0500 AB"},
    {u"HardwarePath(5,ABC)", "01 05 0500 AB"},
    {u"Pci(0x1F,0x2)", "01 01 0600 02 1F"},
    {u"PcCard(0x3)", "01 02 0500 03"},
    {u"MemoryMapped(0xB,0x1000,0x1FFF)", "01 03 1800 0B000000 0010000000000000 FF1F000000000000"},
    {u"VenHw(" + kGuid + u",ABC)", "01 04 1600 " + kGuidBytes + "AB C0"},
    {u"Ctrl(0x10)", "01 05 0800 10000000"},
    {u"BMC(0x1,1000)", "01 06 0D00 01 0010000000000000"},
    {u"AcpiPath(4,0102)", "02 04 0600 01 02"},
    {u"Acpi(PNP0A05,0x7)", "02 01 0C00 D041050A 07000000"},
    {u"PciRoot(0x1)", "02 01 0C00 D041030A 01000000"},
    {u"PcieRoot(2)", "02 01 0C00 D041080A 02000000"},
    {u"Floppy(0x0)", "02 01 0C00 D0410406 00000000"},
    {u"Keyboard(0x0)", "02 01 0C00 D0410103 00000000"},
    {u"Serial(0x1)", "02 01 0C00 D0410105 01000000"},
    {u"ParallelPort(0x0)", "02 01 0C00 D0410104 00000000"},
    {u"AcpiEx(PNP0A03,PNP0A08,0x5,AB,CD,EF)", "02 02 1900 D041030A 05000000 D041080A 414200 454600 434400"},
    {u"AcpiExp(PNP0A03,PNP0A08,U1)", "02 02 1500 D041030A 00000000 D041080A 00 553100 00"},
    {u"AcpiAdr(0x80010100,0x2)", "02 03 0C00 00010180 02000000"},
    {u"Msg(7,AABB)", "03 07 0600 AA BB"},
    {u"Ata(Secondary,Slave,0x3)", "03 01 0800 01 01 0300"},
    {u"Scsi(0x1,0x2)", "03 02 0800 0100 0200"},
    {u"Fibre(0x1122334455667788,0x1)", "03 03 1800 00000000 8877665544332211 0100000000000000"},
    {u"FibreEx(0x1122334455667788,0x1)", "03 15 1800 00000000 1122334455667788 0000000000000001"},
    {u"I1394(0001020304050607)", "03 04 1000 00000000 0706050403020100"},
    {u"USB(0x2,0x1)", "03 05 0600 02 01"},
    {u"I2O(0x7)", "03 06 0800 07000000"},
    {u"Infiniband(0x1," + kGuid + u",0x2,0x3,0x4)",
     "03 09 3000 01000000 " + kGuidBytes + "0200000000000000 0300000000000000 0400000000000000"},
    {u"VenMsg(" + kGuid + u")", "03 0A 1400 " + kGuidBytes},
    {u"VenPcAnsi()", "03 0A 1400 5347C1E0 BEF9 D211 9A0C 0090273FC14D"},
    {u"VenVt100()", "03 0A 1400 6560A6DF 19B4 D311 9A2D 0090273FC14D"},
    {u"VenVt100Plus()", "03 0A 1400 0BC7AE7B E057 764C 8E87 2F9E28088343"},
    {u"VenUtf8()", "03 0A 1400 D6A015AD EC8B CF4A A073 D01DE77E2D88"},
    {u"UartFlowCtrl(XonXoff)", "03 0A 1800 9D9A4937 2F54 894C A026 35DA142094E4 02000000"},
    {u"SAS(0x1122,0x5,0x3,SATA,External,Expanded,0x4,0x9)",
     "03 0A 2C00 B4DD87D4 8B00 D911 AFDC 001083FFCA4D 09000000 2211000000000000 0500000000000000 7203 0300"},
    {u"SasEx(0x0102030405060708,0x1,0x2,NoTopology,0,0,0)", "03 16 1800 0102030405060708 0000000000000001 0000 0200"},
    {u"NVMe(0x1,01-02-03-04-05-06-07-08)", "03 17 1000 01000000 0807060504030201"},
    {u"UFS(0x1,0x2)", "03 19 0600 01 02"},
    {u"SD(0x3)", "03 1A 0500 03"},
    {u"eMMC(0x4)", "03 1D 0500 04"},
    {u"DebugPort()", "03 0A 1400 D2E8A4EB 5838 EC41 A281 2647BA9660D0"},
    {u"MAC(525400123456,0x1)", "03 0B 2500 525400123456" + Zeros(26) + " 01"},
    {u"IPv4(192.168.0.2,TCP,DHCP,192.168.0.1)", "03 0C 1B00 C0A80001 C0A80002 0000 0000 0600 00 00000000 00000000"},
    {u"IPv6(fe80::1,UDP,StatelessAutoConfigure,2001:db8::5,0x40,fe80::ff)",
     "03 0D 3C00 20010DB8000000000000000000000005 FE800000000000000000000000000001 0000 0000 1100 01 40 "
     "FE8000000000000000000000000000FF"},
    {u"Uart(DEFAULT,DEFAULT,N,1)", "03 0E 1300 00000000 00C2010000000000 08 01 01"},
    {u"UsbClass(0x1234,0x5678,0xFF,0x1,0x2)", "03 0F 0B00 3412 7856 FF 01 02"},
    {u"UsbAudio(0x1,0x2,0x3,0x4)", "03 0F 0B00 0100 0200 01 03 04"},
    {u"UsbCDCControl(0x1,0x2,0x3,0x4)", "03 0F 0B00 0100 0200 02 03 04"},
    {u"UsbHID(0x1,0x2,0x3,0x4)", "03 0F 0B00 0100 0200 03 03 04"},
    {u"UsbImage(0x1,0x2,0x3,0x4)", "03 0F 0B00 0100 0200 06 03 04"},
    {u"UsbPrinter(0x1,0x2,0x3,0x4)", "03 0F 0B00 0100 0200 07 03 04"},
    {u"UsbMassStorage(0x1,0x2,0x3,0x4)", "03 0F 0B00 0100 0200 08 03 04"},
    {u"UsbHub(0x1,0x2,0x3,0x4)", "03 0F 0B00 0100 0200 09 03 04"},
    {u"UsbCDCData(0x1,0x2,0x3,0x4)", "03 0F 0B00 0100 0200 0A 03 04"},
    {u"UsbSmartCard(0x1,0x2,0x3,0x4)", "03 0F 0B00 0100 0200 0B 03 04"},
    {u"UsbVideo(0x1,0x2,0x3,0x4)", "03 0F 0B00 0100 0200 0E 03 04"},
    {u"UsbDiagnostic(0x1,0x2,0x3,0x4)", "03 0F 0B00 0100 0200 DC 03 04"},
    {u"UsbWireless(0x1,0x2,0x3,0x4)", "03 0F 0B00 0100 0200 E0 03 04"},
    {u"UsbDeviceFirmwareUpdate(0x1,0x2,0x3)", "03 0F 0B00 0100 0200 FE 01 03"},
    {u"UsbIrdaBridge(0x1,0x2,0x3)", "03 0F 0B00 0100 0200 FE 02 03"},
    {u"UsbTestAndMeasurement(0x1,0x2,0x3)", "03 0F 0B00 0100 0200 FE 03 03"},
    {u"UsbWwid(0x1,0x2,0x3,\"AB\")", "03 10 0E00 0300 0100 0200 4100 4200"},
    {u"Unit(0x5)", "03 11 0500 05"},
    {u"iSCSI(iqn.x,0x1,0x2,CRC32C,None,CHAP_UNI,TCP)", "03 13 1800 0000 0210 0200000000000000 0100 69716E2E7800"},
    {u"Vlan(100)", "03 14 0600 6400"},
    {u"Uri(http://a)", "03 18 0C00 687474703A2F2F61"},
    {u"Bluetooth(112233445566)", "03 1B 0A00 665544332211"},
    {u"Wi-Fi(MyNet)", "03 1C 2400 4D794E6574" + Zeros(27)},
    {u"MediaPath(10,FF)", "04 0A 0500 FF"},
    {u"HD(1,GPT," + kGuid + u",0x800,0x100000)",
     "04 01 2A00 01000000 0008000000000000 0000100000000000 " + kGuidBytes + "02 02"},
    {u"CDROM(0x1,0x2,0x3)", "04 02 1800 01000000 0200000000000000 0300000000000000"},
    {u"VenMedia(" + kGuid + u",01)", "04 03 1500 " + kGuidBytes + "01"},
    {u"Media(" + kGuid + u")", "04 05 1400 " + kGuidBytes},
    {u"Fv(" + kGuid + u")", "04 07 1400 " + kGuidBytes},
    {u"FvFile(" + kGuid + u")", "04 06 1400 " + kGuidBytes},
    {u"Offset(0x10,0x20)", "04 08 1800 00000000 1000000000000000 2000000000000000"},
    {u"RamDisk(0x1000,0x1FFF,1," + kGuid + u")", "04 09 2600 0010000000000000 FF1F000000000000 " + kGuidBytes + "0100"},
    {u"VirtualDisk(0x1000,0x1FFF,0)",
     "04 09 2600 0010000000000000 FF1F000000000000 5A53AB77 FC45 4B62 5560 F7B281D1F96E 0000"},
    {u"VirtualCD(0x1000,0x1FFF,0)",
     "04 09 2600 0010000000000000 FF1F000000000000 30BD5A3D 7541 CE87 6D64 D2ADE523C4BB 0000"},
    {u"PersistentVirtualDisk(0x1000,0x1FFF,0)",
     "04 09 2600 0010000000000000 FF1F000000000000 C902EA5C 074D D369 269F 4496FBE096F9 0000"},
    {u"PersistentVirtualCD(0x1000,0x1FFF,0)",
     "04 09 2600 0010000000000000 FF1F000000000000 88810108 CD42 48BB 100F 5387D53DED3D 0000"},
    {u"BbsPath(2,AB)", "05 02 0500 AB"},
    {u"BBS(CDROM,Boot,0x1)", "05 01 0D00 0300 0100 426F6F7400"},
    {u"Sata(0x0,0xFFFF,0x0)", "03 12 0A00 0000 FFFF 0000"},

    // Further forms of the same keywords.
    {u"Acpi(PNP0A03,0)", "02 01 0C00 D041030A 00000000"},
    {u"Acpi(0x12345678,0x1)", "02 01 0C00 78563412 01000000"},
    {u"AcpiAdr(0x1,0x2,0x3)", "02 03 1000 01000000 02000000 03000000"},
    {u"Ata(Primary,Master,0x0)", "03 01 0800 00 00 0000"},
    {u"Ata(2,3,0x1)", "03 01 0800 02 03 0100"},
    {u"UartFlowCtrl(Hardware)", "03 0A 1800 9D9A4937 2F54 894C A026 35DA142094E4 01000000"},
    {u"UartFlowCtrl(None)", "03 0A 1800 9D9A4937 2F54 894C A026 35DA142094E4 00000000"},
    {u"IPv4(10.0.0.2,UDP,Static,10.0.0.1,10.0.0.254,255.255.255.0)",
     "03 0C 1B00 0A000001 0A000002 0000 0000 1100 01 0A0000FE FFFFFF00"},
    {u"IPv4(1.2.3.4,TCP,DHCP,5.6.7.8,9.9.9.9)", "03 0C 1B00 05060708 01020304 0000 0000 0600 00 00000000 00000000"},
    {u"IPv4(1.2.3.4,0x21,Static,5.6.7.8)", "03 0C 1B00 05060708 01020304 0000 0000 2100 01 00000000 00000000"},
    {u"IPv6(::1,TCP,Static,::)",
     "03 0D 3C00 " + Zeros(16) + " 00000000000000000000000000000001 0000 0000 0600 00 00 " + Zeros(16)},
    {u"IPv6(1:2:3:4:5:6:7:8,6,StatefulAutoConfigure,1::)",
     "03 0D 3C00 00010000000000000000000000000000 00010002000300040005000600070008 0000 0000 0600 02 00 " + Zeros(16)},
    {u"Uart(9600,7,E,1.5)", "03 0E 1300 00000000 8025000000000000 07 02 02"},
    {u"Uart(115200,8,O,2)", "03 0E 1300 00000000 00C2010000000000 08 03 03"},
    {u"Uart(0,0,D,D)", "03 0E 1300 00000000 0000000000000000 00 00 00"},
    {u"Uart(1,5,M,0x9)", "03 0E 1300 00000000 0100000000000000 05 04 09"},
    {u"Uart(1,5,S,1)", "03 0E 1300 00000000 0100000000000000 05 05 01"},
    {u"Uart(1,5,0x7,1)", "03 0E 1300 00000000 0100000000000000 05 07 01"},
    {u"UsbWwid(0x1,0x2,0x3,AB)", "03 10 0E00 0300 0100 0200 4100 4200"},
    {u"UsbWwid(0x1,0x2,0x3,\")", "03 10 0C00 0300 0100 0200 2200"},
    {u"iSCSI(t,0x0,0x0,None,CRC32C,None,TCP)", "03 13 1400 0000 0808 0000000000000000 0000 7400"},
    {u"iSCSI(t,0x0,0x0,None,None,CHAP_BI,UDP)", "03 13 1400 0100 0000 0000000000000000 0000 7400"},
    {u"Bluetooth(12345)", "03 1B 0A00 000000 05 34 12"},
    {u"Wi-Fi(ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789)",
     "03 1C 2400 4142434445464748494A4B4C4D4E4F505152535455565758595A303132333435"},
    {u"HD(2,MBR,0xAABBCCDD,0x3F,0x1000)",
     "04 01 2A00 02000000 3F00000000000000 0010000000000000 DDCCBBAA" + Zeros(12) + " 01 01"},
    {u"HD(3,0,0,0x1,0x2)", "04 01 2A00 03000000 0100000000000000 0200000000000000" + Zeros(16) + " 00 00"},
    {u"BBS(0x80,,0x0)", "05 01 0900 8000 0000 00"},
    {u"BBS(Network,N,0x2)", "05 01 0A00 0600 0200 4E00"},

};

// Some pairs of rows differ just in byte order and must not be made alike: Fibre stores
// 0x1122334455667788 starting with 88, FibreEx starting with 11, and SAS and SasEx differ in the
// same way.
TEST_F(DevicePathFromText, EveryKeywordMakesItsNode) {
  for (const GoldenRow &Row : kGolden) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each
    // failing row, named by its text.
    EXPECT_EQ(Node(Row.Text), Hex(Row.Node)) << Narrow(Row.Text);
  }
}

TEST_F(DevicePathFromText, TextWithoutAKeywordIsAFilePath) {
  // Keywords match case-sensitively and only right before "(".
  for (const std::u16string Text :
       {u"\\EFI\\BOOT\\BOOTAA64.EFI", u"pci(0,1)", u"Pci (0,1)", u"PciX(0)", u"Pci", u"a.efi", u"Pci(0", u"Wi-Fi)"}) {
    // The whole text, brackets included, has to come back as the file name. "Pci(0" shows that the
    // closing bracket is needed as well, and "Wi-Fi)" that a closing one alone is not enough.
    EXPECT_EQ(Node(Text), DevicePathTest::FileNode(Text)) << Narrow(Text);
  }
}

// Every keyword of the golden rows is a keyword on its own too: with an
// empty parameter list it never falls back to a file-path node.
TEST_F(DevicePathFromText, EveryKeywordWithEmptyParametersMakesANode) {
  // Several rows share a keyword, as the IPv4 and Uart ones do; the set tries each keyword once.
  std::set<std::u16string> Keywords;
  for (const GoldenRow &Row : kGolden) {
    // Keeps the text up to and including the bracket: in "Pci(0x1F,0x2)" the bracket is at index
    // 3, so 4 characters remain, "Pci(". A golden row must contain a bracket, because otherwise
    // npos + 1 wraps to 0 and an empty keyword goes into the set.
    Keywords.insert(Row.Text.substr(0, Row.Text.find(u'(') + 1));
  }
  for (const std::u16string &Keyword : Keywords) {
    Bytes Made = Node(Keyword + u")");
    // This has to be an ASSERT, as the next line reads Made[0] and Made[1], which do not exist
    // when the conversion gave NULL.
    ASSERT_GE(Made.size(), 4u) << Narrow(Keyword);
    // Both bytes must be compared. Keywords such as HD, CDROM and Fv make nodes of the media type
    // too, and only the subtype tells those from a file path.
    EXPECT_FALSE(Made[0] == MEDIA_DEVICE_PATH && Made[1] == MEDIA_FILEPATH_DP) << Narrow(Keyword);
  }
}

// Shared by the number and the malformed-field tests, with Node in the same hex form as in the
// golden rows.
struct NumberRow {
  std::u16string Text;
  std::string Node;
};

// Reading stops at the first character that is no digit of the base: "1F" without a prefix is 1,
// and "zz" or a missing parameter is 0. A value too large for its field keeps its low bits and is
// not refused: 0x1FF in a one-byte field gives FF, 4294967296 in a four-byte field gives 0, and
// 0x12345 in Vlan gives 0x2345, stored as 45 23.
TEST_F(DevicePathFromText, NumbersAreDecimalUnlessAnXFollowsTheZeros) {
  const std::vector<NumberRow> kRows = {
      {u"Pci(0x1F,0)", "01 01 0600 00 1F"},
      {u"Pci(31,0)", "01 01 0600 00 1F"},
      {u"Pci(1F,0)", "01 01 0600 00 01"},
      {u"Pci( 0x1F,0)", "01 01 0600 00 1F"},
      {u"Pci(000X1f,0)", "01 01 0600 00 1F"},
      {u"Pci(0x1FF,0)", "01 01 0600 00 FF"},
      {u"Pci(zz,0)", "01 01 0600 00 00"},
      {u"Pci()", "01 01 0600 00 00"},
      {u"Ctrl(4294967296)", "01 05 0800 00000000"},
      {u"Vlan(0x12345)", "03 14 0600 4523"},
      {u"MemoryMapped(1,18446744073709551615,0xFFFFFFFFFFFFFFFF)",
       "01 03 1800 01000000 FFFFFFFFFFFFFFFF FFFFFFFFFFFFFFFF"},
  };
  for (const NumberRow &Row : kRows) {
    EXPECT_EQ(Node(Row.Text), Hex(Row.Node)) << Narrow(Row.Text);
  }
}

TEST_F(DevicePathFromText, MalformedFieldsStayPartlyFilled) {
  // Bad input still gives a node here, never NULL, and what was read before the fault is kept. The
  // size does not shrink with it: VenHw with "12G4" still has room for two data bytes, 20 + 2 = 22
  // or 0x16, with the second left at zero. An odd digit count is treated differently by keyword:
  // VenHw rounds up, so ABC gives AB C0, while HardwarePath rounds down, so ABCDE gives AB CD and
  // the E is lost.
  const std::vector<NumberRow> kRows = {
      // A GUID is read field by field up to the first field out of form.
      {u"Media(1234)", "04 05 1400 34120000" + Zeros(12)},
      {u"Media(12345678-9ABC)", "04 05 1400 78563412 BC9A" + Zeros(10)},
      {u"Media(12345678-9ABC-DEF0-11zz-334455667788)", "04 05 1400 78563412 BC9A F0DE 11" + Zeros(7)},
      {u"Media(12345678-9ABC-DEF0-1122-3344)", "04 05 1400 78563412 BC9A F0DE 1122 3344" + Zeros(4)},
      // Vendor data: an odd digit fills the high nibble, a bad one ends it.
      {u"VenHw(" + kGuid + u",12G4)", "01 04 1600 " + kGuidBytes + "12 00"},
      {u"HardwarePath(1,ABCDE)", "01 01 0600 AB CD"},
      {u"MAC(12345,0x0)", "03 0B 2500 123450" + Zeros(29) + " 00"},
      // Addresses: missing parts read as zero, an IPv6 empty group too.
      {u"IPv4(1.2,TCP,DHCP,3)", "03 0C 1B00 03000000 01020000 0000 0000 0600 00 00000000 00000000"},
      {u"NVMe(0x2,1-2)", "03 17 1000 02000000 0000000000000201"},
      {u"Acpi(PN,0)", "02 01 0C00 C0410000 00000000"},
      {u"Acpi(,0)", "02 01 0C00 00000000 00000000"},
      {u"AcpiAdr(,0x2)", "02 03 0800 00000000"},
      {u"AcpiAdr(0x1,,0x2)", "02 03 0800 01000000"},
      // A list stops at its first ")": nothing nests.
      {u"Path(3,1(AB)", "03 01 0400"},
  };
  for (const NumberRow &Row : kRows) {
    EXPECT_EQ(Node(Row.Text), Hex(Row.Node)) << Narrow(Row.Text);
  }
}

TEST_F(DevicePathFromText, Ipv6AcceptsTheCompressedForm) {
  struct Row {
    std::u16string Address;
    std::string Bytes;
  };
  // The "::" stands for as many zero groups as are missing from eight: 2001:db8::8:800:200c:417a
  // has six groups, so two zero groups go in the middle. Without "::" the groups fill from the
  // front, and 1:2:3 gets its five zero groups at the end.
  const std::vector<Row> kRows = {
      {u"fe80::1", "FE80 0000 0000 0000 0000 0000 0000 0001"},
      {u"::", "0000 0000 0000 0000 0000 0000 0000 0000"},
      {u"::1", "0000 0000 0000 0000 0000 0000 0000 0001"},
      {u"1::", "0001 0000 0000 0000 0000 0000 0000 0000"},
      {u"2001:db8::8:800:200c:417a", "2001 0DB8 0000 0000 0008 0800 200C 417A"},
      {u"1:2:3:4:5:6:7::", "0001 0002 0003 0004 0005 0006 0007 0000"},
      {u"::2:3:4:5:6:7:8", "0000 0002 0003 0004 0005 0006 0007 0008"},
      {u"1:2:3:4:5:6:7:8", "0001 0002 0003 0004 0005 0006 0007 0008"},
      {u"1:2:3", "0001 0002 0003 0000 0000 0000 0000 0000"},
      // More groups than fit: the first eight count.
      {u"1:2:3:4::5:6:7:8:9", "0001 0002 0003 0004 0005 0006 0007 0008"},
  };
  for (const Row &Each : kRows) {
    // Only the first parameter is given. The others may be left out, and the node still has its
    // full 60 bytes, 0x3C.
    Bytes Made = Node(u"IPv6(" + Each.Address + u")");
    ASSERT_EQ(Made.size(), 60u) << Narrow(Each.Address);
    // The first address of the text lies at offset 20, behind the 4-byte header and the 16 bytes
    // of the address given last in the text. Here that last one is left out.
    EXPECT_EQ(Bytes(Made.begin() + 20, Made.begin() + 36), Hex(Each.Bytes)) << Narrow(Each.Address);
  }
}

TEST_F(DevicePathFromText, SasTopologyFromItsFourTexts) {
  struct Row {
    std::u16string Topology;
    UINT16 Value;
  };
  // The value is built from bits. SATA adds 0x10 to the 0x01 of SAS, External adds 0x20, and the
  // connection goes in at bit 6 with two bits kept, so 0x6 counts as 2 and gives 0x80. A nonzero
  // last text turns the low digit from 1 to 2 and puts its value less one in the high byte:
  // SATA,External,Expanded,0x100 is 0x71, then 0x72, then 0xFF72. A number in the first place is
  // taken as the whole value, as 0x35 shows.
  const std::vector<Row> kRows = {
      {u"NoTopology,0,0,0", 0x0000},        {u"0x35,0,0,0", 0x0035},
      {u"SAS,Internal,Direct,0", 0x0001},   {u"SATA,Internal,Direct,0", 0x0011},
      {u"SAS,External,Direct,0", 0x0021},   {u"SAS,1,Direct,0", 0x0021},
      {u"SAS,2,Direct,0", 0x0001},          {u"SAS,Internal,Expanded,0", 0x0041},
      {u"SAS,Internal,0x3,0", 0x00C1},      {u"SAS,Internal,0x6,0", 0x0081},
      {u"SAS,Internal,Direct,0x1", 0x0002}, {u"SATA,External,Expanded,0x100", 0xFF72},
  };
  for (const Row &Each : kRows) {
    Bytes Made = Node(u"SasEx(0x0,0x0,0x0," + Each.Topology + u")");
    ASSERT_EQ(Made.size(), 24u) << Narrow(Each.Topology);
    // In the 24-byte SasEx node the topology follows the header and two 8-byte fields, 4 + 8 + 8 =
    // 20.
    EXPECT_EQ(Made[20] | (Made[21] << 8), Each.Value) << Narrow(Each.Topology);
    // The same four texts must give the same value in the vendor form, where a GUID and a 4-byte
    // field come first and move the topology to 4 + 16 + 4 + 8 + 8 = 40. The added 0x0 at the end
    // of the text fills that 4-byte field.
    Made = Node(u"SAS(0x0,0x0,0x0," + Each.Topology + u",0x0)");
    ASSERT_EQ(Made.size(), 44u) << Narrow(Each.Topology);
    EXPECT_EQ(Made[40] | (Made[41] << 8), Each.Value) << Narrow(Each.Topology);
  }
}

TEST_F(DevicePathFromText, NodeTextsFormPathsAndInstances) {
  const std::string Pci00 = "01 01 0600 00 00 ";
  // Named after the byte order, not the text: this is Pci(0,1), whose second number is stored
  // first.
  const std::string Pci10 = "01 01 0600 01 00 ";
  const std::string Instance = "7F 01 0400 ";
  const std::string End = "7F FF 0400";
  struct Row {
    const CHAR16 *Text;
    std::string Path;
  };
  // A "/" or "," inside brackets does not split, as the Uri row shows. Empty parts between slashes
  // make no node, and a comma with no node before it starts no instance. Unbalanced brackets end
  // the path at the last good node, so "Pci(1,2" gives just the end node, although
  // ConvertTextToDeviceNode turns a text like that into a file path.
  const std::vector<Row> kRows = {
      {u"PciRoot(0x0)/Pci(0x1F,0x2)", "02 01 0C00 D041030A 00000000 01 01 0600 02 1F " + End},
      {u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)",
       "02 01 0C00 D041030A 00000000 01 01 0600 02 1F 03 12 0A00 0000 FFFF 0000 " + End},
      {u"Pci(0,0),Pci(0,1)", Pci00 + Instance + Pci10 + End},
      {u"Pci(0,0),/Pci(0,1)", Pci00 + Instance + Pci10 + End},
      {u"Pci(0,0),", Pci00 + Instance + End},
      {u"Pci(0,0)//Pci(0,1)", Pci00 + Pci10 + End},
      {u"/Pci(0,0)", Pci00 + End},
      {u"Pci(0,0)/\\a", Pci00 + "04 04 0A00 5C00 6100 0000 " + End},
      {u"Uri(http://a/b)", "03 18 0E00 687474703A2F2F612F62 " + End},
      {u"Pci(1,2", End},
      {u"Pci(0,0)/Pci(1,2", Pci00 + End},
      {u"Pci(0,0)/Pci(1,2))", Pci00 + End},
      {u"/", End},
      {u",", End},
      {u"//,/", End},
  };
  for (const Row &Each : kRows) {
    EXPECT_EQ(Path(Each.Text), Hex(Each.Path)) << Narrow(Each.Text);
  }
  // NULL and the empty text give NULL, unlike "/" above, which gives a path holding only its end
  // node.
  EXPECT_EQ(ConvertTextToDevicePath(nullptr), nullptr);
  EXPECT_EQ(ConvertTextToDevicePath(u""), nullptr);
  EXPECT_EQ(ConvertTextToDeviceNode(nullptr), nullptr);
  EXPECT_EQ(ConvertTextToDeviceNode(u""), nullptr);
}

// Short keywords must stay equal to the general form with the fixed part spelled out: PciRoot is
// Acpi with PNP0A03, UsbMassStorage is UsbClass with class 0x8, and VirtualDisk is RamDisk with
// its type GUID. In the AcpiEx row the two empty parameters leave the first and third strings
// empty, as AcpiExp does.
TEST_F(DevicePathFromText, EqualTextsGiveEqualPaths) {
  EXPECT_EQ(Path(u"Acpi(PNP0A03,0)"), Path(u"PciRoot(0)"));
  EXPECT_EQ(Path(u"AcpiEx(PNP0A03,PNP0A08,0x0,,,U1)"), Path(u"AcpiExp(PNP0A03,PNP0A08,U1)"));
  EXPECT_EQ(Path(u"UsbClass(0x1,0x2,0x8,0x6,0x50)"), Path(u"UsbMassStorage(0x1,0x2,0x6,0x50)"));
  EXPECT_EQ(Path(u"RamDisk(0x1,0x2,0,77AB535A-45FC-624B-5560-F7B281D1F96E)"), Path(u"VirtualDisk(0x1,0x2,0)"));
}

TEST_F(DevicePathFromText, TheTextIsOnlyRead) {
  std::u16string Text = u"PciRoot(0x0)/Pci(0x1F,0x2),Pci(0,0)";
  // A separate copy, so it stays unchanged if the conversion writes zeros over separators in
  // Text's buffer. The text has a slash, a comma between instances and brackets, so each kind of
  // split is tried.
  const std::u16string Before = Text;
  EFI_DEVICE_PATH_PROTOCOL *Made = ConvertTextToDevicePath(Text.c_str());
  ASSERT_NE(Made, nullptr);
  FreePool(Made);
  EXPECT_EQ(Text, Before);
}

}  // namespace

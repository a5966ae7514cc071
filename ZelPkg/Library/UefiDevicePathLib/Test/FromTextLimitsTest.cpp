// Device path from text: a text whose node would not fit the 16-bit Length
// gives no node and no path; the longest text that fits still converts.
#include <HostPkg/TestMachine.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C++" {
#include <Library/DevicePathLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
}

namespace {

// Each test gets its own machine, with the library constructors run before the first conversion.
class DevicePathFromTextLimits : public ::testing::Test {
 protected:
  void SetUp() override { RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable()); }
  Host::TestMachine Machine;
};

std::u16string Repeat(const std::u16string &Part, size_t Count) {
  std::u16string Result;
  Result.reserve(Part.size() * Count);
  for (size_t Index = 0; Index < Count; Index++) {
    Result += Part;
  }
  return Result;
}

// The two Length bytes are stored low byte first, so FF FF is 65535, the largest size a node can
// state.
UINTN LengthOf(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Length[0] | (Node->Length[1] << 8);
}

// The text under test is Prefix, then Filler repeated, then Suffix. One filler more than
// MostThatFits must already fail, so the count has to be exact.
struct LimitRow {
  const char *Name;
  std::u16string Prefix;
  std::u16string Filler;
  std::u16string Suffix;
  size_t MostThatFits;  // fillers
  UINTN Length;         // of the node with that many
};

const std::u16string kGuid = u"12345678-9ABC-DEF0-1122-334455667788";

// The counts follow from each layout. VenHw has 20 fixed bytes and rounds odd digits up: 131030
// digits are 65515 bytes, 65535 in all, and one more digit needs 65536. Path has 4 and rounds
// down, so it takes the odd count 131063. A file path stores two bytes per character plus a
// terminator: 4 + 2 * (1 + 32763 + 1) = 65534. Bluetooth is limited by its six address bytes, 12
// digits, not by Length.
const std::vector<LimitRow> kRows = {
    {"file path", u"\\", u"a", u"", 32763, 65534},
    {"VenHw data", u"VenHw(" + kGuid + u",", u"A", u")", 131030, 65535},
    {"VenMsg data", u"VenMsg(" + kGuid + u",", u"A", u")", 131030, 65535},
    {"VenMedia data", u"VenMedia(" + kGuid + u",", u"A", u")", 131030, 65535},
    {"Path data", u"Path(1,1,", u"A", u")", 131063, 65535},
    {"HardwarePath data", u"HardwarePath(1,", u"A", u")", 131063, 65535},
    {"BbsPath data", u"BbsPath(1,", u"A", u")", 131063, 65535},
    {"UsbWwid serial", u"UsbWwid(0x1,0x2,0x3,", u"A", u")", 32762, 65534},
    {"iSCSI target name", u"iSCSI(", u"A", u",0x1,0x2,None,None,None,TCP)", 65516, 65535},
    {"BBS description", u"BBS(HD,", u"A", u",0x0)", 65526, 65535},
    {"AcpiEx strings", u"AcpiEx(PNP0A03,PNP0A08,0x0,", u"A", u",B,C)", 65514, 65535},
    {"AcpiExp UID string", u"AcpiExp(PNP0A03,PNP0A08,", u"A", u")", 65516, 65535},
    {"AcpiAdr values", u"AcpiAdr(", u"0x1,", u")", 16382, 65532},
    {"Bluetooth address", u"Bluetooth(", u"1", u")", 12, 10},
};

TEST_F(DevicePathFromTextLimits, TextTooLongForANodeGivesNothing) {
  for (const LimitRow &Row : kRows) {
    const std::u16string Fits = Row.Prefix + Repeat(Row.Filler, Row.MostThatFits) + Row.Suffix;
    const std::u16string TooLong = Row.Prefix + Repeat(Row.Filler, Row.MostThatFits + 1) + Row.Suffix;

    EFI_DEVICE_PATH_PROTOCOL *Node = ConvertTextToDeviceNode(Fits.c_str());
    ASSERT_NE(Node, nullptr) << Row.Name;
    EXPECT_EQ(LengthOf(Node), Row.Length) << Row.Name;
    FreePool(Node);
    EFI_DEVICE_PATH_PROTOCOL *Path = ConvertTextToDevicePath((u"Pci(0,0)/" + Fits).c_str());
    ASSERT_NE(Path, nullptr) << Row.Name;
    // 6 bytes for Pci(0,0), the node itself, and 4 for the end node.
    EXPECT_EQ(GetDevicePathSize(Path), 6 + Row.Length + 4) << Row.Name;
    FreePool(Path);

    EXPECT_EQ(ConvertTextToDeviceNode(TooLong.c_str()), nullptr) << Row.Name;
    EXPECT_EQ(ConvertTextToDevicePath(TooLong.c_str()), nullptr) << Row.Name;
    // Not even the nodes around it survive: a path without it would name
    // another device.
    EXPECT_EQ(ConvertTextToDevicePath((u"Pci(0,0)/" + TooLong + u"/Pci(1,0)").c_str()), nullptr) << Row.Name;
    // The same holds across a comma: a good first instance is not returned alone.
    EXPECT_EQ(ConvertTextToDevicePath((u"Pci(0,0)," + TooLong).c_str()), nullptr) << Row.Name;
  }
}

// Uri is the exception to the rule above: it cuts instead of failing. With a 4-byte header and one
// byte per character, 65531 of the 70000 characters remain.
TEST_F(DevicePathFromTextLimits, UriIsCutToTheLongestNode) {
  const std::u16string Text = u"Uri(" + Repeat(u"u", 70000) + u")";
  EFI_DEVICE_PATH_PROTOCOL *Node = ConvertTextToDeviceNode(Text.c_str());
  ASSERT_NE(Node, nullptr);
  EXPECT_EQ(LengthOf(Node), 0xFFFFu);
  // Offset 0xFFFE is the last byte of the node, so the cut text runs to the very end and has no
  // terminator.
  EXPECT_EQ(((const UINT8 *)Node)[0xFFFE], 'u');
  FreePool(Node);
}

}  // namespace

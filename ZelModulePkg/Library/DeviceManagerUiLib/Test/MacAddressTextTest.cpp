// GetMacAddressString: six address bytes for Ethernet, the whole field for
// other interface types, the id of a later VLAN node, and nodes too short
// for their fields refused or skipped.
#include "DeviceManager.h"

#include <HostPkg/FirmwareTestMachine.h>
#include <Library/MemoryAllocationLib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds device paths byte by byte and compares the text GetMacAddressString makes of them with
// literals. MacBody makes the body of a MAC node, and Path puts it in front of an IPv4 node,
// optional VLAN nodes and the end node, each written by AppendNode. The tests then pass the raw
// bytes as a device path, with a FirmwareTestMachine constructed first.
void AppendNode(std::vector<UINT8> &Path, UINT8 Type, UINT8 SubType, const std::vector<UINT8> &Body) {
  const UINTN Length = 4 + Body.size();
  // The stored length counts the four header bytes and goes low byte first: a 33-byte body gives
  // 37, written as 0x25, 0x00.
  Path.insert(Path.end(), {Type, SubType, static_cast<UINT8>(Length), static_cast<UINT8>(Length >> 8)});
  Path.insert(Path.end(), Body.begin(), Body.end());
}

// A MAC node whose address bytes count up from First, of Length bytes in
// all (37 for a whole node).
std::vector<UINT8> MacBody(UINT8 First, UINT8 IfType, UINTN Length = 37) {
  std::vector<UINT8> Body(33);
  for (UINTN Index = 0; Index < 32; ++Index) {
    Body[Index] = static_cast<UINT8>(First + Index);
  }
  Body[32] = IfType;
  // Length includes the header, so 37 keeps all 33 body bytes and 36 drops just the interface type
  // at index 32.
  Body.resize(Length - 4);
  return Body;
}

struct Case {
  const char *Name;
  std::vector<UINT8> Path;  // the MAC node first
  const char16_t *Text;     // nullptr: refused
};

std::vector<UINT8> Path(std::vector<UINT8> Mac, std::vector<std::vector<UINT8>> Vlans = {}) {
  std::vector<UINT8> Bytes;
  AppendNode(Bytes, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Mac);
  // The IPv4 node keeps the VLAN node from directly following the MAC node, so the lookup has to
  // walk past an unrelated node.
  AppendNode(Bytes, MESSAGING_DEVICE_PATH, MSG_IPv4_DP, std::vector<UINT8>(23, 0));
  for (const auto &Vlan : Vlans) {
    AppendNode(Bytes, MESSAGING_DEVICE_PATH, MSG_VLAN_DP, Vlan);
  }
  AppendNode(Bytes, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {});
  return Bytes;
}

TEST(DeviceManagerMacText, NamesTheAddressAndVlanOfTheNode) {
  FirmwareTestMachine Machine;
  // VLAN ids are stored low byte first and shown as four hex digits: {0x64, 0x00} is 100 and ends
  // the text with 0064.
  const Case Cases[] = {
      {"Ethernet", Path(MacBody(0x00, 1)), u"MAC:00:01:02:03:04:05"},
      {"interface type 0", Path(MacBody(0xA0, 0)), u"MAC:A0:A1:A2:A3:A4:A5"},
      {"VLAN 100 later in the path", Path(MacBody(0x00, 1), {{0x64, 0x00}}), u"MAC:00:01:02:03:04:05\\0064"},
      {"VLAN 0 is untagged", Path(MacBody(0x00, 1), {{0x00, 0x00}}), u"MAC:00:01:02:03:04:05"},
      {"a VLAN node without its id is skipped", Path(MacBody(0x00, 1), {{}, {0x05, 0x00}}),
       u"MAC:00:01:02:03:04:05\\0005"},
      {"a MAC node without its interface type", Path(MacBody(0x00, 1, 36)), nullptr},
      {"a MAC node of four bytes", Path({}), nullptr},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    // Starts as a non-null marker, so the refused cases prove that the call itself cleared the
    // pointer.
    CHAR16 *Text = reinterpret_cast<CHAR16 *>(1);
    BOOLEAN Made = GetMacAddressString(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Each.Path.data()), &Text);
    EXPECT_EQ(Made, Each.Text != nullptr);
    if (Each.Text == nullptr) {
      EXPECT_EQ(Text, nullptr);
      continue;
    }
    ASSERT_NE(Text, nullptr);
    EXPECT_EQ(std::u16string(Text), std::u16string(Each.Text));
    FreePool(Text);
  }
}

TEST(DeviceManagerMacText, OtherInterfaceTypesShowTheWholeAddressField) {
  FirmwareTestMachine Machine;
  std::vector<UINT8> Bytes = Path(MacBody(0x10, 6));
  CHAR16 *Text = nullptr;
  ASSERT_TRUE(GetMacAddressString(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes.data()), &Text));
  std::u16string Expected = u"MAC:10";
  // The bytes 0x11 to 0x2F follow the first one, making 32 in all; 0x1A adds ":1A", high digit
  // first.
  for (int Byte = 0x11; Byte < 0x30; ++Byte) {
    const char16_t Digits[] = u"0123456789ABCDEF";
    Expected += {u':', Digits[Byte >> 4], Digits[Byte & 0xF]};
  }
  EXPECT_EQ(std::u16string(Text), Expected);
  FreePool(Text);
}

}  // namespace

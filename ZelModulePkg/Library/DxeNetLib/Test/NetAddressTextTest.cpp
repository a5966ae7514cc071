// The IPv4 and IPv6 text parsers, through both the 8-bit and the UCS-2
// entry points.
#include <Library/NetLib.h>

#include <HostPkg/FirmwareTestMachine.h>

using NetLibTest = FirmwareMachineTest;

#include <array>
#include <string>
#include <vector>

namespace {

std::u16string Widen(const std::string &Text) {
  std::u16string Wide;
  for (unsigned char Char : Text) {
    Wide.push_back(Char);
  }
  return Wide;
}

struct Ip4Case {
  const char *Text;
  bool Accepted;
  std::array<UINT8, 4> Address;
};

const Ip4Case kIp4Cases[] = {
    {"192.168.0.1", true, {192, 168, 0, 1}},
    {"0.0.0.0", true, {0, 0, 0, 0}},
    {"255.255.255.255", true, {255, 255, 255, 255}},
    {"010.001.0.9", true, {10, 1, 0, 9}},  // leading zeros are decimal
    {"10.0.0.1/24", true, {10, 0, 0, 1}},  // the prefix length is ignored
    {"1.2.3.4/", true, {1, 2, 3, 4}},
    {"256.1.1.1", false, {}},
    {"1.2.3.256", false, {}},
    {"99999999999999999999999.1.1.1", false, {}},
    {"1..2.3", false, {}},    // empty field
    {"1.2.3./4", false, {}},  // empty last field before the prefix
    {".1.2.3", false, {}},
    {"1.2.3.", false, {}},
    {"", false, {}},
    {"1.2.3", false, {}},
    {"1.2.3.4.5", false, {}},
    {"0x1.2.3.4", false, {}},
    {" 1.2.3.4", false, {}},
    {"1.2.3.4 ", false, {}},
    {"1.2/8.3.4", false, {}},   // a prefix only after the last field
    {"1.2.3.4/2a", false, {}},  // and only digits in it
    {"1.2.3.\xB4", false, {}},  // above 0x7F
    {"\xB1.2.3.4", false, {}},
};

TEST_F(NetLibTest, Ip4TextTable) {
  for (const Ip4Case &Case : kIp4Cases) {
    SCOPED_TRACE(Case.Text);
    EFI_IPv4_ADDRESS Narrow{};
    EFI_IPv4_ADDRESS Wide{};
    std::u16string WideText = Widen(Case.Text);
    EFI_STATUS Expected = Case.Accepted ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    EXPECT_EQ(NetLibAsciiStrToIp4(Case.Text, &Narrow), Expected);
    EXPECT_EQ(NetLibStrToIp4(WideText.c_str(), &Wide), Expected);
    if (Case.Accepted) {
      for (int Index = 0; Index < 4; Index++) {
        EXPECT_EQ(Narrow.Addr[Index], Case.Address[Index]) << Index;
        EXPECT_EQ(Wide.Addr[Index], Case.Address[Index]) << Index;
      }
    }
  }
}

struct Ip6Case {
  const char *Text;
  bool Accepted;
  std::array<UINT16, 8> Groups;
};

const Ip6Case kIp6Cases[] = {
    {"2001:db8::8:800:200c:417a", true, {0x2001, 0xdb8, 0, 0, 8, 0x800, 0x200c, 0x417a}},
    {"2001:db8:0:0:8:800:200c:417a", true, {0x2001, 0xdb8, 0, 0, 8, 0x800, 0x200c, 0x417a}},
    {"2001:0db8::0001", true, {0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}},
    {"2001:0db8:0000::", true, {0x2001, 0xdb8, 0, 0, 0, 0, 0, 0}},
    {"2001:DB8::A", true, {0x2001, 0xdb8, 0, 0, 0, 0, 0, 0xa}},
    {"0:0:0:0:0:0:0:0", true, {}},
    {"fe80::1", true, {0xfe80, 0, 0, 0, 0, 0, 0, 1}},
    {"::1", true, {0, 0, 0, 0, 0, 0, 0, 1}},
    {"fe80::", true, {0xfe80, 0, 0, 0, 0, 0, 0, 0}},
    {"::", true, {}},
    {"1:2:3:4:5:6:7:8/64", true, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"fe80::/64", true, {0xfe80, 0, 0, 0, 0, 0, 0, 0}},
    // "::" for exactly one group, at the start, the end and inside.
    {"::1:2:3:4:5:6:7", true, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"1:2:3:4:5:6:7::", true, {1, 2, 3, 4, 5, 6, 7, 0}},
    {"1:2:3::4:5:6:7", true, {1, 2, 3, 0, 4, 5, 6, 7}},
    // A zero group right after "::" is still the compressed form.
    {"fe80::0", true, {0xfe80, 0, 0, 0, 0, 0, 0, 0}},
    {"1::0:2", true, {1, 0, 0, 0, 0, 0, 0, 2}},
    {"2001:0db8::1", false, {}},  // padded, then short
    {"2001:0db8:0:1:2:3:4:5", false, {}},
    {"2001:db8:0000:1:2:3:4:5", false, {}},  // short, then padded
    {"00::1", false, {}},                    // zero as two or three digits
    {"000::1", false, {}},
    {"01::1", false, {}},  // non-zero with padding short of four digits
    {"001::1", false, {}},
    {"1:2:3:4:5:6:7:10000", false, {}},
    {"00001::1", false, {}},
    {":1::", false, {}},
    {":1:2:3:4:5:6:7:8", false, {}},
    {"1:2:3:4:5:6:7:8:9", false, {}},
    {"1:2:3:4:5:6:7", false, {}},
    {"1:2:3:4:5:6:7:", false, {}},
    {"1::2::3", false, {}},
    {"1:2:3:4:5:6:7:8::", false, {}},
    {"1:2:3:4:5:6:7::8", false, {}},  // "::" must stand for a group
    {"1:2:3:4:5:6::7:8", false, {}},
    {"::1:2:3:4:5:6:7:8", false, {}},
    {":::", false, {}},
    {"1:::2", false, {}},
    {":::1", false, {}},
    {"", false, {}},
    {"g::1", false, {}},
    {"1:2:3:4:5:6:7:8/6g", false, {}},
    {"1/64::", false, {}},  // a prefix only after the last group
    {"1:2:3:4:5:6:7:/64", false, {}},
    {"/64", false, {}},
    {"::1.2.3.4", false, {}},  // no IPv4-in-IPv6 notation
    {" ::1", false, {}},
    {"::1 ", false, {}},
    {"::\xB1", false, {}},  // above 0x7F
};

TEST_F(NetLibTest, Ip6TextTable) {
  for (const Ip6Case &Case : kIp6Cases) {
    SCOPED_TRACE(Case.Text);
    EFI_IPv6_ADDRESS Narrow;
    EFI_IPv6_ADDRESS Wide;
    // Filled, so that the zeroing of the address is seen too.
    memset(&Narrow, 0xA5, sizeof(Narrow));
    memset(&Wide, 0xA5, sizeof(Wide));
    std::u16string WideText = Widen(Case.Text);
    EFI_STATUS Expected = Case.Accepted ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    EXPECT_EQ(NetLibAsciiStrToIp6(Case.Text, &Narrow), Expected);
    EXPECT_EQ(NetLibStrToIp6(WideText.c_str(), &Wide), Expected);
    if (Case.Accepted) {
      for (int Index = 0; Index < 8; Index++) {
        UINT16 Want = Case.Groups[Index];
        EXPECT_EQ(Narrow.Addr[2 * Index], Want >> 8) << Index;
        EXPECT_EQ(Narrow.Addr[2 * Index + 1], Want & 0xFF) << Index;
        EXPECT_EQ(Wide.Addr[2 * Index], Want >> 8) << Index;
        EXPECT_EQ(Wide.Addr[2 * Index + 1], Want & 0xFF) << Index;
      }
    }
  }
}

// Narrowed to its low byte, each of these would read as a valid address.
TEST_F(NetLibTest, Ucs2TextAbove7FIsRefusedNotNarrowed) {
  EFI_IPv4_ADDRESS Ip4{};
  EFI_IPv6_ADDRESS Ip6{};
  EXPECT_EQ(NetLibStrToIp4(u"1.2.3.\u0134", &Ip4), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NetLibStrToIp4(u"\uFF31.2.3.4", &Ip4), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NetLibStrToIp6(u"fe80::\u0131", &Ip6), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NetLibStrToIp6(u"\u0166e80::1", &Ip6), EFI_INVALID_PARAMETER);
}

TEST_F(NetLibTest, ParsersRefuseNullArguments) {
  EFI_IPv4_ADDRESS Ip4{};
  EFI_IPv6_ADDRESS Ip6{};
  EXPECT_EQ(NetLibAsciiStrToIp4(nullptr, &Ip4), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NetLibAsciiStrToIp4("1.2.3.4", nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NetLibAsciiStrToIp6(nullptr, &Ip6), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NetLibAsciiStrToIp6("::1", nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NetLibStrToIp4(nullptr, &Ip4), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NetLibStrToIp4(u"1.2.3.4", nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NetLibStrToIp6(nullptr, &Ip6), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NetLibStrToIp6(u"::1", nullptr), EFI_INVALID_PARAMETER);
}

// A refusal leaves the fields read before it in place.
TEST_F(NetLibTest, Ip4RefusalKeepsTheBytesAlreadyStored) {
  EFI_IPv4_ADDRESS Ip4 = {{9, 9, 9, 9}};
  EXPECT_EQ(NetLibStrToIp4(u"1.2.300.4", &Ip4), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Ip4.Addr[0], 1);
  EXPECT_EQ(Ip4.Addr[1], 2);
  EXPECT_EQ(Ip4.Addr[2], 9);
  EXPECT_EQ(Ip4.Addr[3], 9);
}

}  // namespace

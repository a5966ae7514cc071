// Names, LUN text, IPv4 text, MAC text, hexadecimal CHAP values, prefixes
// and the 8-bit hexadecimal reader.
#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

#include <array>
#include <string>
#include <vector>

#include "../IScsiMisc.h"

namespace {

// Checks the converters between text and binary values, mostly with tables of an input, the
// expected status and the expected result. Several tests compare the result only after success,
// because a failed conversion promises no output there; the decimal and hexadecimal byte tests
// also look at it after a failure. Narrow keeps the low byte of each CHAR16, enough for the ASCII
// text these converters print, so that results compare as ordinary strings.
std::string Narrow(const CHAR16 *Text) {
  std::string Out;
  for (; *Text != 0; Text++) {
    Out.push_back(static_cast<char>(*Text));
  }
  return Out;
}

TEST(IScsiMisc, NormalizeNameLowersAndChecksTheIqnForm) {
  struct Case {
    std::string Name;
    EFI_STATUS Status;
    std::string After;
  };
  // Only the iqn form passes: the eui and naa forms are refused, as are a prefix without its dot
  // and an underscore.
  const Case Cases[] = {{"IQN.X", EFI_SUCCESS, "iqn.x"},
                        {"iqn.2001-04.com.example:disk", EFI_SUCCESS, "iqn.2001-04.com.example:disk"},
                        {"iqn", EFI_PROTOCOL_ERROR, ""},
                        {"iqn._", EFI_PROTOCOL_ERROR, ""},
                        {"eui.0123456789ABCDEF", EFI_PROTOCOL_ERROR, ""},
                        {"naa.52004567BA64678D", EFI_PROTOCOL_ERROR, ""}};
  for (const Case &Each : Cases) {
    std::string Name = Each.Name;
    // The name is changed in place, and the length here leaves out the NUL, unlike the size given
    // to the protocol's Set.
    EXPECT_EQ(IScsiNormalizeName(Name.data(), Name.size()), Each.Status) << Each.Name;
    if (Each.Status == EFI_SUCCESS) {
      EXPECT_EQ(Name, Each.After);
    }
  }
}

TEST(IScsiMisc, LunTextParsesUpToFourGroupsOfFourDigits) {
  struct Case {
    const char *Text;
    EFI_STATUS Status;
    std::array<UINT8, 8> Lun;
  };
  // Each group fills two bytes from the right, so "9" becomes 00 09 and "127" becomes 01 27, and
  // missing groups are zero. A dash may end the text after an earlier group but not after the
  // fourth. An empty group, a fifth digit or a fifth group is refused, while empty text is LUN 0.
  const Case Cases[] = {
      {"4752-3A4F-6b7e-2F99", EFI_SUCCESS, {0x47, 0x52, 0x3A, 0x4F, 0x6B, 0x7E, 0x2F, 0x99}},
      {"6734-9-156f-127", EFI_SUCCESS, {0x67, 0x34, 0x00, 0x09, 0x15, 0x6F, 0x01, 0x27}},
      {"4186-9", EFI_SUCCESS, {0x41, 0x86, 0x00, 0x09, 0, 0, 0, 0}},
      {"1-", EFI_SUCCESS, {0x00, 0x01, 0, 0, 0, 0, 0, 0}},
      {"", EFI_SUCCESS, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"12345", EFI_INVALID_PARAMETER, {}},
      {"1--2", EFI_INVALID_PARAMETER, {}},
      {"-1", EFI_INVALID_PARAMETER, {}},
      {"1-2-3-4-5", EFI_INVALID_PARAMETER, {}},
      {"1-2-3-4-", EFI_INVALID_PARAMETER, {}},
      {"12g", EFI_INVALID_PARAMETER, {}},
  };
  for (const Case &Each : Cases) {
    std::array<UINT8, 8> Lun{};
    EXPECT_EQ(IScsiAsciiStrToLun(Each.Text, Lun.data()), Each.Status) << Each.Text;
    if (Each.Status == EFI_SUCCESS) {
      EXPECT_EQ(Lun, Each.Lun) << Each.Text;
    }
  }
}

TEST(IScsiMisc, LunBytesPrintWithoutLeadingZerosOrTrailingZeroGroups) {
  struct Case {
    std::array<UINT8, 8> Lun;
    const char *Text;
  };
  // Zero groups are dropped only at the end. One before a nonzero group stays, or "0-5" would read
  // back as LUN 5 in the first group. A LUN of zeros still prints one "0".
  const Case Cases[] = {{{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
                        {{0, 1, 0, 0, 0, 0, 0, 0}, "1"},
                        {{0x47, 0x52, 0x3A, 0x4F, 0x6B, 0x7E, 0x2F, 0x99}, "4752-3A4F-6B7E-2F99"},
                        {{0, 0, 0, 5, 0, 0, 0, 0}, "0-5"},
                        {{0x47, 0x50, 0, 0x10, 0, 0, 0, 0}, "4750-10"}};
  for (const Case &Each : Cases) {
    CHAR16 Text[ISCSI_LUN_STR_MAX_LEN];
    IScsiLunToUnicodeStr(Each.Lun.data(), Text);
    EXPECT_EQ(Narrow(Text), Each.Text);
  }
}

TEST(IScsiMisc, Ipv4TextNeedsFourFieldsOfAtMost255) {
  struct Case {
    const char *Text;
    EFI_STATUS Status;
    std::array<UINT8, 4> Ip;
  };
  const Case Cases[] = {{"10.0.0.1", EFI_SUCCESS, {10, 0, 0, 1}},         {"10..0.1", EFI_SUCCESS, {10, 0, 0, 1}},
                        {"10.0.0.1.", EFI_SUCCESS, {10, 0, 0, 1}},        {"10.0.0", EFI_INVALID_PARAMETER, {}},
                        {"10.0.0.256", EFI_INVALID_PARAMETER, {}},        {"10.0.0.1.2", EFI_INVALID_PARAMETER, {}},
                        {"10.0.0.1..", EFI_INVALID_PARAMETER, {}},        {"10.0.0.x", EFI_INVALID_PARAMETER, {}},
                        {"999999999999.0.0.1", EFI_INVALID_PARAMETER, {}}};
  for (const Case &Each : Cases) {
    EFI_IPv4_ADDRESS Ip{};
    EXPECT_EQ(IScsiAsciiStrToIp(Each.Text, &Ip), Each.Status) << Each.Text;
    if (Each.Status == EFI_SUCCESS) {
      EXPECT_EQ(std::vector<UINT8>(Ip.Addr, Ip.Addr + 4), std::vector<UINT8>(Each.Ip.begin(), Each.Ip.end()));
    }
  }
}

TEST(IScsiMisc, MacTextJoinsPairsWithDashesAndAppendsTheVlan) {
  FirmwareTestMachine Machine;
  EFI_MAC_ADDRESS Mac{};
  const UINT8 Bytes[] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  std::copy(std::begin(Bytes), std::end(Bytes), Mac.Addr);
  CHAR16 Text[ISCSI_MAX_MAC_STRING_LEN];
  // VLAN 0 means no VLAN and adds no suffix.
  IScsiMacAddrToStr(&Mac, 6, 0, Text);
  EXPECT_EQ(Narrow(Text), "00-1A-2B-3C-4D-5E");
  // VLAN 100 is 0x64, printed as four digits after a backslash. This is the form of the names the
  // settings variables carry.
  IScsiMacAddrToStr(&Mac, 6, 100, Text);
  EXPECT_EQ(Narrow(Text), "00-1A-2B-3C-4D-5E\\0064");
}

TEST(IScsiMisc, BinToHexNeedsRoomForPrefixDigitsAndNul) {
  const UINT8 Bytes[] = {0x01, 0xAB};
  CHAR8 Hex[8];
  // Two bytes need 2 characters for "0x", 4 digits and a NUL: 7 in all.
  UINT32 Length = 7;
  EXPECT_EQ(IScsiBinToHex(Bytes, 2, Hex, &Length), EFI_SUCCESS);
  EXPECT_STREQ(Hex, "0x01AB");
  // One less than needed: the call fails and puts the 7 back in Length.
  Length = 6;
  EXPECT_EQ(IScsiBinToHex(Bytes, 2, Hex, &Length), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Length, 7u);
  EXPECT_EQ(IScsiBinToHex(Bytes, 0, Hex, &Length), EFI_INVALID_PARAMETER);
}

TEST(IScsiMisc, HexToBinTakesOddDigitsAndRefusesTextBeyondItsRoom) {
  struct Case {
    const char *Text;
    UINT32 Room;
    EFI_STATUS Status;
    std::vector<UINT8> Bytes;
  };
  // Digits pair up from the left, so "ABC" gives AB 0C and not 0A BC. The prefix is optional in
  // either case, and reading stops at the first character that is no digit, so "12zz" gives one
  // byte.
  const Case Cases[] = {{"0xABC", 4, EFI_SUCCESS, {0xAB, 0x0C}},
                        {"abc", 4, EFI_SUCCESS, {0xAB, 0x0C}},
                        {"0X0102", 2, EFI_SUCCESS, {0x01, 0x02}},
                        {"010203", 2, EFI_BUFFER_TOO_SMALL, {}},
                        {"12zz", 4, EFI_SUCCESS, {0x12}}};
  for (const Case &Each : Cases) {
    // The buffer starts as 0xEE so that a refused text can be shown to have written nothing, not
    // even the bytes that would have fitted.
    std::vector<UINT8> Bytes(Each.Room + 1, 0xEE);
    UINT32 Length = Each.Room;
    EXPECT_EQ(IScsiHexToBin(Bytes.data(), &Length, Each.Text), Each.Status) << Each.Text;
    if (Each.Status == EFI_SUCCESS) {
      EXPECT_EQ(std::vector<UINT8>(Bytes.begin(), Bytes.begin() + Length), Each.Bytes) << Each.Text;
    } else {
      EXPECT_EQ(Bytes[0], 0xEE) << "nothing is written";
    }
  }
}

TEST(IScsiMisc, SubnetPrefixIsZeroForANonContiguousMask) {
  struct Case {
    std::array<UINT8, 4> Mask;
    UINT8 Prefix;
  };
  const Case Cases[] = {{{255, 255, 254, 0}, 23},
                        {{255, 0, 255, 0}, 0},
                        {{0, 0, 0, 0}, 0},
                        {{255, 255, 255, 255}, 32},
                        {{255, 255, 255, 0}, 24}};
  for (const Case &Each : Cases) {
    EFI_IPv4_ADDRESS Mask;
    std::copy(Each.Mask.begin(), Each.Mask.end(), Mask.Addr);
    EXPECT_EQ(IScsiGetSubnetMaskPrefixLength(&Mask), Each.Prefix);
  }
}

TEST(IScsiMisc, BoundedDecimalNeedsDigitsOnly) {
  struct Case {
    const char *Text;
    UINT64 Max;
    EFI_STATUS Status;
    UINT64 Value;
  };
  // The maximum itself is allowed, even when it is 0. Empty text, a sign or a trailing letter is
  // refused, and the last number, too long for 64 bits, must fail and not wrap below the limit.
  const Case Cases[] = {{"65535", 65535, EFI_SUCCESS, 65535},
                        {"65536", 65535, EFI_INVALID_PARAMETER, 0},
                        {"", 10, EFI_INVALID_PARAMETER, 0},
                        {"12a", 100, EFI_INVALID_PARAMETER, 0},
                        {"-1", 100, EFI_INVALID_PARAMETER, 0},
                        {"0", 0, EFI_SUCCESS, 0},
                        {"99999999999999999999999", 16777215, EFI_INVALID_PARAMETER, 0}};
  for (const Case &Each : Cases) {
    UINT64 Value = 0;
    EXPECT_EQ(IScsiAsciiStrToBoundedDecimal(Each.Text, Each.Max, &Value), Each.Status) << Each.Text;
    // Checked after failures as well: Value must still be 0 then.
    EXPECT_EQ(Value, Each.Value) << Each.Text;
  }
}

TEST(IScsiMisc, HexReaderSkipsBlanksZerosAndOnePrefix) {
  FirmwareTestMachine Machine;
  EXPECT_EQ(AsciiStrHexToUint64("  0x1F"), 0x1Fu);
  EXPECT_EQ(AsciiStrHexToUint64("\t00ffEE"), 0xFFEEu);
  // Reading ends at the first character that is no hexadecimal digit, so the 4 after the g does
  // not count.
  EXPECT_EQ(AsciiStrHexToUint64("12g4"), 0x12u);
  // Sixteen digits of F are the largest value that fits in 64 bits.
  EXPECT_EQ(AsciiStrHexToUint64("FFFFFFFFFFFFFFFF"), ~0ull);
  // An x without a 0 before it stops the machine instead of returning a value. The call sits in a
  // lambda so that it runs inside ExpectStop.
  Machine.ExpectStop([] { AsciiStrHexToUint64("x12"); });
  // Seventeen digits: this is 2 to the power of 64, one more than fits.
  Machine.ExpectStop([] { AsciiStrHexToUint64("10000000000000000"); });
}

}  // namespace

// bcfg -opt in-process: optional data from a quoted text or a file replaces
// the old data; hot keys go to the first free Key#### with the CRC32 of
// their boot option, checked with zlib.
#include <gmock/gmock.h>
#include <zlib.h>

#include "LoadOptionReader.h"

using ::testing::HasSubstr;

namespace BcfgTest {
namespace {

// Little-endian: the lower half comes first.
uint32_t Le32(const std::string &Bytes, size_t At) {
  return uint32_t(Le16(Bytes, At)) | uint32_t(Le16(Bytes, At + 2)) << 16;
}

// Eleven boot options are numbered from 0x20, so a position in the order can't be mistaken for an
// option number: position 10 is Boot002A. Only the first and last are stored; the positions
// between name options that do not exist.
class BcfgOptionalDataTest : public BcfgCommandTest {
 protected:
  void SetUp() override {
    BcfgCommandTest::SetUp();
    std::string Numbers;
    for (uint16_t Number = 0; Number < 11; Number++) {
      Numbers += Order({uint16_t(0x20 + Number)});
    }
    Write(u"BootOrder", Numbers);
    Write(u"Boot0020", Option(u"zero", "old data"));
    Write(u"Boot002A", Option(u"ten"));
    Write(u"DriverOrder", Order({7}));
    Write(u"Driver0007", Option(u"driver"));
  }
};

// Quoted text is stored as UCS-2 with its NUL, so abc takes 8 bytes; running the same line twice
// shows that data is replaced, not appended. The index 10 is decimal, unlike the position given to
// rm. Quoted text that names an existing file stores the file's bytes instead.
TEST_F(BcfgOptionalDataTest, TextAndFilesReplaceTheOptionalData) {
  WriteFile("data.bin", std::string("\x00\x01\x02payload", 10));
  const struct {
    const char16_t *Line;
    const char16_t *Variable;
    std::string Optional;
  } Cases[] = {
      {u"bcfg boot -opt 0 ^\"abc^\"", u"Boot0020", std::string("a\0b\0c\0\0\0", 8)},
      {u"bcfg boot -opt 0 ^\"abc^\"", u"Boot0020", std::string("a\0b\0c\0\0\0", 8)},
      {u"bcfg boot -opt 10 data.bin", u"Boot002A", std::string("\x00\x01\x02payload", 10)},
      {u"bcfg boot -opt 0 ^\"data.bin^\"", u"Boot0020", std::string("\x00\x01\x02payload", 10)},
      {u"bcfg driver -opt 0 ^\"d^\"", u"Driver0007", std::string("d\0\0\0", 4)},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), EFI_SUCCESS) << ShellTest::Narrow(Case.Line) << Output();
    auto Option = Decode(Read(Case.Variable).value_or(""));
    ASSERT_TRUE(Option) << ShellTest::Narrow(Case.Line);
    EXPECT_EQ(Option->Optional, Case.Optional) << ShellTest::Narrow(Case.Line);
  }
  // Boot0021 is not stored either, but the missing file is what gets reported.
  EXPECT_EQ(RunStatus(u"bcfg boot -opt 1 missing.bin"), EFI_INVALID_PARAMETER);
  EXPECT_THAT(Output(), HasSubstr("bcfg: File not found - 'missing.bin'"));
  // Text after the closing quote makes the whole argument invalid.
  EXPECT_EQ(RunStatus(u"bcfg boot -opt 0 ^\"abc^\" tail"), EFI_INVALID_PARAMETER);
  EXPECT_THAT(Output(), HasSubstr("bcfg: Invalid argument - '\"abc\" tail'"));
}

// A record holds four bytes of key data, four of CRC32, two of option number, then the keys, each
// two 16-bit words. The top two bits of the key data give the number of keys: 0x40000200 takes
// one, 0x80000100 two, and 0x400 none, so the words after it are ignored.
TEST_F(BcfgOptionalDataTest, HotKeysBindTheBootOptionByItsCrc) {
  const struct {
    const char16_t *Line;
    const char16_t *Key;
    uint32_t KeyData;
    uint16_t Option;
    std::string Keys;
  } Cases[] = {
      {u"bcfg boot -opt 0 0x40000200 0 0x42", u"Key0000", 0x40000200, 0x20, Order({0, 0x42})},
      {u"bcfg boot -opt 10 0x80000100 0x0C 0 0 65", u"Key0001", 0x80000100, 0x2A, Order({0x0C, 0, 0, 65})},
      {u"bcfg boot -opt 0 0x400 ignored words", u"Key0002", 0x400, 0x20, ""},
  };
  // The records stay from row to row, so each line must take the next free Key number.
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), EFI_SUCCESS) << ShellTest::Narrow(Case.Line) << Output();
    auto Record = Read(Case.Key);
    ASSERT_TRUE(Record) << ShellTest::Narrow(Case.Line);
    ASSERT_EQ(Record->size(), 10 + Case.Keys.size());
    EXPECT_EQ(Le32(*Record, 0), Case.KeyData);
    std::string Boot = Read(Case.Option == 0x20 ? u"Boot0020" : u"Boot002A").value();
    // The CRC covers the whole stored variable, optional data included.
    EXPECT_EQ(Le32(*Record, 4), uint32_t(crc32(0, reinterpret_cast<const Bytef *>(Boot.data()), Boot.size())));
    EXPECT_EQ(Le16(*Record, 8), Case.Option);
    EXPECT_EQ(Record->substr(10), Case.Keys);
  }
  // The third row exceeds 32 bits and the fourth 16 bits. The last asks for two keys, hence four
  // words, but gives three, so the half pair 3 is reported.
  const struct {
    const char16_t *Line;
    const char *Message;
  } Refused[] = {
      {u"bcfg driver -opt 0 0x40000200 0 0x42", "bcfg: Boot must be selected for hot key options."},
      {u"bcfg boot -opt 1 0x40000200 0 0x42", "bcfg: Invalid argument - 'Option Index'"},
      {u"bcfg boot -opt 0 0x100000000 0 1", "bcfg: Invalid argument - '0x100000000 0 1'"},
      {u"bcfg boot -opt 0 0x40000000 0x10000 1", "bcfg: Invalid argument - '0x10000 1'"},
      {u"bcfg boot -opt 0 0x80000000 1 2 3", "bcfg: Invalid argument - '3'"},
  };
  for (const auto &Case : Refused) {
    EXPECT_EQ(RunStatus(Case.Line), EFI_INVALID_PARAMETER) << ShellTest::Narrow(Case.Line) << Output();
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << ShellTest::Narrow(Case.Line);
    // Key0000 to Key0002 are taken above, so a record written by mistake would land in Key0003.
    EXPECT_FALSE(Read(u"Key0003")) << ShellTest::Narrow(Case.Line);
  }
}

}  // namespace
}  // namespace BcfgTest

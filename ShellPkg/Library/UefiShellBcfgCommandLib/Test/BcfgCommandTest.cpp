// bcfg in-process: what add writes, read back by the test's own reader of
// the load-option layout; the choice of a new option number; the order
// operations; refusals that change nothing; stored options checked before
// dump shows them or -opt rewrites them.
#include <gmock/gmock.h>

#include "LoadOptionReader.h"

using ::testing::HasSubstr;

namespace BcfgTest {
namespace {

TEST_F(BcfgCommandTest, AddWritesALoadOptionAndItsPlaceInTheOrder) {
  WriteFile("app.efi", "app");
  EXPECT_EQ(RunStatus(u"bcfg boot add 0 app.efi \"First app\""), EFI_SUCCESS) << Output();
  EXPECT_THAT(Output(), HasSubstr("Target = 0000.\nbcfg: Add Boot0000 as 0"));
  uint32_t Attributes = 0;
  auto Stored = Read(u"Boot0000", &Attributes);
  ASSERT_TRUE(Stored);
  // Non-volatile, boot-service and runtime access: 1 + 2 + 4.
  EXPECT_EQ(Attributes, 7u);
  auto Option = Decode(*Stored);
  ASSERT_TRUE(Option) << "not a load option";
  EXPECT_EQ(Option->Attributes, 1u);
  EXPECT_EQ(Option->Description, u"First app");
  EXPECT_EQ(LastFileNode(Option->Path), u"\\app.efi");
  EXPECT_EQ(Option->Optional, "");
  EXPECT_EQ(Read(u"BootOrder"), Order({0}));

  // Position 5 lies past the end of the empty driver list, yet the option is added as its only
  // entry. Boot and driver numbers are separate: Driver0000 is free although Boot0000 exists.
  EXPECT_EQ(RunStatus(u"bcfg driver add 5 app.efi \"Driver\""), EFI_SUCCESS) << Output();
  EXPECT_TRUE(Decode(Read(u"Driver0000").value_or("")));
  EXPECT_EQ(Read(u"DriverOrder"), Order({0}));
}

// The expected number is the lowest free one. The first row leaves a gap at 2; the second has
// Boot0000 stored but not listed in the order; in the fourth, variables hold 0 and 1 and BootNext
// holds 2, which leaves 3. The last row passes 9 to show that the name is hexadecimal.
TEST_F(BcfgCommandTest, ANewNumberIsOneNoOptionVariableNorBootNextHolds) {
  WriteFile("app.efi", "app");
  const struct {
    std::initializer_list<uint16_t> Order;
    std::initializer_list<uint16_t> Variables;
    std::optional<uint16_t> BootNext;
    const char16_t *Expected;
  } Cases[] = {
      {{0, 1, 3}, {0, 1, 3}, std::nullopt, u"Boot0002"},
      {{}, {0}, std::nullopt, u"Boot0001"},
      {{}, {}, 0, u"Boot0001"},
      {{1}, {0, 1}, 2, u"Boot0003"},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::nullopt, u"Boot000A"},
  };
  for (const auto &Case : Cases) {
    // An empty order is written as no bytes, which leaves the variable absent.
    Write(u"BootOrder", Order(Case.Order));
    for (uint16_t Number : Case.Variables) {
      char16_t Name[16];
      // Four hex digits, highest first: for 10 the shifts 12, 8, 4 and 0 give 0, 0, 0 and A. Only
      // Name[4] to Name[7] are filled, and only they are used below.
      for (int Digit = 0; Digit < 4; Digit++) {
        Name[4 + Digit] = u"0123456789ABCDEF"[(Number >> (12 - 4 * Digit)) & 0xF];
      }
      std::u16string Full = u"Boot" + std::u16string(Name + 4, 4);
      Write(Full, Option(u"old"));
    }
    if (Case.BootNext) {
      Write(u"BootNext", Order({*Case.BootNext}));
    }
    // Position 99 is past the end of every list here, so the add must cope with a place that does
    // not exist yet.
    EXPECT_EQ(RunStatus(u"bcfg boot add 99 app.efi new"), EFI_SUCCESS) << Output();
    auto Added = Read(Case.Expected);
    ASSERT_TRUE(Added) << ShellTest::Narrow(Case.Expected) << Output();
    EXPECT_EQ(Decode(*Added).value().Description, u"new");
    auto NewOrder = Read(u"BootOrder").value();
    // Two bytes for each old entry and two for the new one.
    EXPECT_EQ(NewOrder.size(), 2 * (Case.Order.size() + 1));
    // The rows share one variable store, so each must delete what it or the command wrote; a
    // leftover option would change the next row's free number.
    for (auto &Name : {u"BootOrder", u"BootNext", u"Boot0000", u"Boot0001", u"Boot0002", u"Boot0003", u"Boot000A"}) {
      Write(Name, "");
    }
    for (uint16_t Number = 4; Number < 10; Number++) {
      Write(u"Boot000" + std::u16string(1, char16_t(u'0' + Number)), "");
    }
  }
}

// The positions in each line index the order, which here equals the option numbers. In the last
// row the second rm replaces the first: only entry 2 leaves the order, and Boot0001 stays.
TEST_F(BcfgCommandTest, MoveAndRemoveRewriteTheOrder) {
  const struct {
    const char16_t *Line;
    std::string Order;
    bool Boot0001Stays;
  } Cases[] = {
      {u"bcfg boot mv 0 2", Order({1, 2, 0, 3}), true}, {u"bcfg boot mv 3 0", Order({3, 0, 1, 2}), true},
      {u"bcfg boot mv 1 3", Order({0, 2, 3, 1}), true}, {u"bcfg boot rm 1", Order({0, 2, 3}), false},
      {u"bcfg boot rm 1 rm 2", Order({0, 1, 3}), true},
  };
  for (const auto &Case : Cases) {
    // Order and options are written afresh for each row, since the row before may have moved or
    // deleted them.
    Write(u"BootOrder", Order({0, 1, 2, 3}));
    Write(u"Boot0001", Option(u"one"));
    Write(u"Boot0002", Option(u"two"));
    EXPECT_EQ(RunStatus(Case.Line), EFI_SUCCESS) << ShellTest::Narrow(Case.Line) << Output();
    EXPECT_EQ(Read(u"BootOrder"), Case.Order) << ShellTest::Narrow(Case.Line);
    EXPECT_EQ(Read(u"Boot0001").has_value(), Case.Boot0001Stays) << ShellTest::Narrow(Case.Line);
  }
  // With a single entry, rm leaves an order of zero bytes, and writing that deletes the variable.
  Write(u"BootOrder", Order({5}));
  Write(u"Boot0005", Option(u"last"));
  EXPECT_EQ(RunStatus(u"bcfg boot rm 0"), EFI_SUCCESS);
  EXPECT_FALSE(Read(u"BootOrder")) << "an empty order is deleted";
}

TEST_F(BcfgCommandTest, RefusedLinesChangeNothing) {
  WriteFile("app.efi", "app");
  // Sixteen entries make 0x10 the first position out of range. The argument 10 of rm and mv is
  // read as hexadecimal; read as decimal it would be a valid position.
  std::string Sixteen;
  for (uint16_t Number = 0; Number < 16; Number++) {
    Sixteen += Order({Number});
  }
  Write(u"BootOrder", Sixteen);
  // Values too wide for their type are refused, not cut down: 10000 would otherwise become
  // position 0, and 1FFFF would become FFFF. The -opt rows with 16 and 0x10 name the same index,
  // since -opt takes decimal unless 0x is given. A mv past the end is refused here although
  // BcfgMove itself would clamp it.
  const struct {
    const char16_t *Line;
    const char *Message;
  } Cases[] = {
      {u"bcfg", "bcfg: Too few arguments."},
      {u"bcfg boot", "bcfg: Too few arguments."},
      {u"bcfg boot -opt", "bcfg: Missing argument for flag - '-opt'"},
      {u"bcfg boot -x dump", "bcfg: Unknown flag - '-x'"},
      {u"bcfg disk dump", "bcfg: Driver or Boot must be selected."},
      {u"bcfg boot dump extra", "bcfg: Too many arguments"},
      {u"bcfg boot rm 10", "bcfg: Numbers must be under 16."},
      {u"bcfg boot rm 100000000", "bcfg: Invalid argument - '100000000'"},
      {u"bcfg boot mv 1 1", "bcfg: Numbers must be under 16."},
      {u"bcfg boot mv 1 10", "bcfg: Numbers must be under 16."},
      {u"bcfg boot mv 1", "bcfg: Too few arguments."},
      {u"bcfg boot add 10000 app.efi big", "bcfg: Invalid argument - '10000'"},
      {u"bcfg boot add 1FFFF app.efi big", "bcfg: Invalid argument - '1FFFF'"},
      {u"bcfg boot addh 0 10001 big", "bcfg: Invalid argument - '10001'"},
      {u"bcfg boot addh 0 FFFF big", "bcfg: Invalid argument - 'Handle Number'"},
      {u"bcfg boot add 0 app.efi", "bcfg: Too few arguments."},
      {u"bcfg boot add x app.efi d", "bcfg: Invalid argument - 'x'"},
      {u"bcfg boot add 0 none.efi d", "bcfg: Cannot open file - 'none.efi'"},
      {u"bcfg boot add 0 app.efi d -v", "bcfg: Invalid argument - '-v (without dump)'"},
      {u"bcfg boot frob", "bcfg: Invalid argument - 'frob'"},
      {u"bcfg boot -opt 16 x", "bcfg: Invalid argument - 'Option Index'"},
      {u"bcfg boot -opt 0x10 x", "bcfg: Invalid argument - 'Option Index'"},
      {u"bcfg boot -opt 3", "bcfg: Invalid argument - 'Option Index'"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(RunStatus(Case.Line), EFI_INVALID_PARAMETER) << ShellTest::Narrow(Case.Line) << Output();
    EXPECT_THAT(Output(), HasSubstr(Case.Message)) << ShellTest::Narrow(Case.Line);
    EXPECT_EQ(Read(u"BootOrder"), Sixteen) << ShellTest::Narrow(Case.Line);
    // No option variable is stored beforehand, so number 0 is free and a partly performed add
    // would show up as Boot0000.
    EXPECT_FALSE(Read(u"Boot0000")) << ShellTest::Narrow(Case.Line);
  }
}

// Each malformed option is tried with dump, with new optional data and with a hot key; a good
// second option shows that dump carries on after the bad one.
TEST_F(BcfgCommandTest, AMalformedStoredOptionIsReportedAndLeftAlone) {
  const std::string Good = Option(u"good");
  // A load option starts with six bytes: four of attributes and two of path length. The third row
  // states a path of 0x40 bytes but has only 8. In the fourth, a node gives its length as 2, less
  // than its own 4-byte header. In the last, the End-Entire node claims 8 bytes, which the data
  // holds but the stated path length of 4 does not.
  const struct {
    const char *Why;
    std::string Bytes;
  } Cases[] = {
      {"seven bytes", std::string("\x01\x00\x00\x00\x00\x00\x41", 7)},
      {"description without NUL", std::string("\x01\x00\x00\x00\x00\x00", 6) + "A\0B\0C\0"},
      {"path past the data", std::string("\x01\x00\x00\x00\x40\x00", 6) + Ucs2(u"d") + std::string(8, '\x7F')},
      {"node shorter than its header",
       std::string("\x01\x00\x00\x00\x04\x00", 6) + Ucs2(u"d") + std::string("\x01\x04\x02\x00", 4)},
      {"no End-Entire node",
       std::string("\x01\x00\x00\x00\x08\x00", 6) + Ucs2(u"d") + std::string("\x01\x04\x04\x00\x7F\x01\x04\x00", 8)},
      {"node past the path",
       std::string("\x01\x00\x00\x00\x04\x00", 6) + Ucs2(u"d") + std::string("\x7F\xFF\x08\x00\x00\x00\x00\x00", 8)},
  };
  for (const auto &Case : Cases) {
    Write(u"BootOrder", Order({0, 1}));
    Write(u"Boot0000", Case.Bytes);
    Write(u"Boot0001", Good);
    // The bad option makes the whole dump fail, even though the rest of the list is printed.
    EXPECT_EQ(RunStatus(u"bcfg boot dump"), EFI_INVALID_PARAMETER) << Case.Why;
    EXPECT_THAT(Output(), HasSubstr("bcfg: Variable 'Boot0000' corrupt.")) << Case.Why;
    EXPECT_THAT(Output(), HasSubstr("Desc    - good")) << Case.Why << ": the next option is still shown";
    // The shell's ^ escapes the quotes so that they reach bcfg, which tells text from a file name
    // by them.
    EXPECT_EQ(RunStatus(u"bcfg boot -opt 0 ^\"new^\""), EFI_INVALID_PARAMETER) << Case.Why;
    EXPECT_THAT(Output(), HasSubstr("bcfg: Variable 'Boot0000' corrupt.")) << Case.Why;
    // A number in place of text or a file asks for a hot key, and this form reports the bad option
    // as an invalid index.
    EXPECT_EQ(RunStatus(u"bcfg boot -opt 0 0x400 0"), EFI_INVALID_PARAMETER) << Case.Why;
    EXPECT_THAT(Output(), HasSubstr("bcfg: Invalid argument - 'Option Index'")) << Case.Why;
    EXPECT_FALSE(Read(u"Key0000")) << Case.Why << ": no hot key for a malformed option";
    EXPECT_EQ(Read(u"Boot0000"), Case.Bytes) << Case.Why;
  }
}

TEST_F(BcfgCommandTest, DumpShowsEveryField) {
  Write(u"BootOrder", Order({0, 1}));
  // A path length of 0 is accepted and shown as a null string, although the test's own Decode
  // would refuse it for having no End-Entire node.
  Write(u"Boot0000", std::string("\x01\x00\x00\x00\x00\x00", 6) + Ucs2(u"empty path"));
  Write(u"Boot0001", Option(u"with data", "XYZ"));
  EXPECT_EQ(RunStatus(u"bcfg boot dump -v"), EFI_SUCCESS) << Output();
  EXPECT_THAT(Output(), HasSubstr("Option: 00. Variable: Boot0000   \n  Desc    - empty path\n"
                                  "  DevPath - <null string>\n  Optional- N"));
  EXPECT_THAT(Output(), HasSubstr("Option: 01. Variable: Boot0001   \n  Desc    - with data\n"));
  // The bytes of XYZ in ASCII.
  EXPECT_THAT(Output(), HasSubstr("  Optional- Y\n  00000000: 58 59 5A"));
  // Deletes the order. Dumping a list without one is a success, and the upper-case line shows that
  // the words are matched without regard to case.
  Write(u"BootOrder", "");
  EXPECT_EQ(RunStatus(u"bcfg BOOT DUMP"), EFI_SUCCESS);
  EXPECT_THAT(Output(), HasSubstr("No options found."));
}

}  // namespace
}  // namespace BcfgTest

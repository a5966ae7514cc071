// The string packages the build tool makes parse back with the machine's
// HII string reader, and malformed packages are refused without overruns.
#include <HostPkg/HiiStringPackage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "HostPkgSampleStrDefs.h"

namespace {

// Compares the whole tag exactly, case included, and returns the first match. The pointer leads
// into Result.Packages, so Result must outlive it and keep its packages unchanged; null means no
// package has the tag.
const Host::HiiStringPackageInfo *Language(const Host::HiiParseResult &Result, const std::string &Tag) {
  for (const auto &Package : Result.Packages) {
    if (Package.Language == Tag) {
      return &Package;
    }
  }
  return nullptr;
}

TEST(HiiStringPackage, BuildToolOutputParsesBackInEveryLanguage) {
  Host::HiiParseResult Result = Host::ParseHiiPackageArray(HostPkgSampleStrings, sizeof(HostPkgSampleStrings));
  ASSERT_EQ(Result.Status, EFI_SUCCESS) << Result.Error;
  // Fatal checks come first because the lookups below rely on both packages being there. The count
  // also catches a package parsed twice or an extra one.
  ASSERT_EQ(Result.Packages.size(), 2u);

  const Host::HiiStringPackageInfo *English = Language(Result, "en-US");
  ASSERT_NE(English, nullptr);
  // Every number up to the last holds a string block, so no firmware meets
  // a skip block.
  EXPECT_EQ(English->Strings.size(), static_cast<size_t>(STR_FAR));
  EXPECT_EQ(English->Strings.at(STR_FIRST).Text, u"First");
  EXPECT_EQ(English->Strings.at(STR_BAD_ARGUMENT).Text, u"The argument '%B%s%N' is incorrect.\r\n");
  EXPECT_EQ(English->Strings.at(STR_JOINED).Text, u"one, two, three");
  EXPECT_EQ(English->Strings.at(STR_FAR).Text, u"After a long gap: \u00e9t\u00e9 \\ \"quoted\"");
  EXPECT_EQ(English->Strings.at(2).Text, u"") << "a gap holds an empty string";

  const Host::HiiStringPackageInfo *French = Language(Result, "fr-FR");
  ASSERT_NE(French, nullptr);
  EXPECT_EQ(French->Strings.at(STR_FAR).Text, u"Apr\u00e8s");
  EXPECT_EQ(French->Strings.at(STR_BAD_ARGUMENT).Text, u"") << "a string another language has";
}

// The length word includes its own four bytes. The truncation test below depends on this when it
// writes the cut length back as the total.
TEST(HiiStringPackage, ArrayLengthCountsItself) {
  UINT32 Total = 0;
  std::memcpy(&Total, HostPkgSampleStrings, 4);
  EXPECT_EQ(Total, sizeof(HostPkgSampleStrings));
}

TEST(HiiStringPackage, EveryTruncationIsRefused) {
  // Cutting the array anywhere but between packages must give an error,
  // never a read past it; AddressSanitizer watches the copies, which are
  // exactly as long as the cut.
  UINT32 FirstPackage = 0;
  std::memcpy(&FirstPackage, HostPkgSampleStrings + 4, 4);
  // The top byte of a package's first word is its type; only the lower 24 bits are the length.
  FirstPackage &= 0xFFFFFF;
  for (std::size_t Cut = 0; Cut < sizeof(HostPkgSampleStrings); Cut++) {
    // These two cuts leave a well-formed array: one with no packages and one with just the first.
    // Every other cut ends inside the length word or inside a package.
    if (Cut == 4 || Cut == 4 + FirstPackage) {
      continue;
    }
    std::vector<UINT8> Copy(HostPkgSampleStrings, HostPkgSampleStrings + Cut);
    // The total is rewritten to match the cut, so the array's own length agrees and the parser has
    // to notice the damage in the package itself. Below four bytes there is no room for the word,
    // and the copy is left as cut.
    if (Cut >= 4) {
      UINT32 Total = (UINT32)Cut;
      std::memcpy(Copy.data(), &Total, 4);
    }
    Host::HiiParseResult Result = Host::ParseHiiPackageArray(Copy.data(), Copy.size());
    EXPECT_TRUE(EFI_ERROR(Result.Status)) << "cut at " << Cut;
  }
}

// One string package around the given blocks, parsed.
Host::HiiParseResult ParseBlocks(const std::vector<UINT8> &Blocks) {
  std::vector<UINT8> Package(46, 0);
  Package.push_back('x');
  Package.push_back(0);
  // Taken before the blocks go in, since it serves both as the header size and as the offset of
  // the first block.
  UINT32 HeaderSize = (UINT32)Package.size();
  Package.insert(Package.end(), Blocks.begin(), Blocks.end());
  UINT32 Word = (UINT32)Package.size() | (EFI_HII_PACKAGE_STRINGS << 24);
  std::memcpy(&Package[0], &Word, 4);
  std::memcpy(&Package[4], &HeaderSize, 4);
  std::memcpy(&Package[8], &HeaderSize, 4);
  return Host::ParseHiiStringPackage(Package.data(), Package.size());
}

TEST(HiiStringPackage, ScsuStringsDecodeThroughTheirWindows) {
  struct Case {
    const char *What;
    std::vector<UINT8> Bytes;  // the string after the block type, terminator included
    std::u16string Text;
  };
  // A byte from 0x80 up is an offset into the current window. In the Cyrillic case 0x12 selects
  // the window at 0x0400, so 0x9F gives 0x0400 + 0x1F = 0x041F. A defined window multiplies its
  // offset byte by 0x80: 0x08 gives 0x0400, and 0x90 then gives 0x0410. From 0x68 on, 0xAC00 is
  // added as well, so 0x68 gives 0x3400 + 0xAC00 = 0xE000.
  const Case Cases[] = {
      {"ASCII and controls", {'H', 'i', 0x09, '!', 0x0D, 0x0A, 0}, u"Hi\t!\r\n"},
      {"high bytes in the default window", {'c', 'a', 'f', 0xE9, 0}, u"caf\u00e9"},
      {"change to window 2 (Cyrillic)", {0x12, 0x9F, 0xE0, 0}, u"\u041f\u0460"},
      {"define window 0 at 0x0400", {0x18, 0x08, 0x90, 0}, u"\u0410"},
      {"define a fixed window (half-width katakana)", {0x19, 0xFF, 0x81, 0}, u"\uFF61"},
      {"define a window in the upper half", {0x1A, 0x68, 0x80, 0}, u"\uE000"},
      {"quote from static and dynamic windows", {0x05, 0x14, 0x03, 0x81, 'a', 0}, u"\u2014\u0401a"},
      {"quote one Unicode character", {0x0E, 0x20, 0xAC, '5', 0}, u"\u20ac5"},
      {"Unicode run and back", {0x0F, 0x4E, 0x2D, 0x00, 0x41, 0xE0, 'a', 0}, u"\u4e2dAa"},
      {"Unicode run quoting a tag value", {0x0F, 0xF0, 0xE0, 0x01, 0x00, 0x00}, u"\ue001"},
      {"Unicode run redefining a window", {0x0F, 0xE9, 0x08, 0x80, 0}, u"\u0400"},
      {"Unicode run ended by NUL", {0x0F, 0x00, 0x42, 0x00, 0x00}, u"B"},
  };
  for (const Case &Test : Cases) {
    std::vector<UINT8> Blocks = {EFI_HII_SIBT_STRING_SCSU};
    Blocks.insert(Blocks.end(), Test.Bytes.begin(), Test.Bytes.end());
    Blocks.push_back(EFI_HII_SIBT_END);
    Host::HiiParseResult Result = ParseBlocks(Blocks);
    ASSERT_EQ(Result.Status, EFI_SUCCESS) << Test.What << ": " << Result.Error;
    // Ids start at 1, so the only string of the package is number 1. The status check above is
    // fatal because Packages[0] would not exist after a refusal.
    EXPECT_EQ(Result.Packages[0].Strings.at(1).Text, Test.Text) << Test.What;
  }

  // Every string of a list block starts from the initial windows.
  Host::HiiParseResult List = ParseBlocks({EFI_HII_SIBT_STRINGS_SCSU, 2, 0, 0x12, 0x9F, 0, 0x9F, 0, EFI_HII_SIBT_END});
  ASSERT_EQ(List.Status, EFI_SUCCESS) << List.Error;
  EXPECT_EQ(List.Packages[0].Strings.at(1).Text, u"\u041f");
  EXPECT_EQ(List.Packages[0].Strings.at(2).Text, u"\u009f");
}

// A font block read through a four-byte length is written back in a form
// that holds it, and the package the machine writes parses as it was.
TEST(HiiStringPackage, LongFontBlocksSurviveBeingWrittenBack) {
  std::vector<UINT8> Font = {7, 19, 0, 0, 0, 0, 0};  // id, size, style
  // The name is 70000 units of two 'M' bytes each, which is enough to push the block past what a
  // two-byte length can hold.
  Font.insert(Font.end(), 70000 * 2, 'M');
  Font.insert(Font.end(), {0, 0});
  // The length covers the whole block: six bytes for the block type, the extended type and the
  // length itself, then the 7 + 140000 + 2 bytes of Font, 140015 in all. A 16-bit length stops at
  // 65535.
  UINT32 Length = (UINT32)(6 + Font.size());
  std::vector<UINT8> Blocks = {EFI_HII_SIBT_EXT4, EFI_HII_SIBT_FONT};
  Blocks.insert(Blocks.end(), {(UINT8)Length, (UINT8)(Length >> 8), (UINT8)(Length >> 16), (UINT8)(Length >> 24)});
  Blocks.insert(Blocks.end(), Font.begin(), Font.end());
  // The string names font 7, the id the block above defines, so the round trip can also show that
  // the link between string and font survives.
  Blocks.insert(Blocks.end(), {EFI_HII_SIBT_STRING_UCS2_FONT, 7, 'a', 0, 0, 0, EFI_HII_SIBT_END});
  Host::HiiParseResult Read = ParseBlocks(Blocks);
  ASSERT_EQ(Read.Status, EFI_SUCCESS) << Read.Error;

  std::vector<UINT8> Written = Host::BuildHiiStringPackage(Read.Packages[0]);
  Host::HiiParseResult Again = Host::ParseHiiStringPackage(Written.data(), Written.size());
  ASSERT_EQ(Again.Status, EFI_SUCCESS) << Again.Error;
  // Compares ids and contents of all fonts with the first reading, so a name cut to a 16-bit
  // length would show here.
  EXPECT_EQ(Again.Packages[0].Fonts, Read.Packages[0].Fonts);
  EXPECT_EQ(Again.Packages[0].Strings.at(1).Text, u"a");
  EXPECT_EQ(Again.Packages[0].Strings.at(1).FontId, 7);
}

// Skip blocks move the string id up to the last id and no further: a skip
// past 0xFFFF, or enough of them to wrap a counter, make the package
// corrupt instead of giving strings ids that are already taken.
TEST(HiiStringPackage, SkipsCannotRunIdsPastTheLast) {
  // Puts Count skips of 0xFFFF ids each in front of After and closes the package with END. One
  // such skip moves the next id from 1 to 0x10000, the first value past the last id.
  auto Skips = [](std::size_t Count, std::vector<UINT8> After) {
    std::vector<UINT8> Blocks;
    for (std::size_t Index = 0; Index < Count; Index++) {
      Blocks.insert(Blocks.end(), {EFI_HII_SIBT_SKIP2, 0xFF, 0xFF});
    }
    Blocks.insert(Blocks.end(), After.begin(), After.end());
    Blocks.push_back(EFI_HII_SIBT_END);
    return Blocks;
  };
  struct Case {
    const char *What;
    std::vector<UINT8> Blocks;
    // Needs 32 bits, because a package that has used every id has 0x10000 as its next one.
    UINT32 NextStringId;  // 0: refused as corrupt
  };
  // In the first case the skip moves the next id from 1 to 0xFFFF and the string takes that last
  // id. In the wrapping case 65538 * 65535 + 1 is 0xFFFF modulo 2^32, so a wrapped counter would
  // look like a valid id and the string after it would be accepted.
  const Case Cases[] = {
      {"skip to the last id, then a string",
       Skips(0, {EFI_HII_SIBT_SKIP2, 0xFE, 0xFF, EFI_HII_SIBT_STRING_UCS2, 'a', 0, 0, 0}), 0x10000},
      {"skip over every id", Skips(1, {}), 0x10000},
      {"a string after every id", Skips(1, {EFI_HII_SIBT_STRING_UCS2, 'a', 0, 0, 0}), 0},
      {"skip one past the last id", Skips(1, {EFI_HII_SIBT_SKIP1, 1}), 0},
      {"two long skips", Skips(2, {}), 0},
      {"skips that would wrap a 32-bit counter", Skips(65538, {EFI_HII_SIBT_STRING_UCS2, 'a', 0, 0, 0}), 0},
  };
  for (const Case &Test : Cases) {
    Host::HiiParseResult Result = ParseBlocks(Test.Blocks);
    if (Test.NextStringId == 0) {
      EXPECT_EQ(Result.Status, EFI_INVALID_PARAMETER) << Test.What;
      // A refusal must leave no half-read package behind and must say why.
      EXPECT_TRUE(Result.Packages.empty()) << Test.What;
      EXPECT_FALSE(Result.Error.empty()) << Test.What;
      continue;
    }
    ASSERT_EQ(Result.Status, EFI_SUCCESS) << Test.What << ": " << Result.Error;
    EXPECT_EQ(Result.Packages[0].NextStringId, Test.NextStringId) << Test.What;
  }
  // The loop checks only the next id, so the first case is parsed again to see that its string
  // really sits at 0xFFFF.
  Host::HiiParseResult Last = ParseBlocks(Cases[0].Blocks);
  ASSERT_EQ(Last.Status, EFI_SUCCESS);
  EXPECT_EQ(Last.Packages[0].Strings.at(0xFFFF).Text, u"a");
}

// The database sizes each string edit from the span around its id instead
// of building the package again; the span's change must be the built
// length's change for every kind of edit.
TEST(HiiStringPackage, SpansSizeEveryEditExactly) {
  // The package has strings next to each other's gaps on purpose: id 2 is a gap of one, 4 to 299 a
  // long gap, and 301 to 0x8FFF are reserved behind the last string. Each edit below meets a
  // different one of these.
  Host::HiiStringPackageInfo Package;
  Package.Language = "en-US";
  // Unlike the block in a package, the stored font does not begin with its id, which is the map
  // key: two bytes of size, four of style, then the name with its terminator.
  Package.Fonts[4] = {19, 0, 1, 0, 0, 0, 'M', 0, 0, 0};
  Package.Strings[1] = {u"a", 0, false};
  Package.Strings[3] = {u"bcd", 4, true};
  Package.Strings[300] = {u"far", 0, false};
  Package.NextStringId = 0x9000;
  // Every sum below starts from this computed size, so it must match the built length before any
  // edit.
  ASSERT_EQ(Host::HiiStringPackageSize(Package), Host::BuildHiiStringPackage(Package).size());

  struct Case {
    const char *What;
    EFI_STRING_ID Id;
    Host::HiiStringEntry Entry;
  };
  const Case Cases[] = {
      {"a longer text for the first string", 1, {u"a longer one", 0, false}},
      {"a string leaving its font", 3, {u"b", 0, false}},
      {"a gap of one filled", 2, {u"two", 4, true}},
      {"a long gap split in two short ones", 100, {u"hundred", 0, false}},
      {"the last id of a gap", 299, {u"", 0, false}},
      {"the last reserved id", 0x8FFF, {u"x", 0, false}},
      {"the first id past the package", 0x9000, {u"y", 0, false}},
      {"the last id there is", 0xFFFF, {u"z", 4, true}},
  };
  for (const Case &Test : Cases) {
    auto Old = Package.Strings.find(Test.Id);
    // Null stands for an id without a string, which is how the span is measured when the edit
    // fills a gap.
    const Host::HiiStringEntry *Before = Old == Package.Strings.end() ? nullptr : &Old->second;
    // An edit past the end moves the end along: setting 0xFFFF gives 0x10000, while an id inside
    // the package leaves 0x9000 as it is.
    UINT32 End = std::max<UINT32>(Package.NextStringId, (UINT32)Test.Id + 1);
    // Takes the old span out of the package's size and puts the new one in. The old span must be
    // measured with the old end and the new one with the new end, or the ids skipped between
    // 0x9000 and a later string would not be counted.
    std::size_t Sized = Host::HiiStringPackageSize(Package) -
                        Host::HiiStringSpanSize(Package, Test.Id, Before, Package.NextStringId) +
                        Host::HiiStringSpanSize(Package, Test.Id, &Test.Entry, End);
    // Each case edits a fresh copy, so the cases do not build on one another and Before keeps
    // pointing at an unchanged string.
    Host::HiiStringPackageInfo Edited = Package;
    Edited.Strings[Test.Id] = Test.Entry;
    Edited.NextStringId = End;
    std::vector<UINT8> Built = Host::BuildHiiStringPackage(Edited);
    // The first check covers the size derived from the spans, the second the size computed from
    // the edited package as a whole; both must agree with the bytes really built.
    EXPECT_EQ(Sized, Built.size()) << Test.What;
    EXPECT_EQ(Host::HiiStringPackageSize(Edited), Built.size()) << Test.What;
  }

  // A font block costs what it adds, in its short form and its long one.
  for (std::size_t NameLength : {4u, 70000u}) {
    std::vector<UINT8> Font = {19, 0, 0, 0, 0, 0};
    Font.insert(Font.end(), NameLength * 2, 'M');
    Font.insert(Font.end(), {0, 0});
    Host::HiiStringPackageInfo Edited = Package;
    // Id 9 is new to the package and no string uses it, so the two built lengths differ by the
    // font block alone.
    Edited.Fonts[9] = Font;
    EXPECT_EQ(Host::BuildHiiStringPackage(Edited).size() - Host::BuildHiiStringPackage(Package).size(),
              Host::HiiFontBlockSize(Font))
        << NameLength;
  }
}

TEST(HiiStringPackage, MalformedBlocksAreRefused) {
  struct Case {
    const char *What;
    std::vector<UINT8> Blocks;
  };
  // Lengths in the font cases count from the block type. With 8, the block ends after one of the
  // four style bytes, before any name. With 13, it holds the 11 bytes up to the name and the
  // single unit 'M', so the terminator that follows lies outside. In the case outside UCS-2, the
  // bytes 0x00, 0x01 place a window at 0x10080, which one 16-bit unit cannot hold.
  const Case Cases[] = {
      {"unknown block type", {0x7E, 0x00}},
      {"no end block", {EFI_HII_SIBT_SKIP1, 2}},
      {"duplicate of a missing string", {EFI_HII_SIBT_DUPLICATE, 9, 0, EFI_HII_SIBT_END}},
      {"extended block longer than the package", {EFI_HII_SIBT_EXT1, 0x40, 200, EFI_HII_SIBT_END}},
      {"SCSU reserved tag", {EFI_HII_SIBT_STRING_SCSU, 0x0C, 'a', 0, EFI_HII_SIBT_END}},
      {"SCSU reserved Unicode-mode tag", {EFI_HII_SIBT_STRING_SCSU, 0x0F, 0xF2, 0, 0, EFI_HII_SIBT_END}},
      {"SCSU reserved window offset", {EFI_HII_SIBT_STRING_SCSU, 0x18, 0x00, 'a', 0, EFI_HII_SIBT_END}},
      {"SCSU character outside UCS-2", {EFI_HII_SIBT_STRING_SCSU, 0x0B, 0x00, 0x01, 0x80, 0, EFI_HII_SIBT_END}},
      {"SCSU Unicode run without its terminator", {EFI_HII_SIBT_STRING_SCSU, 0x0F, 'a', 0, EFI_HII_SIBT_END}},
      // A NUL inside the text would end the string it is written back as.
      {"SCSU NUL quoted from a static window", {EFI_HII_SIBT_STRING_SCSU, 0x01, 0x00, 'a', 0, EFI_HII_SIBT_END}},
      {"SCSU NUL quoted as a Unicode unit", {EFI_HII_SIBT_STRING_SCSU, 0x0E, 0, 0, 'a', 0, EFI_HII_SIBT_END}},
      {"unterminated string", {EFI_HII_SIBT_STRING_UCS2, 'a', 0}},
      {"font block without its name", {EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT, 8, 0, 1, 19, 0, 0, EFI_HII_SIBT_END}},
      {"font name not ending in its block",
       {EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT, 13, 0, 1, 19, 0, 0, 0, 0, 0, 'M', 0, 0, 0, EFI_HII_SIBT_END}},
  };
  for (const Case &Test : Cases) {
    // The header and the length word are correct for every case, so a refusal can come only from
    // the blocks. Nothing is appended after them, which keeps the cases without an END block or a
    // terminator ending where their last byte does.
    std::vector<UINT8> Package(46, 0);
    Package.push_back('x');
    Package.push_back(0);
    UINT32 HeaderSize = (UINT32)Package.size();
    Package.insert(Package.end(), Test.Blocks.begin(), Test.Blocks.end());
    UINT32 Word = (UINT32)Package.size() | (EFI_HII_PACKAGE_STRINGS << 24);
    std::memcpy(&Package[0], &Word, 4);
    std::memcpy(&Package[4], &HeaderSize, 4);
    std::memcpy(&Package[8], &HeaderSize, 4);
    Host::HiiParseResult Result = Host::ParseHiiStringPackage(Package.data(), Package.size());
    // Any error status will do here; the test does not tie a kind of damage to a particular code.
    EXPECT_TRUE(EFI_ERROR(Result.Status)) << Test.What;
  }
}

}  // namespace

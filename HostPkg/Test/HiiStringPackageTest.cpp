// The string packages the build tool makes parse back with the machine's
// HII string reader, and malformed packages are refused without overruns.
#include <HostPkg/HiiStringPackage.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "HostPkgSampleStrDefs.h"

namespace {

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
  ASSERT_EQ(Result.Packages.size(), 2u);

  const Host::HiiStringPackageInfo *English = Language(Result, "en-US");
  ASSERT_NE(English, nullptr);
  EXPECT_EQ(English->Strings.size(), 4u);
  EXPECT_EQ(English->Strings.at(STR_FIRST).Text, u"First");
  EXPECT_EQ(English->Strings.at(STR_BAD_ARGUMENT).Text, u"The argument '%B%s%N' is incorrect.\r\n");
  EXPECT_EQ(English->Strings.at(STR_JOINED).Text, u"one, two, three");
  EXPECT_EQ(English->Strings.at(STR_FAR).Text, u"After a long gap: \u00e9t\u00e9 \\ \"quoted\"");
  EXPECT_EQ(English->Strings.count(2), 0u) << "a gap holds no string";

  const Host::HiiStringPackageInfo *French = Language(Result, "fr-FR");
  ASSERT_NE(French, nullptr);
  EXPECT_EQ(French->Strings.at(STR_FAR).Text, u"Apr\u00e8s");
  EXPECT_EQ(French->Strings.count(STR_BAD_ARGUMENT), 0u);
}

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
  FirstPackage &= 0xFFFFFF;
  for (std::size_t Cut = 0; Cut < sizeof(HostPkgSampleStrings); Cut++) {
    if (Cut == 4 || Cut == 4 + FirstPackage) {
      continue;
    }
    std::vector<UINT8> Copy(HostPkgSampleStrings, HostPkgSampleStrings + Cut);
    if (Cut >= 4) {
      UINT32 Total = (UINT32)Cut;
      std::memcpy(Copy.data(), &Total, 4);
    }
    Host::HiiParseResult Result = Host::ParseHiiPackageArray(Copy.data(), Copy.size());
    EXPECT_TRUE(EFI_ERROR(Result.Status)) << "cut at " << Cut;
  }
}

TEST(HiiStringPackage, MalformedBlocksAreRefused) {
  struct Case {
    const char *What;
    std::vector<UINT8> Blocks;
  };
  const Case Cases[] = {
      {"unknown block type", {0x7E, 0x00}},
      {"no end block", {EFI_HII_SIBT_SKIP1, 2}},
      {"duplicate of a missing string", {EFI_HII_SIBT_DUPLICATE, 9, 0, EFI_HII_SIBT_END}},
      {"extended block longer than the package", {EFI_HII_SIBT_EXT1, 0x40, 200, EFI_HII_SIBT_END}},
      {"SCSU compression tag", {EFI_HII_SIBT_STRING_SCSU, 0x0F, 'a', 0, EFI_HII_SIBT_END}},
      {"unterminated string", {EFI_HII_SIBT_STRING_UCS2, 'a', 0}},
  };
  for (const Case &Test : Cases) {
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
    EXPECT_TRUE(EFI_ERROR(Result.Status)) << Test.What;
  }
}

}  // namespace

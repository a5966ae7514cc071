// The HII string protocol on a test machine over the build tool's sample
// package list: strings in each language, sizes, new and changed strings,
// languages, secondary languages and fonts.
#include <HostPkg/HiiStringPackage.h>

#include "HiiFixtures.h"

namespace {

using namespace HiiFixtures;

class HiiStringTest : public HiiTest {
 protected:
  HiiStringTest() : Handle_(Add(PackageList(SamplePackages()))) {}

  // The list as the database now exports it, parsed back.
  Host::HiiParseResult Reparsed() {
    Bytes List = Export(Handle_);
    Bytes Array(List.begin() + 16, List.end() - 4);
    UINT32 Length = (UINT32)Array.size();
    std::memcpy(Array.data(), &Length, 4);
    return Host::ParseHiiPackageArray(Array.data(), Array.size());
  }

  EFI_HII_HANDLE Handle_;
};

TEST_F(HiiStringTest, EachLanguageGivesItsOwnText) {
  struct Case {
    const char *Language;
    EFI_STRING_ID Id;
    EFI_STATUS Status;
    std::u16string Text;
  };
  const Case Cases[] = {
      {"en-US", STR_FIRST, EFI_SUCCESS, u"First"},
      {"fr-FR", STR_FIRST, EFI_SUCCESS, u"Premier"},
      {"EN-us", STR_FIRST, EFI_SUCCESS, u"First"},
      {"en-US", STR_JOINED, EFI_SUCCESS, u"one, two, three"},
      {"fr-FR", STR_FAR, EFI_SUCCESS, u"Apr\u00e8s"},
      // Numbers the source leaves out hold empty strings.
      {"fr-FR", STR_BAD_ARGUMENT, EFI_SUCCESS, u""},
      {"de-DE", STR_FIRST, EFI_INVALID_LANGUAGE, u""},
      {"en", STR_FIRST, EFI_INVALID_LANGUAGE, u""},
      {"en-US", 2, EFI_SUCCESS, u""},
      {"en-US", 0, EFI_NOT_FOUND, u""},
      {"en-US", 301, EFI_NOT_FOUND, u""},
  };
  for (const Case &Test : Cases) {
    std::u16string Text;
    EXPECT_EQ(Get(Handle_, Test.Language, Test.Id, Text), Test.Status) << Test.Language << " " << Test.Id;
    EXPECT_EQ(Text, Test.Text) << Test.Language << " " << Test.Id;
  }
}

TEST_F(HiiStringTest, TooSmallBuffersGetTheSizeAndNothingElse) {
  CHAR16 Buffer[6];
  std::fill(std::begin(Buffer), std::end(Buffer), u'#');
  UINTN Size = sizeof(u"First") - 1;
  EXPECT_EQ(Strings_->GetString(Strings_, (const CHAR8 *)"en-US", Handle_, STR_FIRST, Buffer, &Size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(u"First"));
  EXPECT_EQ(Buffer[0], u'#');
  EXPECT_EQ(Strings_->GetString(Strings_, (const CHAR8 *)"en-US", Handle_, STR_FIRST, Buffer, &Size, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"First");

  CHAR8 Buffer8[12];
  Size = 11;
  EXPECT_EQ(Strings_->GetLanguages(Strings_, Handle_, Buffer8, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 12u);
  EXPECT_EQ(Strings_->GetLanguages(Strings_, Handle_, Buffer8, &Size), EFI_SUCCESS);
  EXPECT_STREQ((const char *)Buffer8, "en-US;fr-FR");

  Size = 4;
  EXPECT_EQ(Strings_->GetString(Strings_, (const CHAR8 *)"en-US", Handle_, STR_FIRST, nullptr, &Size, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Strings_->GetString(Strings_, nullptr, Handle_, STR_FIRST, Buffer, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Strings_->GetLanguages(Strings_, &Size, Buffer8, &Size), EFI_NOT_FOUND) << "not an HII handle";
  EFI_HII_HANDLE Bare = Add(PackageList(GuidPackage(kVendorA)));
  EXPECT_EQ(Languages(Bare), "status " + std::to_string(EFI_NOT_FOUND)) << "a list without strings";
}

TEST_F(HiiStringTest, NewStringTakesOneIdInEveryLanguageAndSetStringChangesOne) {
  // What the HII library's HiiSetString does with id 0: a new string in the
  // first language, then the same id set in every further one.
  EFI_STRING_ID Id = 0;
  ASSERT_EQ(Strings_->NewString(Strings_, Handle_, &Id, (const CHAR8 *)"en-US", nullptr, (EFI_STRING)u"Hello", nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Id, STR_FAR + 1);
  std::u16string Text;
  EXPECT_EQ(Get(Handle_, "fr-FR", Id, Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Hello");
  ASSERT_EQ(Strings_->SetString(Strings_, Handle_, Id, (const CHAR8 *)"fr-FR", (EFI_STRING)u"Bonjour", nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Get(Handle_, "en-US", Id, Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Hello");
  EXPECT_EQ(Get(Handle_, "fr-FR", Id, Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Bonjour");

  // A gap of the list may be filled in one language; ids past the list's
  // last one and unknown languages are not there to set.
  EXPECT_EQ(Strings_->SetString(Strings_, Handle_, 2, (const CHAR8 *)"en-US", (EFI_STRING)u"Two", nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Get(Handle_, "en-US", 2, Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Two");
  EXPECT_EQ(Strings_->SetString(Strings_, Handle_, Id + 1, (const CHAR8 *)"en-US", (EFI_STRING)u"x", nullptr),
            EFI_NOT_FOUND);
  EXPECT_EQ(Strings_->SetString(Strings_, Handle_, Id, (const CHAR8 *)"de-DE", (EFI_STRING)u"x", nullptr),
            EFI_NOT_FOUND);

  // A language the list lacks gets a package of its own, named by a string
  // of its own.
  EFI_STRING_ID German = 0;
  ASSERT_EQ(Strings_->NewString(Strings_, Handle_, &German, (const CHAR8 *)"de-DE", u"Deutsch", (EFI_STRING)u"Hallo",
                                nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(German, Id + 1);
  EXPECT_EQ(Languages(Handle_), "en-US;fr-FR;de-DE");
  EXPECT_EQ(Get(Handle_, "de-DE", German, Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Hallo");
  EXPECT_EQ(Get(Handle_, "en-US", German, Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Hallo");
  EXPECT_EQ(Get(Handle_, "de-DE", STR_FIRST, Text), EFI_INVALID_LANGUAGE);

  // The changes are in the exported packages, and the ids stay unique.
  Host::HiiParseResult Parsed = Reparsed();
  ASSERT_EQ(Parsed.Status, EFI_SUCCESS) << Parsed.Error;
  ASSERT_EQ(Parsed.Packages.size(), 3u);
  EXPECT_EQ(Parsed.Packages[0].Strings.at(2).Text, u"Two");
  EXPECT_EQ(Parsed.Packages[1].Strings.at(Id).Text, u"Bonjour");
  const Host::HiiStringPackageInfo &Deutsch = Parsed.Packages[2];
  EXPECT_EQ(Deutsch.Language, "de-DE");
  ASSERT_NE(Deutsch.LanguageName, 0);
  EXPECT_EQ(Deutsch.Strings.at(Deutsch.LanguageName).Text, u"Deutsch");
  EFI_STRING_ID Next = 0;
  ASSERT_EQ(
      Strings_->NewString(Strings_, Handle_, &Next, (const CHAR8 *)"fr-FR", nullptr, (EFI_STRING)u"Encore", nullptr),
      EFI_SUCCESS);
  EXPECT_EQ(Next, Deutsch.LanguageName + 1);
}

// The database keeps each package's length through its edits instead of
// building the package again: after edits of every kind a package still
// grows to the last byte its 24-bit length can give and no further, and a
// refused edit leaves every language as it was.
TEST_F(HiiStringTest, PackagesGrowToTheirLengthLimitAndNoFurther) {
  auto Set = [&](EFI_STRING_ID Id, const char *Language, const std::u16string &Text) {
    return Strings_->SetString(Strings_, Handle_, Id, (const CHAR8 *)Language, (EFI_STRING)Text.c_str(), nullptr);
  };
  auto New = [&](const char *Language, const CHAR16 *Name, const std::u16string &Text, const EFI_FONT_INFO *Font) {
    EFI_STRING_ID Id = 0;
    return Strings_->NewString(Strings_, Handle_, &Id, (const CHAR8 *)Language, Name, (EFI_STRING)Text.c_str(), Font);
  };
  // The length word of every string package of the exported list.
  auto StringPackageLengths = [](const Bytes &List) {
    std::vector<UINT32> Lengths;
    for (std::size_t Offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER); Offset + 4 <= List.size();) {
      UINT32 Word = 0;
      std::memcpy(&Word, &List[Offset], 4);
      if ((Word >> 24) == EFI_HII_PACKAGE_STRINGS) {
        Lengths.push_back(Word & 0xFFFFFF);
      }
      if ((Word & 0xFFFFFF) == 0) {
        break;
      }
      Offset += Word & 0xFFFFFF;
    }
    return Lengths;
  };
  alignas(EFI_FONT_INFO) UINT8 Storage[sizeof(EFI_FONT_INFO) + 16] = {};
  auto *Bold = reinterpret_cast<EFI_FONT_INFO *>(Storage);
  Bold->FontStyle = EFI_HII_FONT_STYLE_BOLD;
  Bold->FontSize = 19;
  std::memcpy(Bold->FontName, u"Mono", sizeof(u"Mono"));
  // German comes in with its name, then every language takes a string in a
  // font, and gaps and strings are set; German, which saw every kind of
  // edit, is the one that grows.
  ASSERT_EQ(New("en-US", nullptr, u"Hello", nullptr), EFI_SUCCESS);
  ASSERT_EQ(New("de-DE", u"Deutsch", u"Hallo", nullptr), EFI_SUCCESS);
  ASSERT_EQ(New("de-DE", nullptr, u"Fett", Bold), EFI_SUCCESS);
  ASSERT_EQ(Set(2, "en-US", u"Two"), EFI_SUCCESS);
  ASSERT_EQ(Set(STR_FIRST, "fr-FR", u"Tout premier"), EFI_SUCCESS);
  ASSERT_EQ(Set(STR_FIRST, "de-DE", u"Erster"), EFI_SUCCESS);
  ASSERT_EQ(Set(STR_FIRST, "de-DE", u"Allererster"), EFI_SUCCESS);

  Bytes Before = Export(Handle_);
  std::vector<UINT32> Lengths = StringPackageLengths(Before);
  ASSERT_EQ(Lengths.size(), 3u);
  std::u16string Old;
  ASSERT_EQ(Get(Handle_, "de-DE", STR_FIRST, Old), EFI_SUCCESS);
  // Each character is two bytes of the package.
  std::size_t Room = (0xFFFFFF - Lengths[2]) / 2;
  std::u16string Longest(Old.size() + Room, u'x');
  EXPECT_EQ(Set(STR_FIRST, "de-DE", Longest + u'x'), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Export(Handle_) == Before) << "a refused text changes nothing";
  ASSERT_EQ(Set(STR_FIRST, "de-DE", Longest), EFI_SUCCESS);
  Bytes Full = Export(Handle_);
  EXPECT_EQ(StringPackageLengths(Full), (std::vector<UINT32>{Lengths[0], Lengths[1], (UINT32)(Lengths[2] + 2 * Room)}));

  // German has no room for another string, so no language takes one.
  EXPECT_EQ(New("en-US", nullptr, u"more", nullptr), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Export(Handle_) == Full) << "a refused string changes no language";
  ASSERT_EQ(Set(STR_FIRST, "de-DE", Old), EFI_SUCCESS);
  EXPECT_EQ(StringPackageLengths(Export(Handle_)), Lengths);
}

TEST_F(HiiStringTest, NewStringRefusesBadArguments) {
  EFI_STRING_ID Id = 0;
  const CHAR8 *English = (const CHAR8 *)"en-US";
  EXPECT_EQ(Strings_->NewString(Strings_, Handle_, nullptr, English, nullptr, (EFI_STRING)u"x", nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Strings_->NewString(Strings_, Handle_, &Id, nullptr, nullptr, (EFI_STRING)u"x", nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Strings_->NewString(Strings_, Handle_, &Id, English, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Strings_->NewString(Strings_, &Id, &Id, English, nullptr, (EFI_STRING)u"x", nullptr), EFI_NOT_FOUND);

  // Ids end at 0xFFFF: a list that has used them all takes no more.
  Bytes Blocks = {EFI_HII_SIBT_SKIP2, 0xFE, 0xFF, EFI_HII_SIBT_STRING_UCS2, 'z', 0, 0, 0, EFI_HII_SIBT_END};
  EFI_HII_HANDLE Full = Add(PackageList(StringPackage("en-US", Blocks)));
  EXPECT_EQ(Strings_->NewString(Strings_, Full, &Id, English, nullptr, (EFI_STRING)u"x", nullptr),
            EFI_OUT_OF_RESOURCES);
  std::u16string Text;
  EXPECT_EQ(Get(Full, "en-US", 0xFFFF, Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"z");
}

TEST_F(HiiStringTest, SecondaryLanguagesComeFromThePrimaryLanguagesTag) {
  Bytes Packages = StringPackage("en-US;fr-CA;es-MX", {EFI_HII_SIBT_STRING_UCS2, 'a', 0, 0, 0, EFI_HII_SIBT_END});
  Bytes Plain = StringPackage("de-DE", {EFI_HII_SIBT_STRING_UCS2, 'b', 0, 0, 0, EFI_HII_SIBT_END});
  Packages.insert(Packages.end(), Plain.begin(), Plain.end());
  EFI_HII_HANDLE Handle = Add(PackageList(Packages));
  EXPECT_EQ(Languages(Handle), "en-US;de-DE");

  struct Case {
    const char *Primary;
    EFI_STATUS Status;
    const char *Secondary;
  };
  const Case Cases[] = {
      {"en-US", EFI_SUCCESS, "fr-CA;es-MX"},
      {"de-DE", EFI_SUCCESS, ""},
      {"fr-CA", EFI_INVALID_LANGUAGE, ""},
  };
  for (const Case &Test : Cases) {
    char Buffer[32] = {};
    UINTN Size = 0;
    EFI_STATUS Status = Strings_->GetSecondaryLanguages(Strings_, Handle, (const CHAR8 *)Test.Primary, nullptr, &Size);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      EXPECT_EQ(Size, std::strlen(Test.Secondary) + 1);
      Status = Strings_->GetSecondaryLanguages(Strings_, Handle, (const CHAR8 *)Test.Primary, (CHAR8 *)Buffer, &Size);
    }
    EXPECT_EQ(Status, Test.Status) << Test.Primary;
    EXPECT_STREQ(Buffer, Test.Secondary) << Test.Primary;
  }
}

TEST_F(HiiStringTest, FontsTravelWithTheirStrings) {
  // A font block (id 3, size 19, bold, "Mono"), a string in that font and
  // one without.
  Bytes Blocks = {EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT, 0, 0, 3, 19, 0, 1, 0, 0, 0};
  PutText(Blocks, u"Mono");
  UINT16 FontLength = (UINT16)Blocks.size();
  std::memcpy(&Blocks[2], &FontLength, 2);
  Bytes Strings = {EFI_HII_SIBT_STRING_UCS2_FONT, 3};
  PutText(Strings, u"bold");
  Strings.push_back(EFI_HII_SIBT_STRING_UCS2);
  PutText(Strings, u"plain");
  Strings.push_back(EFI_HII_SIBT_END);
  Blocks.insert(Blocks.end(), Strings.begin(), Strings.end());
  EFI_HII_HANDLE Handle = Add(PackageList(StringPackage("en-US", Blocks)));

  auto FontOf = [&](EFI_STRING_ID Id, EFI_FONT_INFO **Info) {
    CHAR16 Buffer[16];
    UINTN Size = sizeof(Buffer);
    return Strings_->GetString(Strings_, (const CHAR8 *)"en-US", Handle, Id, Buffer, &Size, Info);
  };
  EFI_FONT_INFO *Info = nullptr;
  ASSERT_EQ(FontOf(1, &Info), EFI_SUCCESS);
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(Info->FontSize, 19);
  EXPECT_EQ(Info->FontStyle, (UINT32)EFI_HII_FONT_STYLE_BOLD);
  EXPECT_EQ(std::u16string(Info->FontName), u"Mono");
  EXPECT_EQ(Machine_.BootServices()->FreePool(Info), EFI_SUCCESS);
  Info = reinterpret_cast<EFI_FONT_INFO *>(&Handle);
  ASSERT_EQ(FontOf(2, &Info), EFI_SUCCESS);
  EXPECT_EQ(Info, nullptr);

  // A new string in a font the package already has reuses its block.
  alignas(EFI_FONT_INFO) UINT8 Storage[sizeof(EFI_FONT_INFO) + 16] = {};
  auto *Wanted = reinterpret_cast<EFI_FONT_INFO *>(Storage);
  Wanted->FontStyle = EFI_HII_FONT_STYLE_BOLD;
  Wanted->FontSize = 19;
  std::memcpy(Wanted->FontName, u"Mono", sizeof(u"Mono"));
  EFI_STRING_ID Id = 0;
  ASSERT_EQ(Strings_->NewString(Strings_, Handle, &Id, (const CHAR8 *)"en-US", nullptr, (EFI_STRING)u"new", Wanted),
            EFI_SUCCESS);
  ASSERT_EQ(FontOf(Id, &Info), EFI_SUCCESS);
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(std::u16string(Info->FontName), u"Mono");
  EXPECT_EQ(Machine_.BootServices()->FreePool(Info), EFI_SUCCESS);
  Bytes List = Export(Handle);
  Host::HiiParseResult Parsed = Host::ParseHiiStringPackage(List.data() + 20, List.size() - 24);
  ASSERT_EQ(Parsed.Status, EFI_SUCCESS) << Parsed.Error;
  EXPECT_EQ(Parsed.Packages[0].Fonts.size(), 1u);
  EXPECT_EQ(Parsed.Packages[0].Strings.at(Id).FontId, 3);
}

}  // namespace

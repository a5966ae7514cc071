// The string protocol over stored string packages: every block kind read
// by id, texts set and added in each language with the packages rebuilt,
// and the language lists.
#include <Library/HiiDatabaseLib.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <gtest/gtest.h>

#include "HiiPackageBuilder.h"

using namespace HiiBuild;

namespace {

// Ids 1-2 in one block, 3 skipped twice over, 6 a duplicate of 1, 7 in
// single-byte SCSU, 8 behind a font block, 9 with a font id.
const Bytes kEnglishBlocks = Concat({
    Bytes{EFI_HII_SIBT_STRINGS_UCS2, 2, 0},
    Ucs2(u"Main"),
    Ucs2(u"Other"),
    {EFI_HII_SIBT_SKIP1, 2, EFI_HII_SIBT_SKIP2, 1, 0},
    {EFI_HII_SIBT_DUPLICATE, 1, 0},
    {EFI_HII_SIBT_STRING_SCSU, 'C', 'a', 'f', 0xE9, 0},
    {EFI_HII_SIBT_EXT1, EFI_HII_SIBT_FONT, 5, 0, 0},
    Ucs2Block(u"Eighth"),
    {EFI_HII_SIBT_STRING_UCS2_FONT, 3},
    Ucs2(u"Fonted"),
    kEndBlock,
});
// Ends at id 1 while English reaches 9, which gives the tests ids that exist in one language only.
// The second tag is a secondary language of the same package.
const Bytes kFrench = Strings("fr-FR;fr-CA", Concat({Ucs2Block(u"Principal"), kEndBlock}));

// Each test gets a new list with both languages, so ids given out or texts changed by one test do
// not reach another.
class HiiStringsTest : public FirmwareMachineTest {
 protected:
  EFI_HII_STRING_PROTOCOL *Str = &gZelHiiString;
  EFI_HII_HANDLE Handle = nullptr;

  void SetUp() override {
    FirmwareMachineTest::SetUp();
    // Packages is gone when SetUp returns, so the tests read what the database keeps, not these
    // bytes.
    const Bytes Packages = List({Strings("en-US", kEnglishBlocks), kFrench});
    ASSERT_EQ(gZelHiiDatabase.NewPackageList(&gZelHiiDatabase, (const EFI_HII_PACKAGE_LIST_HEADER *)Packages.data(),
                                             nullptr, &Handle),
              EFI_SUCCESS);
  }
  void TearDown() override {
    gZelHiiDatabase.RemovePackageList(&gZelHiiDatabase, Handle);
    FirmwareMachineTest::TearDown();
  }

  // The text, or the status as text when there is none.
  std::u16string Get(const char *Language, EFI_STRING_ID Id) {
    UINTN Size = 0;
    EFI_STATUS Status = Str->GetString(Str, (const CHAR8 *)Language, Handle, Id, nullptr, &Size, nullptr);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      // The status's low byte is added to '0' to make one character: EFI_NOT_FOUND is 14 and gives
      // '>', EFI_INVALID_LANGUAGE is 32 and gives 'P'. A wrong status then shows up as a plain
      // text mismatch.
      return u"status " + std::u16string(1, (char16_t)('0' + (Status & 0xFF)));
    }
    // Size counts the terminator too, so Text has room for it; the '?' filling makes a character
    // left unwritten visible.
    std::u16string Text(Size / 2, u'?');
    // A non-null start value, never followed, so that the check for nullptr proves GetString wrote
    // to it.
    EFI_FONT_INFO *Font = (EFI_FONT_INFO *)&Text;
    EXPECT_EQ(Str->GetString(Str, (const CHAR8 *)Language, Handle, Id, Text.data(), &Size, &Font), EFI_SUCCESS);
    EXPECT_EQ(Font, nullptr);
    // Drops the terminator, which would otherwise make the text differ from the expected literals.
    Text.pop_back();
    return Text;
  }

  std::string Languages() {
    char Buffer[64] = {};
    UINTN Size = sizeof(Buffer);
    EXPECT_EQ(Str->GetLanguages(Str, Handle, (CHAR8 *)Buffer, &Size), EFI_SUCCESS);
    return Buffer;
  }
};

// Built the same way as in Get, so the two must change together.
const std::u16string kNotFound = u"status " + std::u16string(1, (char16_t)('0' + (EFI_NOT_FOUND & 0xFF)));
const std::u16string kOtherLanguage = u"status " + std::u16string(1, (char16_t)('0' + (EFI_INVALID_LANGUAGE & 0xFF)));

TEST_F(HiiStringsTest, ReadsEveryBlockKindById) {
  struct Case {
    const char *Language;
    EFI_STRING_ID Id;
    std::u16string Text;
  };
  // The skips cover 3-4 and then 5, so the duplicate is id 6. "EN-us" checks that case is ignored,
  // and "en" that a prefix of a tag is no match. French id 2 and German id 1 have a text in
  // English and so report the language; ids 3, 5 and 10 have none anywhere.
  const Case Cases[] = {
      {"en-US", 1, u"Main"},     {"EN-us", 2, u"Other"},     {"en-US", 3, kNotFound},      {"en-US", 5, kNotFound},
      {"en-US", 6, u"Main"},     {"en-US", 7, u"Caf\u00e9"}, {"en-US", 8, u"Eighth"},      {"en-US", 9, u"Fonted"},
      {"en-US", 10, kNotFound},  {"fr-FR", 1, u"Principal"}, {"fr-FR", 2, kOtherLanguage}, {"de-DE", 1, kOtherLanguage},
      {"en", 1, kOtherLanguage},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(Get(Each.Language, Each.Id), Each.Text) << Each.Language << " " << Each.Id;
  }
}

TEST_F(HiiStringsTest, SetStringRebuildsOnlyItsLanguage) {
  struct Case {
    EFI_STRING_ID Id;
    const char16_t *Text;
  };
  // A string of a block of two, a skipped id, a duplicate, an SCSU text, a
  // fonted one, and an id no block reaches yet in French.
  const Case English[] = {{2, u"Second"}, {4, u"Fourth"}, {6, u"Sixth"}, {7, u"Seventh"}, {9, u"Ninth"}};
  // The sets build on one another, each rebuilding the package the last one left, so a shifted id
  // would show in the readback below.
  for (const Case &Each : English) {
    ASSERT_EQ(Str->SetString(Str, Handle, Each.Id, (const CHAR8 *)"en-US", (EFI_STRING)Each.Text, nullptr),
              EFI_SUCCESS);
  }
  // The French package ends at id 1, but the list has given out ids up to 9, so 8 is allowed.
  ASSERT_EQ(Str->SetString(Str, Handle, 8, (const CHAR8 *)"fr-FR", (EFI_STRING)u"Huit", nullptr), EFI_SUCCESS);
  // Id 1 must still be "Main" although its former duplicate, id 6, now has a text of its own. Ids
  // 3 and 5 stay skipped around the new text at 4.
  const std::vector<std::u16string> Expected = {u"Main",  u"Second",  kNotFound, u"Fourth", kNotFound,
                                                u"Sixth", u"Seventh", u"Eighth", u"Ninth"};
  for (EFI_STRING_ID Id = 1; Id <= 9; Id++) {
    EXPECT_EQ(Get("en-US", Id), Expected[Id - 1]) << Id;
  }
  EXPECT_EQ(Get("fr-FR", 1), u"Principal");
  EXPECT_EQ(Get("fr-FR", 8), u"Huit");
  EXPECT_EQ(Get("fr-FR", 7), kOtherLanguage) << "the ids between stay skipped";
  EXPECT_EQ(Str->SetString(Str, Handle, 10, (const CHAR8 *)"en-US", (EFI_STRING)u"x", nullptr), EFI_NOT_FOUND)
      << "an id the list never gave out";
  // Setting a text does not create a package for a missing language, as NewString does.
  EXPECT_EQ(Str->SetString(Str, Handle, 1, (const CHAR8 *)"de-DE", (EFI_STRING)u"x", nullptr), EFI_NOT_FOUND);
}

TEST_F(HiiStringsTest, NewStringGivesOneIdInEveryLanguage) {
  EFI_STRING_ID Id = 0;
  ASSERT_EQ(Str->NewString(Str, Handle, &Id, (const CHAR8 *)"fr-FR", nullptr, (EFI_STRING)u"Nouveau", nullptr),
            EFI_SUCCESS);
  // English decides the id: its last is 9, while French had ended at 1.
  EXPECT_EQ(Id, 10);
  EXPECT_EQ(Get("fr-FR", 10), u"Nouveau");
  EXPECT_EQ(Get("en-US", 10), u"Nouveau");
  // A language the list lacks gets its package, with its name after the string.
  ASSERT_EQ(Str->NewString(Str, Handle, &Id, (const CHAR8 *)"de-DE", u"Deutsch", (EFI_STRING)u"Neu", nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Id, 11);
  // The German package is new, yet its string takes the list's id 11 and not 1; its language name
  // follows at 12.
  EXPECT_EQ(Get("de-DE", 11), u"Neu");
  EXPECT_EQ(Get("de-DE", 12), u"Deutsch");
  EXPECT_EQ(Get("en-US", 11), u"Neu");
  EXPECT_EQ(Get("en-US", 1), u"Main");
  EXPECT_EQ(Languages(), "en-US;fr-FR;de-DE");
  ASSERT_EQ(Str->NewString(Str, Handle, &Id, (const CHAR8 *)"en-US", nullptr, (EFI_STRING)u"Next", nullptr),
            EFI_SUCCESS);
  // English itself ends at 11, but the German name holds 12, so the list's next id is 13.
  EXPECT_EQ(Id, 13) << "after the language name's id";
}

TEST_F(HiiStringsTest, LanguagesAndSecondaryLanguages) {
  EXPECT_EQ(Languages(), "en-US;fr-FR");
  UINTN Small = 4;
  char Buffer[16] = {};
  EXPECT_EQ(Str->GetLanguages(Str, Handle, (CHAR8 *)Buffer, &Small), EFI_BUFFER_TOO_SMALL);
  // The size reported back is that of both tags, the ';' and the terminator, 12 bytes.
  EXPECT_EQ(Small, sizeof("en-US;fr-FR"));
  UINTN Size = sizeof(Buffer);
  EXPECT_EQ(Str->GetSecondaryLanguages(Str, Handle, (const CHAR8 *)"fr-FR", (CHAR8 *)Buffer, &Size), EFI_SUCCESS);
  EXPECT_STREQ(Buffer, "fr-CA");
  // The call before wrote the size it used, 6, into Size, so the full room is set again.
  Size = sizeof(Buffer);
  EXPECT_EQ(Str->GetSecondaryLanguages(Str, Handle, (const CHAR8 *)"en-US", (CHAR8 *)Buffer, &Size), EFI_SUCCESS);
  // No secondary languages is a success with an empty string, which must overwrite the "fr-CA"
  // left in Buffer.
  EXPECT_STREQ(Buffer, "");
  EXPECT_EQ(Str->GetSecondaryLanguages(Str, Handle, (const CHAR8 *)"de-DE", (CHAR8 *)Buffer, &Size),
            EFI_INVALID_LANGUAGE);
}

}  // namespace

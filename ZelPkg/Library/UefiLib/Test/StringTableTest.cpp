// Component-name tables: membership of the supported list, lookups by code,
// additions and release.
#include <Library/BaseLib.h>
#include <Library/UefiLib.h>

#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

#include <string>

namespace {

// Checks lookups in, additions to and release of tables that pair language codes with names. A
// lookup has to pass two tests: the language must be in the supported list, and a table row must
// match it. The Iso639 flag selects the list format, either three-letter codes run together or
// codes separated by semicolons. Text turns a null result into "(none)", so found and missing
// names can be compared in the same way.
std::u16string Text(const CHAR16 *String) {
  return String == nullptr ? u"(none)" : std::u16string(reinterpret_cast<const char16_t *>(String));
}

// One row can serve several codes: this one answers both the three-letter "eng" and the two-letter
// "en".
CHAR8 kEngEn[] = "eng;en";
CHAR16 kName[] = u"Network Driver";
CHAR8 kFr[] = "fr";
CHAR16 kNom[] = u"Pilote";

TEST(UnicodeStringTable, LookupNeedsAMemberAndAMatchingRow) {
  FirmwareTestMachine Machine;
  // The row of null pointers ends the table; no length is passed to the lookup.
  const EFI_UNICODE_STRING_TABLE Table[] = {{kEngEn, kName}, {kFr, kNom}, {nullptr, nullptr}};
  struct Case {
    const char *Language, *Supported;
    BOOLEAN Iso639;
    EFI_STATUS Status;
    std::u16string Name;
  };
  // In "fraeng" the codes are read three bytes at a time, "fra" and then "eng". In "fr;;en" the
  // empty entry between the semicolons is passed over and "en" is still found.
  const Case Cases[] = {
      {"en", "en", FALSE, EFI_SUCCESS, u"Network Driver"},
      {"en", "fr;;en", FALSE, EFI_SUCCESS, u"Network Driver"},
      {"eng", "eng", TRUE, EFI_SUCCESS, u"Network Driver"},
      {"eng", "fraeng", TRUE, EFI_SUCCESS, u"Network Driver"},
      {"fr", "en;fr", FALSE, EFI_SUCCESS, u"Pilote"},
      {"fr", "en", FALSE, EFI_UNSUPPORTED, u"(none)"},
      {"en-US", "en", FALSE, EFI_UNSUPPORTED, u"(none)"},         // membership needs the whole code
      {"en-US", "en-US", FALSE, EFI_SUCCESS, u"Network Driver"},  // a row code "en" begins it
      {"de", "de", FALSE, EFI_UNSUPPORTED, u"(none)"},            // supported, but no row
      {"e", "eng", TRUE, EFI_UNSUPPORTED, u"(none)"},             // shorter than a code
      {"eng", "en", TRUE, EFI_UNSUPPORTED, u"(none)"},            // a list cut short
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(testing::Message() << Each.Language << " in " << Each.Supported);
    CHAR16 *Name = nullptr;
    EXPECT_EQ(LookupUnicodeStringInTable(Each.Language, Each.Supported, Table, &Name, Each.Iso639), Each.Status);
    EXPECT_EQ(Text(Name), Each.Name);
  }
  CHAR16 *Name = nullptr;
  // A null language or output pointer is an invalid parameter, whereas a null supported list or
  // table, as in the last two calls, only means that nothing is supported.
  EXPECT_EQ(LookupUnicodeStringInTable(nullptr, "en", Table, &Name, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LookupUnicodeStringInTable("en", "en", Table, nullptr, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LookupUnicodeStringInTable("en", nullptr, Table, &Name, FALSE), EFI_UNSUPPORTED);
  EXPECT_EQ(LookupUnicodeStringInTable("en", "en", nullptr, &Name, FALSE), EFI_UNSUPPORTED);
}

TEST(UnicodeStringTable, AddAppendsOwnCopiesOnce) {
  FirmwareTestMachine Machine;
  EFI_UNICODE_STRING_TABLE *Table = nullptr;
  CHAR8 Language[] = "en";
  CHAR16 Name[] = u"First";
  // The table starts as null and is passed by address, because an addition can create or replace
  // it.
  ASSERT_EQ(AddUnicodeStringToTable(Language, "en;fr", &Table, Name, FALSE), EFI_SUCCESS);
  // Changing the caller's buffers after the addition shows that the table kept its own copies; the
  // lookup below must still find "First" under "en".
  Language[0] = 'x';
  Name[0] = u'x';
  ASSERT_EQ(AddUnicodeStringToTable("fr", "en;fr", &Table, u"Second", FALSE), EFI_SUCCESS);
  EFI_UNICODE_STRING_TABLE *Before = Table;
  EXPECT_EQ(AddUnicodeStringToTable("en", "en;fr", &Table, u"Again", FALSE), EFI_ALREADY_STARTED);
  // A refused duplicate leaves the caller's table pointer as it was.
  EXPECT_EQ(Table, Before);
  EXPECT_EQ(AddUnicodeStringToTable("de", "en;fr", &Table, u"Nein", FALSE), EFI_UNSUPPORTED);
  // "fr" already has a row, yet the result is not EFI_ALREADY_STARTED: the empty name is rejected
  // before duplicates are looked for.
  EXPECT_EQ(AddUnicodeStringToTable("fr", "en;fr", &Table, u"", FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AddUnicodeStringToTable("fr", nullptr, &Table, u"x", FALSE), EFI_UNSUPPORTED);
  EXPECT_EQ(AddUnicodeStringToTable("fr", "fr", nullptr, u"x", FALSE), EFI_INVALID_PARAMETER);

  CHAR16 *Found = nullptr;
  ASSERT_EQ(LookupUnicodeStringInTable("en", "en;fr", Table, &Found, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Text(Found), u"First");
  ASSERT_EQ(LookupUnicodeStringInTable("fr", "en;fr", Table, &Found, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Text(Found), u"Second");
  // The two additions fill rows 0 and 1, so row 2 must be the terminator; the refused calls added
  // nothing.
  EXPECT_EQ(Table[2].Language, nullptr);
  EXPECT_EQ(FreeUnicodeStringTable(Table), EFI_SUCCESS);
  EXPECT_EQ(FreeUnicodeStringTable(nullptr), EFI_SUCCESS);
}

TEST(UnicodeStringTable, Iso639CodesCompareThreeBytes) {
  FirmwareTestMachine Machine;
  const UINT8 Bytes[] = {0xFF, 0x01, 0x02, 0x03, 0xEE};
  // The bytes 01 02 03 read as little-endian give 0x030201. The 0xFF before them and the 0xEE
  // after them would show up in the result if the read strayed.
  EXPECT_EQ(ReadUnaligned24(reinterpret_cast<const UINT32 *>(Bytes + 1)), 0x030201u);
  EXPECT_TRUE(CompareIso639LanguageCode("eng", "eng"));
  // The fourth characters differ, but only the first three are compared.
  EXPECT_TRUE(CompareIso639LanguageCode("engx", "engy"));
  EXPECT_FALSE(CompareIso639LanguageCode("eng", "enh"));
  EXPECT_FALSE(CompareIso639LanguageCode("fra", "eng"));
}

}  // namespace

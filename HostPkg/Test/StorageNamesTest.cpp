// The rules the folder volumes apply before touching the host: FAT names,
// path splitting, name conversion, attribute mapping and time zones.
#include <HostPkg/StorageFileInfo.h>
#include <HostPkg/StorageNames.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Host::Storage;

// Checks the storage helpers with tables of inputs and expected results, without a volume or a
// host file. The name tests cover which names are valid, how paths split, which names compare
// equal and how text converts between UTF-8 and UCS-2. The file information tests map host modes
// and times to their EFI forms and back.
TEST(StorageNames, FatNameRules) {
  // The length limit is 255 characters, so 255 passes and 256 fails. The last two rows are a
  // control character and a lone surrogate, which is not a character in UCS-2.
  struct Case {
    std::u16string Name;
    bool Valid;
  } Cases[] = {
      {u"readme.txt", true},
      {u"with space & [brackets] +=;,", true},
      {u"\u00e9t\u00e9", true},
      {std::u16string(255, u'x'), true},
      {std::u16string(256, u'x'), false},
      {u"", false},
      {u"a\\b", false},
      {u"a/b", false},
      {u"a:b", false},
      {u"a*b", false},
      {u"a?b", false},
      {u"a\"b", false},
      {u"a<b", false},
      {u"a>b", false},
      {u"a|b", false},
      {u"a\x1f", false},
      {std::u16string(u"a") + char16_t(0xDC00), false},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(IsValidName(Each.Name), Each.Valid) << Each.Name.size() << " characters";
  }
}

// Doubled and trailing backslashes add no empty elements, so "a\\b\" gives just "a" and "b", while
// "." and ".." are kept as elements and not resolved. One invalid element, such as "b*" or "fs0:",
// fails the whole path.
TEST(StorageNames, PathsSplitAtBackslashes) {
  struct Case {
    std::u16string Text;
    EFI_STATUS Status;
    bool Absolute;
    std::vector<std::u16string> Elements;
  } Cases[] = {
      {u"", EFI_SUCCESS, false, {}},
      {u"\\", EFI_SUCCESS, true, {}},
      {u"\\EFI\\BOOT\\app.efi", EFI_SUCCESS, true, {u"EFI", u"BOOT", u"app.efi"}},
      {u"a\\\\b\\", EFI_SUCCESS, false, {u"a", u"b"}},
      {u"..\\.\\x", EFI_SUCCESS, false, {u"..", u".", u"x"}},
      {u"a\\b*\\c", EFI_INVALID_PARAMETER, false, {}},
      {u"fs0:\\a", EFI_INVALID_PARAMETER, false, {}},
  };
  for (const Case &Each : Cases) {
    ParsedPath Parsed;
    ASSERT_EQ(ParsePath(Each.Text.c_str(), Parsed), Each.Status) << std::string(Each.Text.begin(), Each.Text.end());
    // After a failure the contents of Parsed are not checked, so callers should not rely on them.
    if (Each.Status == EFI_SUCCESS) {
      EXPECT_EQ(Parsed.Absolute, Each.Absolute);
      EXPECT_EQ(Parsed.Elements, Each.Elements);
    }
  }
}

TEST(StorageNames, CaseFoldsAsciiAndLatinLetters) {
  EXPECT_TRUE(NamesEqualNoCase(u"ReadMe.TXT", u"readme.txt"));
  EXPECT_TRUE(NamesEqualNoCase(u"\u00e9t\u00e9", u"\u00c9T\u00c9"));
  EXPECT_FALSE(NamesEqualNoCase(u"a.txt", u"a.txt2"));
  // The two signs are 0x20 apart, like a letter's two cases, so folding by that distance alone
  // would wrongly match them. The same holds for "[" and "{" below.
  EXPECT_FALSE(NamesEqualNoCase(u"\u00f7", u"\u00d7")) << "division and multiplication signs are not letters";
  EXPECT_FALSE(NamesEqualNoCase(u"[", u"{"));
}

TEST(StorageNames, HostNamesConvertOnlyWhenTheyCanBeShown) {
  std::u16string Wide;
  ASSERT_TRUE(Utf8ToUcs2("\xC3\x89t\xC3\xA9 \xE2\x82\xAC", Wide));
  EXPECT_EQ(Wide, u"\u00c9t\u00e9 \u20ac");
  std::string Narrow;
  ASSERT_TRUE(Ucs2ToUtf8(Wide, Narrow));
  EXPECT_EQ(Narrow, "\xC3\x89t\xC3\xA9 \xE2\x82\xAC");
  for (const char *Bad : {"\xF0\x9F\x98\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xFF"}) {
    EXPECT_FALSE(Utf8ToUcs2(Bad, Wide)) << "outside the plane, cut, overlong, surrogate or no UTF-8";
  }
  EXPECT_FALSE(Ucs2ToUtf8(std::u16string(1, char16_t(0xD800)), Narrow));
}

// Read-only comes from the mode and needs all write bits clear: 0464 still has the group's, so it
// is not read-only. Without a record a file gets the archive bit; a record replaces that default,
// even when it is 0. The read-only and directory bits in a record (0x11) are ignored, as the
// host's own mode and type decide them.
TEST(StorageFileInfo, AttributesFromModeAndRecord) {
  struct Case {
    bool Directory;
    mode_t Mode;
    std::optional<UINT8> Record;
    UINT64 Expected;
  } Cases[] = {
      {false, S_IFREG | 0644, std::nullopt, EFI_FILE_ARCHIVE},
      {false, S_IFREG | 0444, std::nullopt, EFI_FILE_READ_ONLY | EFI_FILE_ARCHIVE},
      {false, S_IFREG | 0464, std::nullopt, EFI_FILE_ARCHIVE},
      {false, S_IFREG | 0644, UINT8(0), 0},
      {false, S_IFREG | 0644, UINT8(EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | 0x11), EFI_FILE_HIDDEN | EFI_FILE_SYSTEM},
      {true, S_IFDIR | 0755, std::nullopt, EFI_FILE_DIRECTORY},
      {true, S_IFDIR | 0555, UINT8(EFI_FILE_HIDDEN), EFI_FILE_DIRECTORY | EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN},
  };
  for (const Case &Each : Cases) {
    NodeStat Node;
    Node.Directory = Each.Directory;
    Node.Mode = Each.Mode;
    EXPECT_EQ(FileAttributes(Node, Each.Record), Each.Expected) << std::oct << Each.Mode;
  }
  // Setting read-only clears every write bit, but clearing it gives back only the owner's: 0664
  // becomes 0444, and 0444 becomes 0644. The file type bits are not part of the result.
  EXPECT_EQ(ModeWithReadOnly(S_IFREG | 0664, true), 0444u);
  EXPECT_EQ(ModeWithReadOnly(S_IFREG | 0444, false), 0644u);
}

// The zone is the number of minutes to add to local time to get UTC: 01:00 with -60 and 23:00 the
// day before with 60 are both midnight UTC, 946684800. The refused rows each break one range, such
// as a nanosecond of 1000000000 or a zone of 1441, one past the limit.
TEST(StorageFileInfo, TimesHonourTheirZone) {
  struct Case {
    EFI_TIME Time;
    bool Valid;
    time_t Expected;
  } Cases[] = {
      {{2000, 1, 1, 0, 0, 0, 0, 5, 0, 0, 0}, true, 946684800},
      {{2000, 1, 1, 1, 0, 0, 0, 0, -60, 0, 0}, true, 946684800},
      {{1999, 12, 31, 23, 0, 0, 0, 0, 60, 0, 0}, true, 946684800},
      {{2000, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
      {{2000, 2, 30, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
      {{2000, 1, 1, 24, 0, 0, 0, 0, 0, 0, 0}, false, 0},
      {{2000, 1, 1, 0, 0, 0, 0, 1000000000, 0, 0, 0}, false, 0},
      {{2000, 1, 1, 0, 0, 0, 0, 0, 1441, 0, 0}, false, 0},
  };
  for (const Case &Each : Cases) {
    timespec Host{};
    ASSERT_EQ(HostTimeFromEfi(Each.Time, Host), Each.Valid) << int(Each.Time.Month) << "/" << int(Each.Time.Day);
    if (Each.Valid) {
      EXPECT_EQ(Host.tv_sec, Each.Expected);
      EXPECT_EQ(Host.tv_nsec, Each.Time.Nanosecond);
    }
  }
  // Local time with no zone goes to the host and back unchanged.
  EFI_TIME Local{2023, 7, 4, 9, 15, 30, 0, 250, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
  timespec Host{};
  ASSERT_TRUE(HostTimeFromEfi(Local, Host));
  EFI_TIME Back = EfiTimeFromHost(Host);
  // Compares all bytes, so the pad fields must come back as zero too, along with the 250
  // nanoseconds and the unspecified zone.
  EXPECT_EQ(std::memcmp(&Back, &Local, sizeof(EFI_TIME)), 0);
}

}  // namespace

// The configuration-string half of the HII library over the machine's HII
// database with the firmware's configuration routing: headers, matching,
// package lists and the browser's uncommitted values.
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiConfigRoutingLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FormBrowser2.h>

#include <gtest/gtest.h>

#include "HiiRoutingTestMachine.h"

#include <cstring>
#include <string>
#include <vector>

#include "IfrTestWalker.h"

namespace {

// Takes over the pool string and frees it, so a test can compare a result without cleaning up.
// NULL becomes a visible text, which makes a failed call show up as a plain mismatch.
std::u16string Take(EFI_STRING String) {
  std::u16string Copy = String == nullptr ? u"<null>" : String;
  if (String != nullptr) {
    FreePool(String);
  }
  return Copy;
}

// Its letters show the case of the hex digits and its uneven bytes show their order: the first
// field, 0xabcdef01, lies in memory as 01 ef cd ab.
EFI_GUID kHexGuid = {0xabcdef01, 0x2345, 0x6789, {0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89}};
// Identifies package lists, and also serves as a second formset GUID that differs from kHexGuid.
EFI_GUID kListGuid = {0x19a4c1d2, 0x6e0b, 0x4f3c, {0x8a, 0x71, 0x52, 0x0d, 0xe3, 0x96, 0x4b, 0x2f}};

// gtest builds a new fixture for each test, so the handles and package lists of one test are not
// seen by the next.
class HiiConfig : public ::testing::Test {
 protected:
  HiiRoutingTestMachine Machine;
};

TEST_F(HiiConfig, HeadersSpellTheirPartsInLowerCaseHex) {
  EFI_HANDLE WithPath = nullptr;
  // One vendor node of 0x14 = 20 bytes, a four-byte header and a GUID, then the four-byte end
  // node. All 24 bytes appear in the header, as 48 digits.
  const UINT8 Path[] = {0x01, 0x04, 0x14, 0x00, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89,
                        0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0x7F, 0xFF, 0x04, 0x00};
  ASSERT_EQ(gBS->InstallProtocolInterface(&WithPath, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, (VOID *)Path),
            EFI_SUCCESS);
  EFI_HANDLE WithoutPath = nullptr;
  // A valid handle that carries some other protocol: its PATH has to stay empty, just as for a
  // null handle.
  ASSERT_EQ(gBS->InstallProtocolInterface(&WithoutPath, &gEfiHiiConfigAccessProtocolGuid, EFI_NATIVE_INTERFACE,
                                          (VOID *)&kHexGuid),
            EFI_SUCCESS);
  struct {
    const EFI_GUID *Guid;
    const CHAR16 *Name;
    EFI_HANDLE Handle;
    // GUID and PATH are spelled byte by byte in memory order, but NAME as four digits per
    // character with the high digits first: "IP4" is 0049, 0050, 0034.
    std::u16string Expected;
  } Cases[] = {
      {nullptr, nullptr, nullptr, u"GUID=&NAME=&PATH="},
      {&kHexGuid, nullptr, nullptr, u"GUID=01efcdab45238967abcdef0123456789&NAME=&PATH="},
      {nullptr, u"IP4", nullptr, u"GUID=&NAME=004900500034&PATH="},
      {nullptr, u"Ab", WithoutPath, u"GUID=&NAME=00410062&PATH="},
      {nullptr, nullptr, WithPath, u"GUID=&NAME=&PATH=01041400abcdef0123456789abcdef01234567897fff0400"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(Take(HiiBuildConfigHeader(Case.Guid, Case.Name, Case.Handle)), Case.Expected);
  }
  // The empty header is 5 + 6 + 6 characters long, without its terminator.
  EXPECT_EQ(std::u16string(u"GUID=&NAME=&PATH=").size(), 17u);
}

// The text is changed in place. Keys such as OFFSET keep their capitals, while every value is
// lowered, even the "Ab" of NAME.
TEST_F(HiiConfig, LoweringTouchesOnlyValues) {
  std::u16string Text = u"GUID=ABCDEF&NAME=Ab&OFFSET=FF&WIDTH=0A";
  HiiLowerCaseConfigValues(Text.data());
  EXPECT_EQ(Text, u"GUID=abcdef&NAME=ab&OFFSET=ff&WIDTH=0a");
}

// Only the part from the start mark up to the stop mark counts, so different names after "&NAME="
// still compare equal. A longer value (12 against 123), a missing mark and a difference in case
// each make the texts unequal.
TEST_F(HiiConfig, SubstringsCompareFromStartToStop) {
  struct {
    const CHAR16 *First;
    const CHAR16 *Second;
    bool Equal;
  } Cases[] = {
      {u"GUID=12&NAME=a", u"GUID=12&NAME=b", true},   {u"GUID=12&NAME=a", u"GUID=13&NAME=a", false},
      {u"GUID=12&NAME=a", u"GUID=123&NAME=a", false}, {u"GUID=12&NAME=a", u"GUID=12", false},
      {u"GUID=ab&NAME=", u"GUID=AB&NAME=", false},    {u"x", u"GUID=&NAME=", false},
  };
  for (const auto &Case : Cases) {
    // Comparing with TRUE turns the BOOLEAN into a bool, the type of the expected value.
    EXPECT_EQ(HiiCompareSubstringsBetween(Case.First, Case.Second, u"GUID=", u"&NAME=") == TRUE, Case.Equal)
        << std::string(Case.First, Case.First + 5);
  }
}

// A null GUID or name matches anything, and digits after "PATH=" change nothing. The comparison is
// case-sensitive: the header with an upper-case GUID fails although it spells the same bytes.
TEST_F(HiiConfig, HeadersMatchByGuidAndNameNeverByPath) {
  std::u16string Built = Take(HiiBuildConfigHeader(&kHexGuid, u"Data", nullptr));
  std::u16string WithPath = Built + u"0104";
  std::u16string UpperGuid = u"GUID=01EFCDAB45238967ABCDEF0123456789&NAME=0044006100740061&PATH=";
  struct {
    const std::u16string &Header;
    const EFI_GUID *Guid;
    const CHAR16 *Name;
    bool Matches;
  } Cases[] = {
      {Built, &kHexGuid, u"Data", true},      {WithPath, &kHexGuid, u"Data", true}, {Built, nullptr, nullptr, true},
      {Built, &kListGuid, u"Data", false},    {Built, &kHexGuid, u"Date", false},   {Built, nullptr, u"Data", true},
      {UpperGuid, &kHexGuid, nullptr, false},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(HiiConfigHeaderMatches((EFI_STRING)Case.Header.c_str(), Case.Guid, Case.Name) == TRUE, Case.Matches);
  }
}

// Two lists may share a GUID, and both must then be found, in the order they were added. The
// returned array ends with a null handle and belongs to the caller, who frees it.
TEST_F(HiiConfig, ListsAreFoundByTheirGuid) {
  std::vector<UINT8> Forms = FormsArray({FormSetBytes(kHexGuid), EndBytes()});
  EFI_HII_HANDLE First = HiiAddPackages(&kListGuid, nullptr, Forms.data(), nullptr);
  EFI_HII_HANDLE Second = HiiAddPackages(&kListGuid, nullptr, Forms.data(), nullptr);
  EFI_HII_HANDLE Other = HiiAddPackages(&kHexGuid, nullptr, Forms.data(), nullptr);
  ASSERT_TRUE(First != nullptr && Second != nullptr && Other != nullptr);

  EFI_HII_HANDLE *Found = HiiListHandles(&kListGuid);
  ASSERT_NE(Found, nullptr);
  EXPECT_EQ(Found[0], First);
  EXPECT_EQ(Found[1], Second);
  EXPECT_EQ(Found[2], nullptr);
  FreePool(Found);

  EFI_HII_HANDLE *All = HiiListHandles(nullptr);
  ASSERT_NE(All, nullptr);
  size_t Count = 0;
  while (All[Count] != nullptr) {
    Count++;
  }
  // The three lists added above are all there is, as the machine's database starts without any.
  EXPECT_EQ(Count, 3u);
  FreePool(All);

  EFI_GUID Unused = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // No match gives a null pointer, not an array holding just the terminator.
  EXPECT_EQ(HiiListHandles(&Unused), nullptr);
  EFI_GUID Guid;
  EXPECT_EQ(HiiGetPackageListGuid(Other, &Guid), EFI_SUCCESS);
  EXPECT_TRUE(CompareGuid(&Guid, &kHexGuid));
}

TEST_F(HiiConfig, FormSetsOfEveryFormsPackageAreCollectedInOrder) {
  std::vector<UINT8> FirstSet = FormSetBytes(kHexGuid);
  std::vector<UINT8> SecondSet = FormSetBytes(kListGuid);
  std::vector<UINT8> One = FormsArray({FirstSet, EndBytes()});
  // This package holds two formsets, but only its first is expected in the result: the collection
  // takes one formset from each forms package.
  std::vector<UINT8> Two = FormsArray({SecondSet, EndBytes(), FormSetBytes(kHexGuid), EndBytes()});
  EFI_HII_HANDLE Handle = HiiAddPackages(&kListGuid, nullptr, One.data(), Two.data(), nullptr);
  ASSERT_NE(Handle, nullptr);
  EFI_IFR_FORM_SET *Sets = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(HiiCollectFormSetOpCodes(Handle, &Sets, &Size), EFI_SUCCESS);
  std::vector<UINT8> Expected = FirstSet;
  Expected.insert(Expected.end(), SecondSet.begin(), SecondSet.end());
  // Size counts bytes, so the result is compared as raw bytes and not as an array of structures.
  EXPECT_EQ(std::vector<UINT8>((UINT8 *)Sets, (UINT8 *)Sets + Size), Expected);
  FreePool(Sets);
}

TEST_F(HiiConfig, CollectingStopsAtAMalformedOpCode) {
  // A zero length would loop; one past the package would read past it.
  for (UINT8 Length : {0, 1, 0x7F}) {
    // The bad opcode stands before the formset, so a walk that stops there cannot reach the
    // formset behind it. 0x7F is the largest length the seven-bit field can hold.
    std::vector<UINT8> Bad = {EFI_IFR_SUBTITLE_OP, Length};
    std::vector<UINT8> Forms = FormsArray({Bad, FormSetBytes(kHexGuid)});
    EFI_HII_HANDLE Handle = HiiAddPackages(&kListGuid, nullptr, Forms.data(), nullptr);
    ASSERT_NE(Handle, nullptr);
    // Both outputs start with values that are neither null nor zero, so the checks below prove
    // that a failing call resets them.
    EFI_IFR_FORM_SET *Sets = (EFI_IFR_FORM_SET *)&Handle;
    UINTN Size = 1;
    EXPECT_EQ(HiiCollectFormSetOpCodes(Handle, &Sets, &Size), EFI_NOT_FOUND) << (int)Length;
    EXPECT_EQ(Sets, nullptr);
    EXPECT_EQ(Size, 0u);
    HiiRemovePackages(Handle);
  }
  // A well-formed package without a formset is reported in the same way as a malformed one.
  std::vector<UINT8> NoSet = FormsArray({EndBytes()});
  EFI_HII_HANDLE Handle = HiiAddPackages(&kListGuid, nullptr, NoSet.data(), nullptr);
  EFI_IFR_FORM_SET *Sets = nullptr;
  UINTN Size = 0;
  EXPECT_EQ(HiiCollectFormSetOpCodes(Handle, &Sets, &Size), EFI_NOT_FOUND);
}

// A form browser that keeps one results text for any varstore.
struct FakeBrowser {
  // The initializers fill the protocol's two function pointers in the order it declares them.
  EFI_FORM_BROWSER2_PROTOCOL Protocol = {SendForm, Callback};
  // Static, because the callbacks are static and ignore the protocol pointer they get. The values
  // therefore outlast a test and have to be reset by the one that uses them.
  static inline std::u16string Results;
  static inline bool Refuse = false;

  // Fills the protocol's slot; the tests here only exchange data with the browser.
  static EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *, EFI_HII_HANDLE *, UINTN, EFI_GUID *,
                                    EFI_FORM_ID, const EFI_SCREEN_DESCRIPTOR *, EFI_BROWSER_ACTION_REQUEST *) {
    return EFI_UNSUPPORTED;
  }
  // Storing replaces the whole text. Retrieving follows the usual two-call pattern: a buffer that
  // is too small gets the needed size back, and the next call gets the data.
  static EFI_STATUS EFIAPI Callback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *Size, EFI_STRING Data, BOOLEAN Retrieve,
                                    const EFI_GUID *, const CHAR16 *) {
    if (Refuse) {
      return EFI_NOT_FOUND;
    }
    if (!Retrieve) {
      Results = Data;
      return EFI_SUCCESS;
    }
    // Succeeds without touching Size or Data, which is how this browser says that it has no
    // results.
    if (Results.empty()) {
      return EFI_SUCCESS;
    }
    // A size in bytes with the terminator included: a text of 25 characters needs 26 * 2 = 52.
    UINTN Needed = (Results.size() + 1) * sizeof(CHAR16);
    if (*Size < Needed) {
      *Size = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(Data, Results.c_str(), Needed);
    return EFI_SUCCESS;
  }
};

// Stands before the test that installs a browser. gtest runs the tests of a suite in the order
// they are defined unless told to shuffle them, and the library keeps a browser once it has found
// one.
TEST_F(HiiConfig, BrowserDataIsAbsentWithoutABrowser) {
  UINT8 Buffer[4] = {};
  EXPECT_FALSE(HiiReadBrowserData(&kHexGuid, u"Data", sizeof(Buffer), Buffer));
  EXPECT_FALSE(HiiWriteBrowserData(&kHexGuid, u"Data", sizeof(Buffer), Buffer, nullptr));
  EXPECT_EQ(HiiBrowserResultsData(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(HiiConfig, BrowserDataWrittenIsReadBack) {
  // The library keeps the browser it found: this one outlives the test.
  static FakeBrowser Browser;
  FakeBrowser::Results.clear();
  FakeBrowser::Refuse = false;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(
      gBS->InstallProtocolInterface(&Handle, &gEfiFormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE, &Browser.Protocol),
      EFI_SUCCESS);

  // No results yet: an empty text, and nothing to read.
  EXPECT_EQ(Take(HiiBrowserResultsData(&kHexGuid, u"Data", nullptr)), u"");
  // The fill pattern shows whether a read that returns FALSE has left the caller's buffer alone.
  std::vector<UINT8> Read(8, 0x5A);
  EXPECT_FALSE(HiiReadBrowserData(&kHexGuid, u"Data", Read.size(), Read.data()));
  EXPECT_EQ(Read, std::vector<UINT8>(8, 0x5A));

  // 3576 bytes are 0xDF8, the width expected below. Steps of 7 run through all 256 byte values
  // before repeating, so a lost or shifted byte shows in the comparison.
  std::vector<UINT8> Large(3576);
  for (size_t Index = 0; Index < Large.size(); Index++) {
    Large[Index] = (UINT8)(Index * 7);
  }
  ASSERT_TRUE(HiiWriteBrowserData(&kHexGuid, u"Data", Large.size(), Large.data(), nullptr));
  // rfind with position 0 tests for a prefix: it returns 0 only when the text starts with this
  // header.
  EXPECT_EQ(FakeBrowser::Results.rfind(u"OFFSET=0&WIDTH=0000000000000DF8&VALUE=", 0), 0u);
  std::vector<UINT8> Back(Large.size());
  ASSERT_TRUE(HiiReadBrowserData(&kHexGuid, u"Data", Back.size(), Back.data()));
  EXPECT_EQ(Back, Large);

  // A request element writes only the bytes it names.
  Large[2] = 0xC3;
  ASSERT_TRUE(HiiWriteBrowserData(&kHexGuid, u"Data", Large.size(), Large.data(), u"&OFFSET=2&WIDTH=1"));
  EXPECT_EQ(FakeBrowser::Results, u"OFFSET=2&WIDTH=1&VALUE=c3");
  // Clears the result of the full read, so that what is found afterwards can only come from the
  // short text.
  std::fill(Back.begin(), Back.end(), 0);
  ASSERT_TRUE(HiiReadBrowserData(&kHexGuid, u"Data", Back.size(), Back.data()));
  EXPECT_EQ(Back[2], 0xC3);
  // The full pattern had 7 here; the zero shows that a read leaves bytes alone that the results do
  // not name.
  EXPECT_EQ(Back[1], 0);

  // The callback now fails, and the write has to pass that on as FALSE.
  FakeBrowser::Refuse = true;
  EXPECT_FALSE(HiiWriteBrowserData(&kHexGuid, u"Data", Large.size(), Large.data(), nullptr));
}

}  // namespace

// String packages registered with, read from, written to and removed from
// the machine's HII database, with the package arrays the string tool makes.
#include <Guid/GlobalVariable.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <HostPkg/Memory.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <HostPkg/FirmwareTestMachine.h>
#include "UefiHiiLibTestStrDefs.h"

namespace {

// Exercises the HII string calls against the database of a test machine that the fixture builds
// for each test. A test registers package arrays under the one list GUID, reads or changes strings
// through the returned handle, and removes the list at the end. Results are checked through the
// library's own getters, through the raw bytes the database exports, and by comparing the
// library's pool blocks before and after. The getters copy and free what the library returns, so
// those pool comparisons see only what the library itself keeps.
EFI_GUID kListGuid = {0x5d3e1b7a, 0x44c2, 0x4f61, {0x8e, 0x0b, 0x91, 0x2a, 0x6c, 0x3f, 0x57, 0xd4}};

void Append(std::vector<UINT8> &To, const void *Data, size_t Size) {
  const UINT8 *From = (const UINT8 *)Data;
  To.insert(To.end(), From, From + Size);
}

// A package array of one string package, for a language the string tool
// does not write (the keyword languages): the UINT32 total length, the
// package header with its language tag, one UCS-2 block per string from
// id 1, the end block.
std::vector<UINT8> StringArray(const std::string &Language, const std::vector<std::u16string> &Strings) {
  // The fixed header starts zeroed, and its length fields are patched in at the end, once the
  // package size is known.
  std::vector<UINT8> Package(OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language));
  Append(Package, Language.c_str(), Language.size() + 1);
  // The header ends after the language tag's terminator: for "x-UEFI-ns" that is 46 + 10 = 56
  // bytes.
  UINT32 HeaderSize = (UINT32)Package.size();
  for (const std::u16string &String : Strings) {
    Package.push_back(EFI_HII_SIBT_STRING_UCS2);
    Append(Package, String.c_str(), (String.size() + 1) * sizeof(CHAR16));
  }
  Package.push_back(EFI_HII_SIBT_END);
  // The length takes the low 24 bits and the type the top 8, so a package must stay below 16 MB.
  // With the single string "kw" the length is 56 + 1 + 6 + 1 = 64.
  UINT32 Header = (UINT32)Package.size() | ((UINT32)EFI_HII_PACKAGE_STRINGS << 24);
  std::memcpy(&Package[0], &Header, 4);
  std::memcpy(&Package[4], &HeaderSize, 4);
  // The string blocks follow the header directly, so their offset equals the header size.
  std::memcpy(&Package[8], &HeaderSize, 4);

  std::vector<UINT8> Array(4);
  // The total counts its own four bytes, giving 68 for the "kw" example.
  UINT32 Total = (UINT32)(Package.size() + 4);
  std::memcpy(Array.data(), &Total, 4);
  Append(Array, Package.data(), Package.size());
  return Array;
}

class HiiLib : public ::testing::Test {
 protected:
  // Returns nullopt for a NULL result, which keeps a missing string distinct from an empty one;
  // the case table relies on that difference.
  std::optional<std::u16string> Get(EFI_HII_HANDLE Handle, EFI_STRING_ID Id, const char *Language) {
    EFI_STRING String = HiiGetString(Handle, Id, Language);
    if (String == NULL) {
      return std::nullopt;
    }
    std::u16string Result(String);
    FreePool(String);
    return Result;
  }
  std::optional<std::string> Languages(EFI_HII_HANDLE Handle) {
    CHAR8 *List = HiiGetSupportedLanguages(Handle);
    if (List == NULL) {
      return std::nullopt;
    }
    std::string Result(List);
    FreePool(List);
    return Result;
  }
  // Asks with size 0 first to learn the length, then exports into a buffer of exactly that size.
  std::vector<UINT8> Export(EFI_HII_HANDLE Handle) {
    UINTN Size = 0;
    EXPECT_EQ(gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, &Size, NULL), EFI_BUFFER_TOO_SMALL);
    std::vector<UINT8> List(Size);
    EXPECT_EQ(gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)List.data()),
              EFI_SUCCESS);
    return List;
  }
  // Derives the count from the buffer size the database asks for, without fetching the handles.
  // Any status other than "buffer too small" counts as no lists.
  UINTN ListCount() {
    UINTN Size = 0;
    EFI_STATUS Status = gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, NULL);
    return Status == EFI_BUFFER_TOO_SMALL ? Size / sizeof(EFI_HII_HANDLE) : 0;
  }
  // Size is the exact byte count stored, so the caller decides whether the terminator goes in:
  // "fr-FR" takes 6 bytes with it and 5 without.
  void SetPlatformLang(const void *Value, size_t Size) {
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid,
                               EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, Size,
                               const_cast<void *>(Value)),
              EFI_SUCCESS);
  }
  // The address of HiiGetString selects the owner whose blocks are listed, so allocations of other
  // owners do not disturb a before and after comparison.
  std::vector<UINTN> LibraryPool() {
    Host::MemoryServices &Memory = Machine.Machine().Memory();
    return Memory.PoolSizesOwnedBy(Memory.OwnerOf(reinterpret_cast<const VOID *>(&HiiGetString)));
  }

  FirmwareTestMachine Machine;
};

TEST_F(HiiLib, AddedPackagesAreOneListWithTheirBytesAndAnEndPackage) {
  std::vector<UINT8> Keyword = StringArray("x-UEFI-ns", {u"kw"});
  // The leading length may sit at any address.
  std::vector<UINT8> Unaligned(1);
  Append(Unaligned, Keyword.data(), Keyword.size());
  UINTN Lists = ListCount();

  // The first NULL is the driver handle; the last one ends the variable argument list and must not
  // be left out.
  EFI_HII_HANDLE Handle = HiiAddPackages(&kListGuid, NULL, UefiHiiLibTestStrings, Unaligned.data() + 1, NULL);
  ASSERT_NE(Handle, nullptr);
  EXPECT_EQ(ListCount(), Lists + 1);

  // A package list header is the 16-byte GUID followed by a UINT32 length, which is filled in
  // last.
  std::vector<UINT8> Expected(20);
  std::memcpy(Expected.data(), &kListGuid, sizeof(kListGuid));
  // Each array's leading length is dropped, since the list holds only the packages, in argument
  // order.
  Append(Expected, UefiHiiLibTestStrings + 4, sizeof(UefiHiiLibTestStrings) - 4);
  Append(Expected, Keyword.data() + 4, Keyword.size() - 4);
  // The end package is a bare header, length 4 and type 0xDF. The size is passed explicitly
  // because the literal contains zero bytes.
  Append(Expected, "\x04\x00\x00\xDF", 4);
  UINT32 Length = (UINT32)Expected.size();
  std::memcpy(&Expected[16], &Length, 4);
  EXPECT_EQ(Export(Handle), Expected);

  HiiRemovePackages(Handle);
  EXPECT_EQ(ListCount(), Lists);
}

TEST_F(HiiLib, NothingToAddRegistersNothing) {
  // Four is the length field alone, so this array carries no package.
  const UINT8 Empty[] = {4, 0, 0, 0};
  UINTN Lists = ListCount();
  std::vector<UINTN> Pool = LibraryPool();
  EXPECT_EQ(HiiAddPackages(&kListGuid, NULL, NULL), nullptr);
  EXPECT_EQ(HiiAddPackages(&kListGuid, NULL, Empty, Empty, NULL), nullptr);
  EXPECT_EQ(ListCount(), Lists);
  EXPECT_EQ(LibraryPool(), Pool);
}

TEST_F(HiiLib, StringsByIdAndLanguageUntilRemoved) {
  // Taken before the list is added, so the comparison after removal covers the whole life of the
  // list.
  std::vector<UINTN> Pool = LibraryPool();
  EFI_HII_HANDLE Handle = HiiAddPackages(&kListGuid, Machine.ImageHandle(), UefiHiiLibTestStrings, NULL);
  ASSERT_NE(Handle, nullptr);
  EFI_HANDLE Driver = nullptr;
  EXPECT_EQ(gHiiDatabase->GetPackageListHandle(gHiiDatabase, Handle, &Driver), EFI_SUCCESS);
  EXPECT_EQ(Driver, Machine.ImageHandle());
  // The order matters: the first language listed is the fallback in the cases below.
  EXPECT_EQ(Languages(Handle), "en-US;fr-FR");

  struct {
    EFI_STRING_ID Id;
    const char *Language;
    std::optional<std::u16string> Expected;
  } Cases[] = {
      {STR_GREETING, "en-US", u"Hello"},
      {STR_GREETING, "fr-FR", u"Bonjour"},
      {STR_FAREWELL, "fr", u"Au revoir"},
      {STR_FAREWELL, "fr-CA", u"Au revoir"},
      {STR_FAREWELL, "fr-FR;en-US", u"Au revoir"},
      // Unknown or no language: the first one of the package.
      {STR_FAREWELL, "de-DE", u"Goodbye"},
      {STR_FAREWELL, NULL, u"Goodbye"},
      {STR_ONLY_EN, "en-US", u"English only"},
      // The best language has no such string: no fall-back to another.
      {STR_ONLY_EN, "fr-FR", std::nullopt},
      // A number the source leaves out below its last holds an empty string.
      {3, "en-US", u""},
      {99, "en-US", std::nullopt},
  };
  for (const auto &Case : Cases) {
    // NULL is replaced by text because appending a null pointer to a std::string is undefined.
    SCOPED_TRACE(std::to_string(Case.Id) + " " + (Case.Language ? Case.Language : "NULL"));
    EXPECT_EQ(Get(Handle, Case.Id, Case.Language), Case.Expected);
  }

  HiiRemovePackages(Handle);
  EXPECT_EQ(Languages(Handle), std::nullopt);
  EXPECT_EQ(Get(Handle, STR_GREETING, "en-US"), std::nullopt);
  EXPECT_EQ(LibraryPool(), Pool);

  // Removing it again is a status assertion.
  std::string Report = Machine.ExpectStop([&] { HiiRemovePackages(Handle); });
  EXPECT_NE(Report.find("ASSERT_EFI_ERROR (Status = Not Found)"), std::string::npos) << Report;
}

TEST_F(HiiLib, NoLanguageFollowsPlatformLang) {
  EFI_HII_HANDLE Handle = HiiAddPackages(&kListGuid, NULL, UefiHiiLibTestStrings, NULL);
  ASSERT_NE(Handle, nullptr);
  // Nothing has been written to PlatformLang by this test yet, and the package's first language is
  // expected.
  EXPECT_EQ(Get(Handle, STR_GREETING, NULL), u"Hello");
  SetPlatformLang("fr-FR", 6);
  EXPECT_EQ(Get(Handle, STR_GREETING, NULL), u"Bonjour");
  // The caller's language comes first.
  EXPECT_EQ(Get(Handle, STR_GREETING, "en-US"), u"Hello");
  // The package has no German, so the lookup returns to its first language instead of failing.
  SetPlatformLang("de-DE", 6);
  EXPECT_EQ(Get(Handle, STR_GREETING, NULL), u"Hello");
  // A value stored without its terminator is still read as "fr-FR".
  SetPlatformLang("fr-FR", 5);
  EXPECT_EQ(Get(Handle, STR_GREETING, NULL), u"Bonjour");
  HiiRemovePackages(Handle);
}

TEST_F(HiiLib, SetStringMakesOneNewIdInEveryLanguageButTheKeywordOnes) {
  std::vector<UINT8> Keyword = StringArray("x-UEFI-ns", {u"kw"});
  EFI_HII_HANDLE Handle = HiiAddPackages(&kListGuid, NULL, UefiHiiLibTestStrings, Keyword.data(), NULL);
  ASSERT_NE(Handle, nullptr);
  EXPECT_EQ(Languages(Handle), "en-US;fr-FR;x-UEFI-ns");

  EFI_STRING_ID Id = HiiSetString(Handle, 0, const_cast<CHAR16 *>(u"Fresh"), NULL);
  // Zero is the failure value, so it can never be a valid new id.
  ASSERT_NE(Id, 0);
  EXPECT_NE(Id, STR_GREETING);
  EXPECT_NE(Id, STR_FAREWELL);
  EXPECT_NE(Id, STR_ONLY_EN);
  EXPECT_EQ(Get(Handle, Id, "en-US"), u"Fresh");
  EXPECT_EQ(Get(Handle, Id, "fr-FR"), u"Fresh");
  // The keyword package is left alone, still holding its one string at id 1.
  EXPECT_EQ(Get(Handle, 1, "x-UEFI-ns"), u"kw");

  // A second new string gets an id of its own.
  EFI_STRING_ID Second = HiiSetString(Handle, 0, const_cast<CHAR16 *>(u"Another"), NULL);
  ASSERT_NE(Second, 0);
  EXPECT_NE(Second, Id);
  EXPECT_EQ(Get(Handle, Id, "fr-FR"), u"Fresh");
  EXPECT_EQ(Get(Handle, Second, "fr-FR"), u"Another");
  HiiRemovePackages(Handle);

  // A list of keyword languages only has no language to create it in.
  EFI_HII_HANDLE KeywordOnly = HiiAddPackages(&kListGuid, NULL, Keyword.data(), NULL);
  // The same list GUID can be used again here because the earlier list has been removed.
  ASSERT_NE(KeywordOnly, nullptr);
  EXPECT_EQ(HiiSetString(KeywordOnly, 0, const_cast<CHAR16 *>(u"Fresh"), NULL), 0);
  // The refused call must not have added a string; the next new id is therefore 2, right after
  // "kw".
  EXPECT_EQ(Get(KeywordOnly, 2, "x-UEFI-ns"), std::nullopt);
  // Named by the caller, it is used.
  EXPECT_EQ(HiiSetString(KeywordOnly, 0, const_cast<CHAR16 *>(u"Named"), "x-UEFI-ns"), 2);
  EXPECT_EQ(Get(KeywordOnly, 2, "x-UEFI-ns"), u"Named");
  HiiRemovePackages(KeywordOnly);
}

TEST_F(HiiLib, SetStringReplacesInTheLanguagesAsked) {
  std::vector<UINT8> Keyword = StringArray("x-UEFI-ns", {u"kw"});
  EFI_HII_HANDLE Handle = HiiAddPackages(&kListGuid, NULL, UefiHiiLibTestStrings, Keyword.data(), NULL);
  ASSERT_NE(Handle, nullptr);

  EXPECT_EQ(HiiSetString(Handle, STR_GREETING, const_cast<CHAR16 *>(u"Hi"), NULL), STR_GREETING);
  EXPECT_EQ(Get(Handle, STR_GREETING, "en-US"), u"Hi");
  EXPECT_EQ(Get(Handle, STR_GREETING, "fr-FR"), u"Hi");
  // String ids are looked up per language package, so this id reaches "kw", the keyword package's
  // first string, which the NULL language list did not touch.
  EXPECT_EQ(Get(Handle, STR_GREETING, "x-UEFI-ns"), u"kw");

  EXPECT_EQ(HiiSetString(Handle, STR_FAREWELL, const_cast<CHAR16 *>(u"Salut"), "fr-FR"), STR_FAREWELL);
  EXPECT_EQ(Get(Handle, STR_FAREWELL, "fr-FR"), u"Salut");
  // Naming one language leaves the same id in the others unchanged.
  EXPECT_EQ(Get(Handle, STR_FAREWELL, "en-US"), u"Goodbye");

  // A list the caller gives is used as it is, keyword languages included.
  EXPECT_EQ(HiiSetString(Handle, STR_GREETING, const_cast<CHAR16 *>(u"key"), "en-US;x-UEFI-ns"), STR_GREETING);
  EXPECT_EQ(Get(Handle, STR_GREETING, "x-UEFI-ns"), u"key");
  EXPECT_EQ(Get(Handle, STR_GREETING, "en-US"), u"key");

  // Failures give 0: no languages at all, or one the package lacks.
  std::vector<UINTN> Pool = LibraryPool();
  EXPECT_EQ(HiiSetString(Handle, STR_GREETING, const_cast<CHAR16 *>(u"x"), ""), 0);
  EXPECT_EQ(HiiSetString(Handle, STR_GREETING, const_cast<CHAR16 *>(u"x"), "de-DE"), 0);
  // A failed call must also release whatever it allocated on the way.
  EXPECT_EQ(LibraryPool(), Pool);
  HiiRemovePackages(Handle);
}

}  // namespace

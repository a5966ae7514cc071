// The HII database protocol on a test machine: the build tool's packages
// go in, are listed, exported and removed; malformed lists are refused
// whole; notifications reach the functions registered for them.
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiFont.h>
#include <Protocol/HiiImage.h>

#include <HostPkg/HiiStringPackage.h>

#include "HiiFixtures.h"

namespace {

using namespace HiiFixtures;

using HiiDatabaseTest = HiiTest;

TEST_F(HiiDatabaseTest, BuildToolPackagesAreListedExportedAndRemoved) {
  Bytes Packages = SamplePackages();
  EFI_HII_HANDLE Handle = Add(PackageList(Packages));
  ASSERT_NE(Handle, nullptr);
  // The list's own GUID is kVendorB and the package inside has kVendorA, so the searches below can
  // tell which of the two is compared.
  EFI_HII_HANDLE Other = Add(PackageList(GuidPackage(kVendorA), kVendorB));

  EXPECT_EQ(List(EFI_HII_PACKAGE_TYPE_ALL, nullptr), (std::vector<EFI_HII_HANDLE>{Handle, Other}));
  EXPECT_EQ(List(EFI_HII_PACKAGE_STRINGS, nullptr), (std::vector<EFI_HII_HANDLE>{Handle}));
  EXPECT_EQ(List(EFI_HII_PACKAGE_TYPE_GUID, &kVendorA), (std::vector<EFI_HII_HANDLE>{Other}));
  EFI_STATUS Status = EFI_SUCCESS;
  // The optional third argument receives the status, which the returned vector alone could not
  // show.
  List(EFI_HII_PACKAGE_FORMS, nullptr, &Status);
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  List(EFI_HII_PACKAGE_TYPE_GUID, &kVendorB, &Status);
  EXPECT_EQ(Status, EFI_NOT_FOUND) << "the list's own GUID is not a GUID package";

  // One handle's worth of room is too little for two.
  UINTN Size = sizeof(EFI_HII_HANDLE);
  EFI_HII_HANDLE One[1] = {};
  EXPECT_EQ(Database_->ListPackageLists(Database_, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, One),
            EFI_BUFFER_TOO_SMALL);
  // The call writes back the room it needs for both handles, twice what it was given.
  EXPECT_EQ(Size, 2 * sizeof(EFI_HII_HANDLE));

  // The export is the list as it went in: header, packages, end package.
  Bytes Exported = Export(Handle);
  EXPECT_EQ(Exported, PackageList(Packages));
  // The first 20 bytes are the list header, a 16-byte GUID and a 4-byte length. The string parser
  // is started at the first package behind it.
  Host::HiiParseResult Parsed = Host::ParseHiiStringPackage(Exported.data() + 20, Exported.size() - 20);
  ASSERT_EQ(Parsed.Status, EFI_SUCCESS) << Parsed.Error;
  EXPECT_EQ(Parsed.Packages[0].Strings.at(STR_FAR).Text, u"After a long gap: \u00e9t\u00e9 \\ \"quoted\"");
  // A null handle exports every list, one after another in the order they were added, so the
  // second list starts where the first one's bytes end.
  Bytes Everything = Export(nullptr);
  Bytes Second = PackageList(GuidPackage(kVendorA), kVendorB);
  EXPECT_EQ(Everything.size(), Exported.size() + Second.size());
  EXPECT_TRUE(std::equal(Second.begin(), Second.end(), Everything.begin() + Exported.size()));

  // Any distinct address will do as a driver handle here, since the test only asks for the same
  // value back.
  EFI_HANDLE Driver = &Status;
  EFI_HII_HANDLE WithDriver = nullptr;
  // A list with no packages of its own is accepted too.
  ASSERT_EQ(Database_->NewPackageList(Database_, AsList(PackageList({})), Driver, &WithDriver), EFI_SUCCESS);
  EFI_HANDLE Found = nullptr;
  EXPECT_EQ(Database_->GetPackageListHandle(Database_, WithDriver, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, Driver);

  EXPECT_EQ(Database_->RemovePackageList(Database_, Handle), EFI_SUCCESS);
  EXPECT_EQ(Database_->RemovePackageList(Database_, Handle), EFI_NOT_FOUND);
  // Other is still stored, but it holds only a GUID package, so the search for strings finds
  // nothing.
  List(EFI_HII_PACKAGE_STRINGS, nullptr, &Status);
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  std::u16string Text;
  EXPECT_EQ(Get(Handle, "en-US", STR_FIRST, Text), EFI_NOT_FOUND);
  Size = 0;
  EXPECT_EQ(Database_->ExportPackageLists(Database_, Handle, &Size, nullptr), EFI_NOT_FOUND);
  // For a removed list this member answers EFI_INVALID_PARAMETER, where the other calls on the
  // same handle say EFI_NOT_FOUND.
  EXPECT_EQ(Database_->GetPackageListHandle(Database_, Handle, &Found), EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, MalformedListsAreRefusedWhole) {
  // A valid package to damage: one UCS-2 string, the letter "a" as two bytes followed by a
  // two-byte terminator, then the end block.
  Bytes Good = StringPackage("en-US", {EFI_HII_SIBT_STRING_UCS2, 'a', 0, 0, 0, EFI_HII_SIBT_END});
  struct Case {
    const char *What;
    Bytes List;
  };
  // Overwrites the list's length field, which lies at offset 16 behind the GUID. The list is taken
  // by value, so the caller's bytes stay as they were.
  auto WithLength = [](Bytes List, UINT32 Length) {
    std::memcpy(&List[16], &Length, 4);
    return List;
  };
  // The first word of a package holds its length in the low 24 bits and its type in the top 8.
  // Only the length is made wrong; the type stays that of a string package.
  auto BadPackageLength = [&](UINT32 Length) {
    Bytes Package = Good;
    UINT32 Word = Length | ((UINT32)EFI_HII_PACKAGE_STRINGS << 24);
    std::memcpy(Package.data(), &Word, 4);
    return PackageList(Package);
  };
  Bytes Truncated = PackageList(Good);
  // 20 bytes of list header and 2 of the 4 bytes that a package header needs.
  Truncated.resize(22);
  // Each row breaks one rule. For example, 19 is one byte short of the header, and a length of
  // Good.size() + 8 runs 4 bytes past the end package. The last row claims 8 bytes, of which 4 are
  // left for a 16-byte GUID.
  const Case Cases[] = {
      {"list shorter than its header", WithLength(PackageList({}), 19)},
      {"package header cut by the list end", WithLength(Truncated, 22)},
      {"package length 0", BadPackageLength(0)},
      {"package length past the list", BadPackageLength((UINT32)Good.size() + 8)},
      {"malformed string package", PackageList(StringPackage("en-US", {0x7E, EFI_HII_SIBT_END}))},
      {"GUID package without its GUID", PackageList(Bytes{8, 0, 0, EFI_HII_PACKAGE_TYPE_GUID, 1, 2, 3, 4})},
  };
  for (const Case &Test : Cases) {
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Database_->NewPackageList(Database_, AsList(Test.List), nullptr, &Handle), EFI_INVALID_PARAMETER)
        << Test.What;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  List(EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Status);
  EXPECT_EQ(Status, EFI_NOT_FOUND) << "nothing was stored";

  // Every cut of the sample list that is not between packages, with the
  // list length saying so, is refused without a read past the copy.
  Bytes Whole = PackageList(SamplePackages());
  // Collects the offsets where one package ends and the next begins, starting behind the 20-byte
  // header. Each step adds the low 24 bits of the package's first word, so the walk relies on no
  // package having length 0.
  std::vector<std::size_t> Boundaries = {20};
  for (std::size_t Offset = 20; Offset < Whole.size();) {
    UINT32 Word = 0;
    std::memcpy(&Word, &Whole[Offset], 4);
    Offset += Word & 0xFFFFFF;
    Boundaries.push_back(Offset);
  }
  for (std::size_t Cut = 0; Cut < Whole.size(); Cut++) {
    if (std::find(Boundaries.begin(), Boundaries.end(), Cut) != Boundaries.end()) {
      continue;
    }
    // The copy keeps at least 20 bytes so that its length field can be written, even when the
    // claimed length is smaller. From 20 on it ends exactly at the cut, with no spare bytes behind
    // it.
    Bytes Copy(Whole.begin(), Whole.begin() + (std::ptrdiff_t)std::max<std::size_t>(Cut, 20));
    Copy = WithLength(Copy, (UINT32)Cut);
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Database_->NewPackageList(Database_, AsList(Copy), nullptr, &Handle), EFI_INVALID_PARAMETER)
        << "cut at " << Cut;
  }
}

// The database writes every string as a UCS-2 block of its own, so a small
// package of duplicates can stand for far more than 16 MiB; a list whose
// package would outgrow its 24-bit length when written back is refused,
// one just inside it is kept and exported whole.
TEST_F(HiiDatabaseTest, ListsThatWouldExportPastTheLengthLimitAreRefused) {
  // The block whose text all the duplicates repeat. At two bytes a character it takes more than
  // 2000 bytes, against 3 for a duplicate.
  Bytes Original = {EFI_HII_SIBT_STRING_UCS2};
  PutText(Original, std::u16string(1000, u'x'));
  // The header with "en-US", then the end block; every string takes the
  // original's block.
  std::size_t Fixed = 46 + sizeof("en-US") + 1;
  // The division rounds down, so this is the largest number of strings whose written-back package
  // stays within the limit; one more goes over. The fixed part is 46 + 6 + 1 = 53 bytes, as sizeof
  // counts the language's terminating zero.
  std::size_t Fitting = (Host::kHiiMaxPackageLength - Fixed) / Original.size();
  auto Duplicated = [&](std::size_t Strings) {
    Bytes Blocks = Original;
    // Starts at 1 because the original is itself the first string. Each duplicate is a block type
    // and the 16-bit string id 1, low byte first.
    for (std::size_t Index = 1; Index < Strings; Index++) {
      Blocks.insert(Blocks.end(), {EFI_HII_SIBT_DUPLICATE, 1, 0});
    }
    Blocks.push_back(EFI_HII_SIBT_END);
    return PackageList(StringPackage("en-US", Blocks));
  };
  EFI_HII_HANDLE Handle = nullptr;
  // The list is well formed, so the refusal is EFI_OUT_OF_RESOURCES and not EFI_INVALID_PARAMETER.
  // It is tried on an empty database, where the search below would show anything left behind.
  EXPECT_EQ(Database_->NewPackageList(Database_, AsList(Duplicated(Fitting + 1)), nullptr, &Handle),
            EFI_OUT_OF_RESOURCES);
  EFI_STATUS Status = EFI_SUCCESS;
  List(EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Status);
  EXPECT_EQ(Status, EFI_NOT_FOUND) << "nothing was stored";

  Handle = Add(Duplicated(Fitting));
  Bytes Exported = Export(Handle);
  UINT32 Word = 0;
  std::memcpy(&Word, &Exported[sizeof(EFI_HII_PACKAGE_LIST_HEADER)], 4);
  EXPECT_EQ(Word >> 24, (UINT32)EFI_HII_PACKAGE_STRINGS);
  // The exported length counts a full block for every string, which shows that the duplicates were
  // written out as text.
  EXPECT_EQ(Word & 0xFFFFFF, Fixed + Fitting * Original.size());
  // The list header, the one string package and the 4-byte end package.
  EXPECT_EQ(Exported.size(), sizeof(EFI_HII_PACKAGE_LIST_HEADER) + (Word & 0xFFFFFF) + 4);
  // An update is held to the same limit as a new list.
  EXPECT_EQ(Database_->UpdatePackageList(Database_, Handle, AsList(Duplicated(Fitting + 1))), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Export(Handle) == Exported) << "a refused update changes nothing";
}

TEST_F(HiiDatabaseTest, NullArgumentsAreRefused) {
  Bytes List = PackageList(SamplePackages());
  EFI_HII_HANDLE Handle = nullptr;
  // Not zero, so a call that gets this size with a null buffer claims room it does not provide.
  UINTN Size = 8;
  EXPECT_EQ(Database_->NewPackageList(Database_, nullptr, nullptr, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Database_->NewPackageList(Database_, AsList(List), nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Database_->ListPackageLists(Database_, EFI_HII_PACKAGE_TYPE_ALL, nullptr, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Database_->ListPackageLists(Database_, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr),
            EFI_INVALID_PARAMETER);
  // A search by GUID type needs a GUID, and the next call shows that any other type must come
  // without one.
  EXPECT_EQ(Database_->ListPackageLists(Database_, EFI_HII_PACKAGE_TYPE_GUID, nullptr, &Size, &Handle),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Database_->ListPackageLists(Database_, EFI_HII_PACKAGE_STRINGS, &kVendorA, &Size, &Handle),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Database_->ExportPackageLists(Database_, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Database_->ExportPackageLists(Database_, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  // The list is good; the address of a local variable stands where a list handle belongs.
  EXPECT_EQ(Database_->UpdatePackageList(Database_, &Size, AsList(List)), EFI_NOT_FOUND);
}

// What the notify function saw, in order.
struct Seen {
  UINT8 Type;
  // Tells whether the notify function was given a GUID. Without one, Guid is only zero-filled and
  // the comparison skips it.
  bool HasGuid;
  EFI_GUID Guid;
  UINT32 Length;
  EFI_HII_HANDLE Handle;
  EFI_HII_DATABASE_NOTIFY_TYPE NotifyType;
  // Lets the tests compare whole sequences of notifications, so their order and number count as
  // well as their contents.
  bool operator==(const Seen &Other) const {
    return Type == Other.Type && HasGuid == Other.HasGuid &&
           (!HasGuid || std::memcmp(&Guid, &Other.Guid, sizeof(EFI_GUID)) == 0) && Length == Other.Length &&
           Handle == Other.Handle && NotifyType == Other.NotifyType;
  }
};
// Global because the notify function has no context argument. It keeps its entries between steps,
// so the test clears it before each one it checks.
std::vector<Seen> gSeen;

// Copies what it needs during the call and keeps no pointer to the package. The length comes from
// the low 24 bits of the package's first word.
EFI_STATUS EFIAPI Record(UINT8 PackageType, CONST EFI_GUID *PackageGuid, CONST EFI_HII_PACKAGE_HEADER *Package,
                         EFI_HII_HANDLE Handle, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  UINT32 Word = 0;
  std::memcpy(&Word, Package, 4);
  gSeen.push_back({PackageType, PackageGuid != nullptr, PackageGuid ? *PackageGuid : EFI_GUID{}, Word & 0xFFFFFF,
                   Handle, NotifyType});
  return EFI_SUCCESS;
}

TEST_F(HiiDatabaseTest, NotificationsReachTheirRegistrations) {
  gSeen.clear();
  EFI_HANDLE Strings = nullptr;
  EFI_HANDLE Vendor = nullptr;
  // The string registration asks for new, removed and added packages but not for exports; the one
  // for kVendorA asks for new and exported ones. The checks below rest on that difference.
  ASSERT_EQ(Database_->RegisterPackageNotify(Database_, EFI_HII_PACKAGE_STRINGS, nullptr, Record,
                                             EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK |
                                                 EFI_HII_DATABASE_NOTIFY_ADD_PACK,
                                             &Strings),
            EFI_SUCCESS);
  ASSERT_EQ(
      Database_->RegisterPackageNotify(Database_, EFI_HII_PACKAGE_TYPE_GUID, &kVendorA, Record,
                                       EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_EXPORT_PACK, &Vendor),
      EFI_SUCCESS);

  Bytes Sample = SamplePackages();
  UINT32 English = 0;
  std::memcpy(&English, Sample.data(), 4);
  English &= 0xFFFFFF;
  // The sample is two string packages, so what remains after the first one's length is the size of
  // the second.
  UINT32 French = (UINT32)Sample.size() - English;
  Bytes Packages = Sample;
  Bytes A = GuidPackage(kVendorA, {1, 2});
  Bytes B = GuidPackage(kVendorB);
  Packages.insert(Packages.end(), A.begin(), A.end());
  Packages.insert(Packages.end(), B.begin(), B.end());
  EFI_HII_HANDLE Handle = Add(PackageList(Packages));
  // Four packages go in but three notifications are expected, in package order: the kVendorB
  // package matches no registration.
  std::vector<Seen> Expected = {
      {EFI_HII_PACKAGE_STRINGS, false, {}, English, Handle, EFI_HII_DATABASE_NOTIFY_NEW_PACK},
      {EFI_HII_PACKAGE_STRINGS, false, {}, French, Handle, EFI_HII_DATABASE_NOTIFY_NEW_PACK},
      {EFI_HII_PACKAGE_TYPE_GUID, true, kVendorA, (UINT32)A.size(), Handle, EFI_HII_DATABASE_NOTIFY_NEW_PACK},
  };
  EXPECT_EQ(gSeen, Expected);

  gSeen.clear();
  Export(Handle);
  Expected = {
      {EFI_HII_PACKAGE_TYPE_GUID, true, kVendorA, (UINT32)A.size(), Handle, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK}};
  EXPECT_EQ(gSeen, Expected) << "the string registration did not ask for exports";

  // An update replaces both string packages by its one and keeps the rest.
  gSeen.clear();
  Bytes German = StringPackage("de-DE", {EFI_HII_SIBT_STRING_UCS2, 'E', 0, 'r', 0, 0, 0, EFI_HII_SIBT_END});
  ASSERT_EQ(Database_->UpdatePackageList(Database_, Handle, AsList(PackageList(German))), EFI_SUCCESS);
  // Both removals come before the addition, and a package brought by an update is reported as
  // added, not as new.
  Expected = {
      {EFI_HII_PACKAGE_STRINGS, false, {}, English, Handle, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK},
      {EFI_HII_PACKAGE_STRINGS, false, {}, French, Handle, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK},
      {EFI_HII_PACKAGE_STRINGS, false, {}, (UINT32)German.size(), Handle, EFI_HII_DATABASE_NOTIFY_ADD_PACK},
  };
  EXPECT_EQ(gSeen, Expected);
  EXPECT_EQ(Languages(Handle), "de-DE");
  // The update held only strings, so the GUID packages are still in the list.
  EXPECT_EQ(List(EFI_HII_PACKAGE_TYPE_GUID, &kVendorB), (std::vector<EFI_HII_HANDLE>{Handle}));

  gSeen.clear();
  EXPECT_EQ(Database_->UnregisterPackageNotify(Database_, Vendor), EFI_SUCCESS);
  EXPECT_EQ(Database_->UnregisterPackageNotify(Database_, Vendor), EFI_NOT_FOUND);
  EXPECT_EQ(Database_->RemovePackageList(Database_, Handle), EFI_SUCCESS);
  // One entry, for the German package that replaced the other two. The GUID packages leave
  // unreported, as the registration for kVendorA has just been dropped.
  Expected = {{EFI_HII_PACKAGE_STRINGS, false, {}, (UINT32)German.size(), Handle, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK}};
  EXPECT_EQ(gSeen, Expected);
  EXPECT_EQ(Database_->UnregisterPackageNotify(Database_, Strings), EFI_SUCCESS);

  // One row for each way to get a registration wrong; WithHandle says whether the call gets a
  // place for its result.
  struct Bad {
    const char *What;
    UINT8 Type;
    const EFI_GUID *Guid;
    EFI_HII_DATABASE_NOTIFY Function;
    bool WithHandle;
  };
  const Bad Cases[] = {
      {"GUID type without a GUID", EFI_HII_PACKAGE_TYPE_GUID, nullptr, Record, true},
      {"GUID with another type", EFI_HII_PACKAGE_STRINGS, &kVendorA, Record, true},
      {"no function", EFI_HII_PACKAGE_STRINGS, nullptr, nullptr, true},
      {"no handle", EFI_HII_PACKAGE_STRINGS, nullptr, Record, false},
  };
  for (const Bad &Test : Cases) {
    EFI_HANDLE Made = nullptr;
    EXPECT_EQ(Database_->RegisterPackageNotify(Database_, Test.Type, Test.Guid, Test.Function,
                                               EFI_HII_DATABASE_NOTIFY_NEW_PACK, Test.WithHandle ? &Made : nullptr),
              EFI_INVALID_PARAMETER)
        << Test.What;
  }
}

TEST_F(HiiDatabaseTest, EveryProtocolIsInstalledAndTheUnbuiltOnesSayUnsupported) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = nullptr;
  EFI_HII_FONT_PROTOCOL *Font = nullptr;
  EFI_HII_IMAGE_PROTOCOL *Image = nullptr;
  // Each protocol is found through the boot services, as a driver would do it, and is then called
  // through its own table. The ASSERTs keep a null interface from being used below.
  ASSERT_EQ(Machine_.BootServices()->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, (VOID **)&Routing),
            EFI_SUCCESS);
  ASSERT_EQ(Machine_.BootServices()->LocateProtocol(&gEfiHiiFontProtocolGuid, nullptr, (VOID **)&Font), EFI_SUCCESS);
  ASSERT_EQ(Machine_.BootServices()->LocateProtocol(&gEfiHiiImageProtocolGuid, nullptr, (VOID **)&Image), EFI_SUCCESS);
  EFI_STRING Results = nullptr;
  EXPECT_EQ(Routing->ExportConfig(Routing, &Results), EFI_UNSUPPORTED);
  EFI_IMAGE_OUTPUT *Blt = nullptr;
  EXPECT_EQ(Font->GetGlyph(Font, u'A', nullptr, &Blt, nullptr), EFI_UNSUPPORTED);
  EFI_IMAGE_INPUT Input{};
  EXPECT_EQ(Image->GetImage(Image, nullptr, 1, &Input), EFI_UNSUPPORTED);
  UINT16 Length = 0;
  // This member belongs to the database protocol itself. With no keyboard layouts stored it
  // answers EFI_NOT_FOUND, not EFI_UNSUPPORTED.
  EXPECT_EQ(Database_->FindKeyboardLayouts(Database_, &Length, nullptr), EFI_NOT_FOUND);
}

}  // namespace

// The database's package lists: a malformed list is refused whole and
// leaves nothing behind; a sound one is exported byte for byte, listed by
// its package types, updated by type, removed, and its packages notified.
#include <Library/HiiDatabaseLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <gtest/gtest.h>

#include "HiiPackageBuilder.h"

using namespace HiiBuild;

namespace {

// The database is a global object that outlives a test, so each test has to leave it empty for the
// next; TearDown sees to that even when a test stops early.
class HiiDatabaseTest : public FirmwareMachineTest {
 protected:
  EFI_HII_DATABASE_PROTOCOL *Db = &gZelHiiDatabase;

  EFI_STATUS Add(const Bytes &List, EFI_HII_HANDLE *Handle, EFI_HANDLE Driver = nullptr) {
    return Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), Driver, Handle);
  }

  // Asks for the size with an empty buffer, then fetches exactly that many bytes. A null handle
  // exports every list, one after the other.
  Bytes Export(EFI_HII_HANDLE Handle) {
    UINTN Size = 0;
    EXPECT_EQ(Db->ExportPackageLists(Db, Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    Bytes Out(Size);
    EXPECT_EQ(Db->ExportPackageLists(Db, Handle, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)Out.data()), EFI_SUCCESS);
    return Out;
  }

  std::vector<EFI_HII_HANDLE> Listed(UINT8 Type) {
    UINTN Size = 0;
    // Any other status, such as the one for no matching list, counts as an empty result, so tests
    // can check for absence with empty().
    if (Db->ListPackageLists(Db, Type, nullptr, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
      return {};
    }
    std::vector<EFI_HII_HANDLE> Handles(Size / sizeof(EFI_HII_HANDLE));
    EXPECT_EQ(Db->ListPackageLists(Db, Type, nullptr, &Size, Handles.data()), EFI_SUCCESS);
    return Handles;
  }

  void TearDown() override {
    // Listed returns its own vector, so removing lists does not disturb the loop.
    for (EFI_HII_HANDLE Handle : Listed(EFI_HII_PACKAGE_TYPE_ALL)) {
      Db->RemovePackageList(Db, Handle);
    }
    FirmwareMachineTest::TearDown();
  }
};

// A sound package with one string, id 1, which the tests also use as the base for a damaged one.
const Bytes kGoodStrings = Strings("en-US", Concat({Ucs2Block(u"Zel"), kEndBlock}));

TEST_F(HiiDatabaseTest, RefusesMalformedListsWhole) {
  struct Case {
    const char *Name;
    Bytes List;
  };
  // The lengths decide several cases. An empty list is 20 + 4 = 24 bytes, so -10 claims 14, less
  // than its header. The forms list is 20 + 30 + 4 = 54, so -6 claims 48 and cuts into the forms
  // package, which ends at 50. The font package claims 8 + 4 + 40 = 52 bytes in a list of 36. An
  // opcode's length is the low seven bits of its second byte, so 0x80 alone is length 0. In the
  // last case the first skip uses up all 65535 ids and the second goes one further.
  const Case Cases[] = {
      {"list length below its header", List({}, -10)},
      {"list length past its bytes is cut to a package", List({Forms(kFormSetOps)}, -6)},
      {"package length below a header", List({Package(EFI_HII_PACKAGE_FORMS, {}, -2)})},
      {"package past the list", List({Package(EFI_HII_PACKAGE_SIMPLE_FONTS, Bytes(8), 40)})},
      {"opcode of length 0", List({Forms({EFI_IFR_FORM_SET_OP, 0x80})})},
      {"opcode past its package", List({Forms({EFI_IFR_FORM_SET_OP, 0x80 | 40, 0, 0})})},
      {"GUID package without its GUID", List({Package(EFI_HII_PACKAGE_TYPE_GUID, Bytes(8))})},
      {"string header cut", List({Package(EFI_HII_PACKAGE_STRINGS, Bytes(20))})},
      {"language not terminated", List({[] {
         Bytes Strings = kGoodStrings;
         // The header length starts at byte 4 and the offset of the string blocks at byte 8. The
         // tag starts at byte 46, so both are normally 46 + 6 = 52; 47 leaves only the 'e' inside
         // the header, with no terminator.
         Strings[4] = 47;  // HdrSize ends on the tag's first character
         Strings[8] = 47;
         return Strings;
       }()})},
      {"string not terminated", List({Strings("en-US", Bytes{EFI_HII_SIBT_STRING_UCS2, 'Z', 0, 'e', 0})})},
      {"no end block", List({Strings("en-US", Ucs2Block(u"Zel"))})},
      {"skip block cut", List({Strings("en-US", Bytes{EFI_HII_SIBT_SKIP2, 1})})},
      {"extended block past the package", List({Strings("en-US", Bytes{EFI_HII_SIBT_EXT2, 0x40, 0x20, 0, 0})})},
      {"unknown block", List({Strings("en-US", Bytes{0x77, EFI_HII_SIBT_END})})},
      {"SCSU window command",
       List({Strings("en-US", Bytes{EFI_HII_SIBT_STRING_SCSU, 'a', 0x05, 'b', 0, EFI_HII_SIBT_END})})},
      {"more than 65535 ids",
       List({Strings("en-US", Bytes{EFI_HII_SIBT_SKIP2, 0xFF, 0xFF, EFI_HII_SIBT_SKIP1, 1, EFI_HII_SIBT_END})})},
  };
  for (const Case &Each : Cases) {
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Add(Each.List, &Handle), EFI_INVALID_PARAMETER) << Each.Name;
    // Checked after each case, so a list left behind is blamed on the case that left it.
    EXPECT_TRUE(Listed(EFI_HII_PACKAGE_TYPE_ALL).empty()) << Each.Name;
  }
}

TEST_F(HiiDatabaseTest, ExportsListsAsGivenAndListsThemByType) {
  // The body is just the package's GUID, sixteen bytes of 0x33, which the search by GUID below
  // must match.
  const Bytes Guid = Package(EFI_HII_PACKAGE_TYPE_GUID, Bytes(16, 0x33));
  const Bytes First = List({Forms(kFormSetOps), kGoodStrings, Guid});
  // Another list GUID than First's, so the two exports cannot be mistaken for each other.
  const Bytes Second = List({kGoodStrings}, 0, 0x77);
  EFI_HII_HANDLE A = nullptr, B = nullptr;
  ASSERT_EQ(Add(First, &A), EFI_SUCCESS);
  ASSERT_EQ(Add(Second, &B), EFI_SUCCESS);
  EXPECT_EQ(Export(A), First);
  EXPECT_EQ(Export(nullptr), Concat({First, Second})) << "oldest first";
  EXPECT_EQ(Listed(EFI_HII_PACKAGE_FORMS), std::vector<EFI_HII_HANDLE>{A});
  EXPECT_EQ(Listed(EFI_HII_PACKAGE_STRINGS), (std::vector<EFI_HII_HANDLE>{A, B}));
  EXPECT_TRUE(Listed(EFI_HII_PACKAGE_FONTS).empty());
  EFI_GUID Wanted;
  std::memset(&Wanted, 0x33, sizeof(Wanted));
  // Room for a single handle, so success also shows that the second list was not counted as a
  // match.
  UINTN Size = sizeof(EFI_HII_HANDLE);
  EFI_HII_HANDLE Found = nullptr;
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_GUID, &Wanted, &Size, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, A);

  EXPECT_EQ(Db->RemovePackageList(Db, A), EFI_SUCCESS);
  EXPECT_EQ(Db->RemovePackageList(Db, A), EFI_NOT_FOUND);
  // With a size of 0 a known handle would answer EFI_BUFFER_TOO_SMALL, so EFI_NOT_FOUND shows that
  // the removed handle is no longer recognised.
  UINTN None = 0;
  EXPECT_EQ(Db->ExportPackageLists(Db, A, &None, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Export(nullptr), Second);
}

TEST_F(HiiDatabaseTest, AddsTheDriverPathAndGivesTheDriverHandle) {
  // A vendor node and the end node, on a handle of its own.
  const Bytes Path = Concat({{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0}, Bytes(16, 0x5C), {0x7F, 0xFF, 4, 0}});
  EFI_HANDLE Driver = nullptr;
  // Driver is null, so the install creates a new handle. The interface pointer refers to Path's
  // own bytes, which must stay alive until the uninstall at the end of the test.
  ASSERT_EQ(
      gBS->InstallProtocolInterface(&Driver, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, (VOID *)Path.data()),
      EFI_SUCCESS);
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(Add(List({Forms(kFormSetOps)}), &Handle, Driver), EFI_SUCCESS);
  // The device path becomes a package after the given ones and before the end package, and the
  // list's length grows with it.
  EXPECT_EQ(Export(Handle), List({Forms(kFormSetOps), Package(EFI_HII_PACKAGE_DEVICE_PATH, Path)}));
  EFI_HANDLE Given = nullptr;
  EXPECT_EQ(Db->GetPackageListHandle(Db, Handle, &Given), EFI_SUCCESS);
  EXPECT_EQ(Given, Driver);
  // The address of a local variable stands for a handle the database never gave out.
  EXPECT_EQ(Db->GetPackageListHandle(Db, (EFI_HII_HANDLE)&Given, &Given), EFI_INVALID_PARAMETER);
  gBS->UninstallProtocolInterface(Driver, &gEfiDevicePathProtocolGuid, (VOID *)Path.data());
}

// The notify function has no context argument, so the signals are gathered in a global, in the
// order they arrive.
std::vector<std::pair<UINT8, EFI_HII_DATABASE_NOTIFY_TYPE>> gSignals;

EFI_STATUS EFIAPI Record(UINT8 Type, const EFI_GUID *, const EFI_HII_PACKAGE_HEADER *, EFI_HII_HANDLE,
                         EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  gSignals.emplace_back(Type, NotifyType);
  return EFI_SUCCESS;
}

TEST_F(HiiDatabaseTest, UpdateReplacesPackagesOfATypeAndNotifies) {
  gSignals.clear();
  EFI_HANDLE FormsNotify = nullptr, StringsNotify = nullptr;
  const EFI_HII_DATABASE_NOTIFY_TYPE All = EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK |
                                           EFI_HII_DATABASE_NOTIFY_ADD_PACK | EFI_HII_DATABASE_NOTIFY_EXPORT_PACK;
  ASSERT_EQ(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_FORMS, nullptr, Record, All, &FormsNotify), EFI_SUCCESS);
  // Registered for removal only, so adding the list and exporting it must record nothing for its
  // string package.
  ASSERT_EQ(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_STRINGS, nullptr, Record, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK,
                                      &StringsNotify),
            EFI_SUCCESS);
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(Add(List({Forms(kFormSetOps), kGoodStrings, Forms(kFormSetOps)}), &Handle), EFI_SUCCESS);
  // Twice the opcodes of the old packages, so the export can tell the new package from those it
  // replaces.
  const Bytes NewForms = Forms(Concat({kFormSetOps, kFormSetOps}));
  const Bytes Update = List({NewForms});
  ASSERT_EQ(Db->UpdatePackageList(Db, Handle, (const EFI_HII_PACKAGE_LIST_HEADER *)Update.data()), EFI_SUCCESS);
  // Both old forms packages are gone and the one new package stands after the strings, not in the
  // place of either.
  EXPECT_EQ(Export(Handle), List({kGoodStrings, NewForms}));
  EXPECT_EQ(Db->RemovePackageList(Db, Handle), EFI_SUCCESS);
  using S = std::pair<UINT8, EFI_HII_DATABASE_NOTIFY_TYPE>;
  // Adding the list signals its two forms packages; the update removes both before it adds one.
  // Export calls the database twice but only one export signal is expected, so the size query must
  // not signal. The final removal goes in package order, strings before forms.
  const std::vector<S> Expected = {
      {EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_NEW_PACK},
      {EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_NEW_PACK},
      {EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK},
      {EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK},
      {EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_ADD_PACK},
      {EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK},
      {EFI_HII_PACKAGE_STRINGS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK},
      {EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK},
  };
  EXPECT_EQ(gSignals, Expected);
  // Both registrations are undone here so that Record is not called for later tests; the repeated
  // call shows that a used handle is refused.
  EXPECT_EQ(Db->UnregisterPackageNotify(Db, FormsNotify), EFI_SUCCESS);
  EXPECT_EQ(Db->UnregisterPackageNotify(Db, FormsNotify), EFI_NOT_FOUND);
  EXPECT_EQ(Db->UnregisterPackageNotify(Db, StringsNotify), EFI_SUCCESS);
}

}  // namespace

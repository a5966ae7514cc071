/*
 * Exercises the library on a host machine with an in-memory firmware environment, in three areas:
 * finding a field's position in a configuration string, refusing a bad answer through RouteConfig,
 * and rebuilding menus and pages without growing the string packages. The first test is pure
 * string work, while the others call StartMachine first and then go through mBmmCallbackInfo.
 * Since that state lasts from test to test, the RouteConfig test also checks that a refused
 * request leaves the answers unchanged.
 */
#include <HostPkg/TestMachine.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiConfigRoutingLib.h>
#include <Library/HiiLib.h>
#include <Library/ImageEntryLists.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootManagerLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BootMaintenance.h"

namespace {

// The library keeps its menus in globals, so one machine serves every
// test: two active boot options and a driver option, then the
// constructors.
void StartMachine() {
  // The static initializer runs its body on the first call only, so every test may call
  // StartMachine in any order.
  static bool Started = [] {
    // Never deleted, because gBS, gRT and the library's globals go on using the machine until the
    // process ends.
    auto *Machine = new Host::TestMachine({.StandInConfigRouting = false});
    gBS = Machine->SystemTable()->BootServices;
    gRT = Machine->SystemTable()->RuntimeServices;
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(HiiConfigRoutingInstall(&Handle), EFI_SUCCESS);
    const struct {
      EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type;
      const char16_t *Description;
    } Options[] = {{LoadOptionTypeBoot, u"Disk"}, {LoadOptionTypeBoot, u"Network"}, {LoadOptionTypeDriver, u"Driver"}};
    for (const auto &Each : Options) {
      EFI_DEVICE_PATH_PROTOCOL *Path = FileDevicePath(nullptr, u"\\EFI\\a.efi");
      EFI_BOOT_MANAGER_LOAD_OPTION Option = {};
      EXPECT_EQ(EfiBootManagerInitializeLoadOption(&Option, LoadOptionNumberUnassigned, Each.Type, LOAD_OPTION_ACTIVE,
                                                   const_cast<CHAR16 *>(Each.Description), Path, nullptr, 0),
                EFI_SUCCESS);
      // With an unassigned number the boot manager picks a free one, and position MAX_UINTN puts
      // the option at the end of the order, so Disk comes before Network.
      EXPECT_EQ(EfiBootManagerAddLoadOptionVariable(&Option, MAX_UINTN), EFI_SUCCESS);
      EfiBootManagerFreeLoadOption(&Option);
      FreePool(Path);
    }
    RunLibraryConstructors(Machine->ImageHandle(), Machine->SystemTable());
    return true;
  }();
  ASSERT_TRUE(Started);
  ASSERT_NE(mBmmCallbackInfo, nullptr);
}

// Widens each char to one unit, which is right for the ASCII text used here.
std::u16string Wide(const std::string &Text) {
  return std::u16string(Text.begin(), Text.end());
}

// The header has no trailing separator, so callers append elements that begin with an ampersand.
// The pool string is copied before it is freed.
std::u16string ConfigHeader() {
  CHAR16 *Header = HiiBuildConfigHeader(&gBootMaintFormSetGuid, kBmmVarStoreName, mBmmCallbackInfo->BmmDriverHandle);
  std::u16string Text(reinterpret_cast<char16_t *>(Header));
  FreePool(Header);
  return Text;
}

TEST(BootMaintenanceProgress, FindsTheFieldHoweverItsOffsetIsWritten) {
  const struct {
    const char *Configuration;
    UINTN Offset;
    const char *At;  // where Progress must point; nullptr for the start
  } Cases[] = {
      {"GUID=0&OFFSET=0004&WIDTH=0004&VALUE=7f", 4, "&OFFSET=0004"},
      {"GUID=0&OFFSET=4&WIDTH=4&VALUE=7f", 4, "&OFFSET=4"},
      {"GUID=0&OFFSET=0000004&WIDTH=4&VALUE=7f", 4, "&OFFSET=0000004"},
      {"GUID=0&OFFSET=a&WIDTH=1&VALUE=1&OFFSET=1Fa&WIDTH=1&VALUE=1", 0x1fa, "&OFFSET=1Fa"},
      {"GUID=0&OFFSET=0&WIDTH=2&VALUE=1&OFFSET=1fA&WIDTH=1&VALUE=1", 0x1fa, "&OFFSET=1fA"},
      // A longer number that begins with the same digits names another field.
      {"GUID=0&OFFSET=40&WIDTH=4&VALUE=7f", 4, nullptr},
      {"GUID=0&OFFSET=&WIDTH=4&VALUE=7f", 0, nullptr},
      {"GUID=0&OFFSET=10000000000000004&WIDTH=4&VALUE=7f", 4, nullptr},
      {"GUID=0", 4, nullptr},
  };
  for (const auto &Case : Cases) {
    std::u16string Text = Wide(Case.Configuration);
    // Progress is compared as a pointer, so Start and the expected position must lie in the same
    // buffer. For the first case the match is at index 6, on the ampersand before OFFSET.
    const CHAR16 *Start = reinterpret_cast<const CHAR16 *>(Text.c_str());
    const size_t Expected = Case.At == nullptr ? 0 : Text.find(Wide(Case.At));
    // Catches a table row whose expected text does not occur in its own configuration.
    ASSERT_NE(Expected, std::u16string::npos);
    EXPECT_EQ(BmmGetProgressAtOffset(Case.Offset, Start), Start + Expected) << Case.Configuration;
  }
}

// A BootNext index past the two options is refused with Progress at its
// element, whatever the width of the offset's number.
TEST(BootMaintenanceProgress, RouteConfigPointsAtTheRefusedAnswer) {
  StartMachine();
  const BMM_FAKE_NV_DATA Saved = mBmmCallbackInfo->BmmFakeNvData;
  // An offset of 0x1fa would be written as 01fa, 1fa and 000001FA.
  for (const char *Format : {"&OFFSET=%04x", "&OFFSET=%x", "&OFFSET=%08X"}) {
    char Element[32];
    std::snprintf(Element, sizeof(Element), Format, static_cast<unsigned>(OFFSET_OF(BMM_FAKE_NV_DATA, BootNextIndex)));
    // The first element is acceptable and the second holds 127. The comparison at the end shows
    // that the good element is not applied when a later one is refused.
    std::u16string Configuration =
        ConfigHeader() + u"&OFFSET=0&WIDTH=2&VALUE=0005" + Wide(Element) + u"&WIDTH=4&VALUE=0000007f";
    std::vector<CHAR16> Text(Configuration.begin(), Configuration.end());
    Text.push_back(0);
    EFI_STRING Progress = nullptr;
    EXPECT_EQ(mBmmCallbackInfo->ConfigAccess.RouteConfig(&mBmmCallbackInfo->ConfigAccess, Text.data(), &Progress),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(Progress, Text.data() + Configuration.find(Wide(Element))) << Format;
    EXPECT_EQ(std::memcmp(&mBmmCallbackInfo->BmmFakeNvData, &Saved, sizeof(Saved)), 0) << Format;
  }
}

// A size of zero with no buffer makes the export fail and report the size it needs.
UINTN PackageListSize() {
  UINTN Size = 0;
  EXPECT_EQ(gHiiDatabase->ExportPackageLists(gHiiDatabase, mBmmCallbackInfo->BmmHiiHandle, &Size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  return Size;
}

// Each rebuild names its entries and texts again; the ids the last one
// used are taken again, so the package list stops growing after the first.
TEST(BootMaintenanceStrings, RebuildsLeaveThePackageListSizeBounded) {
  StartMachine();
  const struct {
    const char *Name;
    void (*Rebuild)();
  } Rebuilds[] = {
      {"boot options", [] { BmmBuildBootOptionMenu(mBmmCallbackInfo); }},
      {"driver options", [] { BmmBuildDriverOptionMenu(mBmmCallbackInfo); }},
      {"consoles", [] { BmmBuildConsoleMenus(); }},
      {"console mode page", [] { BmmBuildConOutModePage(mBmmCallbackInfo); }},
      {"description page",
       [] {
         EFI_DEVICE_PATH_PROTOCOL *Path = FileDevicePath(nullptr, u"\\EFI\\boot.efi");
         BmmBuildOptionDescriptionPage(mBmmCallbackInfo, FORM_BOOT_ADD_ID, Path);
         // The page builder does not take over the path, so each rebuild frees its own.
         FreePool(Path);
       }},
  };
  for (const auto &Each : Rebuilds) {
    // The first rebuild may still add strings, so the baseline is taken after it. Eight more must
    // leave the size exactly the same.
    Each.Rebuild();
    const UINTN First = PackageListSize();
    for (int Open = 0; Open < 8; ++Open) {
      Each.Rebuild();
    }
    EXPECT_EQ(PackageListSize(), First) << Each.Name;
  }
}

}  // namespace

// The front page application's parts: the page itself (its HII
// registration, the browser call and the callbacks), its banner from
// SMBIOS and its menu (languages and the pages of the front-page class).
#pragma once

#include <Uefi.h>
#include <Library/SetupConsoleModeLib.h>
#include <Library/SmbiosWalkLib.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigAccess.h>

#include "BrindleStrDefs.h"
#include <Library/FormSetClassScanLib.h>

inline EFI_GUID gFrontPageStringPackageGuid = {
    0x136a3048, 0x752a, 0x4bf6, {0xa7, 0x57, 0x09, 0x36, 0x11, 0x95, 0x38, 0xed}};
inline EFI_GUID gFrontPageFontPackageGuid = {
    0x78941450, 0x90ab, 0x4fb1, {0xb7, 0x5f, 0x58, 0x92, 0x14, 0xe2, 0x4a, 0x0c}};
inline EFI_GUID gFrontPageHiiDevicePathGuid = {
    0x8e6d99ee, 0x7531, 0x48f8, {0x87, 0x45, 0x7f, 0x61, 0x44, 0x46, 0x8f, 0xf2}};
inline EFI_GUID gFrontPageClassGuid = {0xe58809f8, 0xfbc1, 0x48e2, {0x88, 0x3a, 0xa3, 0x0f, 0xdc, 0x4b, 0x44, 0x1e}};

constexpr EFI_FORM_ID FRONT_PAGE_FORM_ID = 0x1000;
constexpr UINT16 FRONT_PAGE_MENU_START_LABEL = 0x1000;
constexpr UINT16 FRONT_PAGE_MENU_END_LABEL = 0xFFFF;
constexpr EFI_QUESTION_ID FRONT_PAGE_CONTINUE_QUESTION = 0x1000;
constexpr EFI_QUESTION_ID FRONT_PAGE_RESET_QUESTION = 0x1001;
constexpr EFI_QUESTION_ID FRONT_PAGE_LANGUAGE_QUESTION = 0x1002;
constexpr EFI_QUESTION_ID FRONT_PAGE_FIRST_PAGE_QUESTION = 0x2000;
// The platform's dynamic value that says the image was signed with a test key.
constexpr UINTN FRONT_PAGE_TEST_KEY_TOKEN = 3;

// The application's own strings (the front page package's strings too).
extern EFI_HII_HANDLE gStringPackHandle;
// The front page's package list, while the page is built.
extern EFI_HII_HANDLE gFrontPageHiiHandle;

// ---- Application strings (FrontPageStrings.cpp) ----
// Both give NULL when the database refuses the package.
EFI_HII_HANDLE RegisterApplicationStringPackage(VOID);
VOID UnregisterApplicationStringPackage(VOID);
// A pool copy of an application string; the caller frees it.
CHAR16 *GetApplicationString(IN EFI_STRING_ID Id);
EFI_HII_HANDLE RegisterFontPackage(VOID);

// ---- Banner (Banner.cpp, SmbiosBanner.cpp) ----
VOID UpdateFrontPageBannerStrings(VOID);
VOID CustomizeBannerString(IN UINTN Line, IN BOOLEAN Left, IN OUT CHAR16 **String);
// String Index of a structure: "" for 0, "Missing String" when its set
// has no such non-empty string.
EFI_STATUS GetSmbiosString(IN CONST SMBIOS_STRUCTURE_VIEW &Structure, IN UINT8 Index, OUT CHAR16 **String);
VOID ConvertProcessorSpeedToString(IN UINT16 Frequency, IN UINT16 Exponent, OUT CHAR16 **String);
VOID ConvertMemorySizeToString(IN UINT32 MegaBytes, OUT CHAR16 **String);

// The banner values one walk of the SMBIOS table gives.
struct FRONT_PAGE_SMBIOS_BANNER {
  CHAR16 *ProductName;       // type 1
  CHAR16 *ProcessorVersion;  // first populated type 4
  CHAR16 *ProcessorSpeed;
  CHAR16 *FirmwareVersion;  // type 0
  UINT64 MemoryMegaBytes;   // type 19 ranges
  BOOLEAN Found;            // a table was published
};
// Walks the published table into Banner (strings in pool, which the caller
// frees); a damaged structure ends the walk.
VOID ReadSmbiosBanner(IN CONST SMBIOS_TABLE_VIEW &Table, OUT FRONT_PAGE_SMBIOS_BANNER *Banner);
// The banner from the SMBIOS protocol's records (Banner's strings in pool);
// FALSE when the platform has no SMBIOS protocol.
BOOLEAN ReadSmbiosProtocolBanner(OUT FRONT_PAGE_SMBIOS_BANNER *Banner);
// The table the configuration table publishes (the 64-bit entry point
// first); FALSE when there is none.
BOOLEAN PublishedSmbiosTable(OUT SMBIOS_TABLE_VIEW *Table);

// ---- Menu (FrontPageMenu.cpp, LanguageMenu.cpp, FormSetList.cpp) ----
VOID BuildFrontPageMenu(VOID);
VOID CreateLanguageMenu(IN EFI_HII_HANDLE HiiHandle, IN VOID *StartOpCodeHandle);
EFI_STATUS SetPlatformLanguageFromMenu(IN EFI_IFR_TYPE_VALUE *Value);
UINT8 CurrentLanguageIndex(VOID);
// Forgets the language menu's codes and names, which die with the front
// page's package.
VOID FreeLanguageMenu(VOID);
// Copies the code at *Cursor into Code (of CodeSize bytes, cut to fit) and
// moves *Cursor past its ";".
VOID NextLanguageCode(IN OUT CHAR8 **Cursor, OUT CHAR8 *Code, IN UINTN CodeSize);
VOID AddFrontPageFormSetList(IN EFI_HII_HANDLE HiiHandle, IN EFI_GUID *ClassGuid, IN VOID *StartOpCodeHandle);
VOID FreeFrontPageFormSetList(VOID);
CHAR16 *HiiHandleDevicePathText(IN EFI_HII_HANDLE HiiHandle);

// ---- The page (FrontPage.cpp) ----
// Shows the front page until the user continues or resets; the devices are
// connected first unless ConnectAllHappened.
EFI_STATUS RunFrontPage(IN BOOLEAN ConnectAllHappened);

// ---- The boot manager role (BootManagerRole.cpp) ----
// Whether Brindle's command line asks it to be the platform's boot manager.
BOOLEAN StartedAsBootManager(IN EFI_HANDLE ImageHandle);
// Boots as the platform's boot manager; returns only when the front page
// cannot be shown.
EFI_STATUS RunAsBootManager(IN EFI_HANDLE ImageHandle, IN CONST SETUP_CONSOLE_MODES *Modes);
EFI_STATUS EFIAPI FrontPageExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                         OUT EFI_STRING *Progress, OUT EFI_STRING *Results);
EFI_STATUS EFIAPI FrontPageRouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                                       OUT EFI_STRING *Progress);
EFI_STATUS EFIAPI FrontPageCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                                    IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                    OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest);

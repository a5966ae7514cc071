// Brindle's entry and its front page: the console switched to the setup
// mode, every device connected and the boot options refreshed, then the
// page built and shown through the platform's form browser until the user
// continues or resets.
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/ReportStatusCodeLib.h>
#include <Library/SetupConsoleModeLib.h>
#include <Library/UefiBootManagerLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Pi/PiStatusCode.h>
#include <Protocol/BootHook.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DisplayProtocol.h>

#include "BrindleForms.h"
#include "FrontPage.h"

// Registers the front page with the HII database, hands it to the platform's form browser and
// answers the browser's callbacks. The entry point records the console modes and registers the
// fonts and strings, then either takes the boot manager role or runs the page once. A run connects
// devices, builds the page, blocks in the browser, frees the page and last of all handles a
// pending reset. The handles at file scope tie these steps together: building fills them, the menu
// code reads the package handle, and freeing clears them so that a later run starts afresh.
EFI_HII_HANDLE gFrontPageHiiHandle = NULL;

namespace {

// Progress codes of a software DXE boot-service driver: user setup and
// waiting for input.
constexpr EFI_STATUS_CODE_VALUE kUserSetupProgress = 0x03050007;
constexpr EFI_STATUS_CODE_VALUE kInputWaitProgress = 0x03050006;
constexpr UINTN kResetPopupLength = 200;

constinit HII_VENDOR_DEVICE_PATH mFrontPageDevicePath =
    HiiVendorDevicePath({0x8e6d99ee, 0x7531, 0x48f8, {0x87, 0x45, 0x7f, 0x61, 0x44, 0x46, 0x8f, 0xf2}});

// The initialisers are positional and follow the protocol's member order: extract, route,
// callback.
EFI_HII_CONFIG_ACCESS_PROTOCOL mFrontPageConfigAccess = {FrontPageExtractConfig, FrontPageRouteConfig,
                                                         FrontPageCallback};
// NULL makes the install create a new handle, so this must be NULL again before the page is built
// another time.
EFI_HANDLE mFrontPageDriverHandle = NULL;
EFI_FORM_BROWSER2_PROTOCOL *mFormBrowser = NULL;
SETUP_CONSOLE_MODES mConsoleModes = {};
// Outlives the page: set when the browser returns, read only after the page has been freed.
BOOLEAN mResetRequired = FALSE;

EFI_STATUS InitializeFrontPage(VOID) {
  // Looked up before anything is installed, so this failure leaves nothing to undo.
  EFI_STATUS Status =
      gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, NULL, reinterpret_cast<VOID **>(&mFormBrowser));
  if (EFI_ERROR(Status)) {
    // Without a form browser there is no page to show or free.
    Print(u"Brindle: no form browser, the front page cannot be shown (%r).\n", Status);
    return Status;
  }
  Status = gBS->InstallMultipleProtocolInterfaces(&mFrontPageDriverHandle, &gEfiDevicePathProtocolGuid,
                                                  &mFrontPageDevicePath, &gEfiHiiConfigAccessProtocolGuid,
                                                  &mFrontPageConfigAccess, NULL);
  ASSERT_EFI_ERROR(Status);
  // The forms are registered on the handle that carries the config access protocol, which is how
  // the browser finds FrontPageCallback for them.
  gFrontPageHiiHandle =
      HiiAddPackages(&gFrontPageFormSetGuid, mFrontPageDriverHandle, BrindleForms, BrindleStrings, NULL);
  if (gFrontPageHiiHandle == NULL) {
    // A database that takes no forms cannot hold the page.
    gBS->UninstallMultipleProtocolInterfaces(mFrontPageDriverHandle, &gEfiDevicePathProtocolGuid, &mFrontPageDevicePath,
                                             &gEfiHiiConfigAccessProtocolGuid, &mFrontPageConfigAccess, NULL);
    mFrontPageDriverHandle = NULL;
    Print(u"Brindle: the HII database refused the front page's forms, the front page cannot be shown (%r).\n",
          EFI_UNSUPPORTED);
    return EFI_UNSUPPORTED;
  }
  // The menu is written into the registered form through gFrontPageHiiHandle, so building it has
  // to follow HiiAddPackages.
  UpdateFrontPageBannerStrings();
  BuildFrontPageMenu();
  return Status;
}

EFI_STATUS CallFrontPage(VOID) {
  ReportStatusCodeValue(EFI_PROGRESS_CODE, kInputWaitProgress);
  EFI_BROWSER_ACTION_REQUEST ActionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  // Blocks until the user leaves the page. One package list is passed, and form ID 0 lets the
  // browser start at the form set's first form.
  EFI_STATUS Status =
      mFormBrowser->SendForm(mFormBrowser, &gFrontPageHiiHandle, 1, &gFrontPageFormSetGuid, 0, NULL, &ActionRequest);
  if (ActionRequest == EFI_BROWSER_ACTION_REQUEST_RESET) {
    mResetRequired = TRUE;
  }
  return Status;
}

VOID FreeFrontPage(VOID) {
  EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces(mFrontPageDriverHandle, &gEfiDevicePathProtocolGuid,
                                                               &mFrontPageDevicePath, &gEfiHiiConfigAccessProtocolGuid,
                                                               &mFrontPageConfigAccess, NULL);
  ASSERT_EFI_ERROR(Status);
  mFrontPageDriverHandle = NULL;
  HiiRemovePackages(gFrontPageHiiHandle);
  gFrontPageHiiHandle = NULL;
  // The language names and the page list name strings of that package: a
  // front page opened again builds them in its own.
  FreeLanguageMenu();
  FreeFrontPageFormSetList();
}

// A change that needs a reset is applied before the platform boots: the
// popup stays until Enter, then the machine resets cold.
VOID ResetIfConfigurationChanged(VOID) {
  if (!mResetRequired) {
    return;
  }
  // The length counts characters, so each buffer takes 200 * 2 = 400 bytes, while StrCpyS below is
  // given the plain 200.
  Zel::PoolPtr<CHAR16> Changed(static_cast<CHAR16 *>(AllocateZeroPool(kResetPopupLength * sizeof(CHAR16))));
  Zel::PoolPtr<CHAR16> Press(static_cast<CHAR16 *>(AllocateZeroPool(kResetPopupLength * sizeof(CHAR16))));
  ASSERT_NOT_NULL(Changed.Get());
  ASSERT_NOT_NULL(Press.Get());
  StrCpyS(Changed.Get(), kResetPopupLength, u"Configuration changed. Reset to apply it Now.");
  StrCpyS(Press.Get(), kResetPopupLength, u"Press ENTER to reset");
  EFI_INPUT_KEY Key = {};
  // Any key other than Enter only draws the popup again.
  do {
    DrawPopUpAndWaitForKey(EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE, &Key, Changed.Get(), Press.Get(), NULL);
  } while (Key.UnicodeChar != CHAR_CARRIAGE_RETURN);
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
}

// The platform's boot hook runs before the page is built, as it does after
// a booted option returns.
VOID CallBootHook(VOID) {
  BOOT_HOOK_PROTOCOL *Hook = NULL;
  // The hook is optional: a platform that publishes none goes straight on to the page.
  if (!EFI_ERROR(gBS->LocateProtocol(&gBootHookProtocolGuid, NULL, reinterpret_cast<VOID **>(&Hook)))) {
    Hook->Notify(Hook, NULL, 0, 0, 0, 0);
  }
}

}  // namespace

EFI_STATUS RunFrontPage(IN BOOLEAN ConnectAllHappened) {
  ReportStatusCodeValue(EFI_PROGRESS_CODE, kUserSetupProgress);
  // Connecting comes before the refresh because boot options are enumerated from the devices that
  // are connected by then.
  if (!ConnectAllHappened) {
    EfiBootManagerConnectAll();
  }
  EfiBootManagerRefreshBootOptions();
  CallBootHook();
  EFI_STATUS Status = InitializeFrontPage();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CallFrontPage();
  FreeFrontPage();
  // Comes last because a cold reset does not return, and the page is already off the database by
  // then.
  ResetIfConfigurationChanged();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FrontPageExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                         OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FrontPageRouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                                       OUT EFI_STRING *Progress) {
  if (Configuration == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FrontPageCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                                    IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                    OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  // Menu entries with other IDs, such as those from FRONT_PAGE_FIRST_PAGE_QUESTION (0x2000) up,
  // are left to the browser's own handling.
  if (QuestionId != FRONT_PAGE_CONTINUE_QUESTION && QuestionId != FRONT_PAGE_RESET_QUESTION &&
      QuestionId != FRONT_PAGE_LANGUAGE_QUESTION) {
    return EFI_UNSUPPORTED;
  }
  if (Action == EFI_BROWSER_ACTION_RETRIEVE) {
    // Continue and Reset are actions without a value, so the language is the only question with
    // something to retrieve.
    if (QuestionId != FRONT_PAGE_LANGUAGE_QUESTION || Value == NULL) {
      return EFI_UNSUPPORTED;
    }
    // The value is the option's position in the code list. With the built-in "en;fr;en-US;fr-FR"
    // and a PlatformLang of "fr-FR", CreateLanguageMenu stores 3 and the browser shows the fourth
    // option.
    Value->u8 = CurrentLanguageIndex();
    return EFI_SUCCESS;
  }
  if (Action != EFI_BROWSER_ACTION_CHANGED) {
    return EFI_UNSUPPORTED;
  }
  if (Value == NULL || ActionRequest == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  switch (QuestionId) {
    case FRONT_PAGE_CONTINUE_QUESTION:
      *ActionRequest = EFI_BROWSER_ACTION_REQUEST_EXIT;
      return EFI_SUCCESS;
    case FRONT_PAGE_RESET_QUESTION:
      // Resets at once, without the popup that ResetIfConfigurationChanged shows; the return below
      // is reached only if the reset comes back.
      gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
      return EFI_UNSUPPORTED;
    // The ID check at the top leaves only the language question here. An index past the last code,
    // such as 4 with four codes, gives EFI_INVALID_PARAMETER and leaves PlatformLang as it was.
    default:
      return SetPlatformLanguageFromMenu(Value);
  }
}

EFI_STATUS EFIAPI FrontPageEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // Must run before any mode switch, since both paths below work from the modes recorded here.
  SetupConsoleRecordModes(&mConsoleModes);
  // A timeout of 0 turns the watchdog off; otherwise it could reset the machine while the page
  // waits for the user.
  gBS->SetWatchdogTimer(0, 0, 0, NULL);
  gST->ConOut->ClearScreen(gST->ConOut);
  EFI_HII_HANDLE FontHandle = RegisterFontPackage();
  // The strings are registered only once the font is in, so on failure the font package is the
  // only one that may need removing.
  if (FontHandle == NULL || RegisterApplicationStringPackage() == NULL) {
    Print(u"Brindle: the HII database refused Brindle's strings (%r).\n", EFI_UNSUPPORTED);
    if (FontHandle != NULL) {
      HiiRemovePackages(FontHandle);
    }
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status;
  if (StartedAsBootManager(ImageHandle)) {
    Status = RunAsBootManager(ImageHandle, &mConsoleModes);
  } else {
    SetupConsoleSetMode(&mConsoleModes, TRUE);
    // FALSE because nothing on this path has connected the devices yet.
    Status = RunFrontPage(FALSE);
    SetupConsoleSetMode(&mConsoleModes, FALSE);
  }
  // The strings stay registered until the page is done, because GetApplicationString reads them
  // while the banner is built.
  UnregisterApplicationStringPackage();
  HiiRemovePackages(FontHandle);
  return Status;
}

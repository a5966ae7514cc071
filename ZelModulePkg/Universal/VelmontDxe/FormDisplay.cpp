// The display engine's protocol, driver entry and unload, and its strings.
#include "FormDisplay.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Publishes the display protocol, shows one form per call and undoes its registrations on unload.
// The entry adds the string package first, because the engine strings and the hot-key help are
// both read through its handle. Each FormDisplay call puts the caller's form and result record
// into globals, draws the page frame, splits the free area into columns, builds the menu list and
// runs the input loop. The identity of the form shown last outlives the call, while the menu list
// is freed before it returns.
EFI_GUID mVelmontPackageListGuid = {0xe38c1029, 0xe38f, 0x45b9, {0x8f, 0x0d, 0xe2, 0xe6, 0x0b, 0xc9, 0xb2, 0x62}};

struct FORM_DISPLAY_DRIVER_PRIVATE_DATA {
  UINTN Signature;
  // NULL while the protocol is not installed; the unload uses this to decide whether there is
  // anything to take away.
  EFI_HANDLE Handle;
  FORM_DISPLAY_PROTOCOL FromDisplayProt;
};

FORM_DISPLAY_DRIVER_PRIVATE_DATA mPrivateData = {
    FORM_DISPLAY_DRIVER_SIGNATURE, NULL, {FormDisplay, ClearFormDisplay, ConfirmSave}};

// Views the string structure as an array so that loading and freeing can loop over it. This holds
// only while every member of ENGINE_STRINGS is a CHAR16 pointer.
CHAR16 **StringSlots() {
  return reinterpret_cast<CHAR16 **>(&gEngineStrings);
}
constexpr UINTN kStringCount = sizeof(ENGINE_STRINGS) / sizeof(CHAR16 *);

// Every engine string but the language name, the hot-key help texts, the
// "More" marks and the clock-failure note, in the order of ENGINE_STRINGS.
constexpr EFI_STRING_ID kLoadedStrings[] = {STR_MISSING_STRING,
                                            STR_BROWSER_ERROR,
                                            STR_FORM_NOT_FOUND,
                                            STR_NOT_ALLOWED_TO_SUBMIT,
                                            STR_SAVE_FAILED,
                                            STR_NO_SUBMIT_IF_CHECK_FAILED,
                                            STR_PROMPT_PASSWORD,
                                            STR_PROMPT_NEW_PASSWORD,
                                            STR_CONFIRM_PASSWORD,
                                            STR_PASSWORDS_DIFFER,
                                            STR_INCORRECT_PASSWORD,
                                            STR_PRESS_ENTER,
                                            STR_PROMPT_DATA,
                                            STR_EMPTY_LINE,
                                            STR_NOT_ENOUGH_CHARACTERS,
                                            STR_OPTION_MISMATCH,
                                            STR_FORM_SUPPRESSED,
                                            STR_PATH_CONVERSION_FAILED,
                                            STR_DISCARD_OR_GO_TO,
                                            STR_DISCARD_KEY,
                                            STR_GO_TO_KEY,
                                            STR_DISCARD_OR_CHECK,
                                            STR_CHECK_KEY,
                                            STR_DISCARD_CHANGES,
                                            STR_LOAD_DEFAULT,
                                            STR_LOAD_DEFAULT_LOWER,
                                            STR_SAVE_CHANGES,
                                            STR_SAVE_CHANGES_LOWER,
                                            STR_RESET_WORD,
                                            STR_RESET_WORD_LOWER,
                                            STR_EXIT_WORD,
                                            STR_EXIT_WORD_LOWER,
                                            STR_CONFIRM_KEYS,
                                            STR_YES_KEY,
                                            STR_NO_KEY,
                                            STR_AND_WORD,
                                            STR_QUESTION_MARK,
                                            STR_RECONNECT_FAILED,
                                            STR_RECONNECT_CONFIRM_CHANGES,
                                            STR_SAVE_OR_DISCARD,
                                            STR_RECONNECT_REQUIRED,
                                            STR_PASSWORD_UNSUPPORTED};
// Catches a string added on one side only. Two ids in the wrong order still compile and would put
// texts into each other's slots, so a new id must go at the position of its member.
static_assert(sizeof(kLoadedStrings) / sizeof(kLoadedStrings[0]) == kStringCount, "one id per engine string");

VOID RegisterHotKey(FORM_BROWSER_EXTENSION_PROTOCOL *Extension, UINT16 ScanCode, UINT32 Action, EFI_STRING_ID HelpId) {
  // Function keys have a scan code but no character, hence the null character in the key.
  EFI_INPUT_KEY Key = {ScanCode, CHAR_NULL};
  CHAR16 *Help = HiiGetString(gHiiHandle, HelpId, NULL);
  ASSERT_NOT_NULL(Help);
  // The browser keeps a copy of the help text, so ours goes.
  Extension->AddHotKey(&Key, Action, 0, Help);
  FreePool(Help);
}

}  // namespace

// Each loaded slot owns a pool string, which FreeDisplayStrings releases.
ENGINE_STRINGS gEngineStrings = {};
EFI_HII_HANDLE gHiiHandle = NULL;
// Both this pointer and gUserInput refer to records of FormDisplay's caller. They are set on each
// call with a form, and nothing here frees them.
FORM_DISPLAY_FORM *gFormData = NULL;
FORM_DISPLAY_USER_INPUT *gUserInput = NULL;
SCREEN_DIMENSIONS gStatementDimensions = {};
UINT16 gOptionBlockWidth = 0;
UINT16 gPromptBlockWidth = 0;
UINT16 gHelpBlockWidth = 0;
UINT16 gModalSkipColumn = 0;
DISPLAY_HIGHLIGHT_MENU_INFO gHighligthMenuInfo = {};
UINTN gDirection = DIRECTION_NONE;
BOOLEAN gKeepHighlight = FALSE;
// The handle, the form set GUID and the form id together name the form shown last; they are
// cleared together by the entry and updated together after a form's loop ends.
EFI_HII_HANDLE gLastShownHiiHandle = NULL;
EFI_GUID gLastShownFormSetGuid = {};
EFI_FORM_ID gLastShownFormId = 0;

// The result is always a pool string that the caller frees. A missing string therefore becomes a
// pool copy of "!" and not the literal itself, which could not be passed to FreePool.
CHAR16 *GetDisplayString(IN EFI_STRING_ID StringId, IN EFI_HII_HANDLE HiiHandle) {
  CHAR16 *String = HiiGetString(HiiHandle, StringId, NULL);
  if (String == NULL) {
    // sizeof includes the terminator, so two CHAR16, 4 bytes, are copied.
    String = static_cast<CHAR16 *>(AllocateCopyPool(sizeof(u"!"), u"!"));
    ASSERT_NOT_NULL(String);
  }
  return String;
}

// Fills the slots by position and needs gHiiHandle to be set. It does not free what a slot held
// before, so loading again has to come after FreeDisplayStrings.
VOID InitializeDisplayStrings(VOID) {
  for (UINTN Index = 0; Index < kStringCount; ++Index) {
    StringSlots()[Index] = GetDisplayString(kLoadedStrings[Index], gHiiHandle);
  }
}

VOID FreeDisplayStrings(VOID) {
  for (UINTN Index = 0; Index < kStringCount; ++Index) {
    if (StringSlots()[Index] != NULL) {
      FreePool(StringSlots()[Index]);
      // Clearing the slot makes a second call skip it instead of freeing the same string twice.
      StringSlots()[Index] = NULL;
    }
  }
}

EFI_STATUS EFIAPI FormDisplay(IN FORM_DISPLAY_FORM *FormData, OUT FORM_DISPLAY_USER_INPUT *UserInputData) {
  ASSERT_NOT_NULL(FormData);
  // Repeats the assertion as a real check, because assertions can be compiled out or set to
  // continue.
  if (FormData == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  gUserInput = UserInputData;
  gFormData = FormData;

  // The popup reads the form through the globals set just above. When the browser reports anything
  // but success, the popup is the whole output: no page is drawn, and the form shown last stays
  // recorded.
  ShowBrowserStatusPopup();
  if (FormData->BrowserStatus != BROWSER_SUCCESS) {
    return EFI_SUCCESS;
  }

  EFI_SCREEN_DESCRIPTOR Area;
  EFI_STATUS Status = DrawPageFrame(FormData, &Area);
  // Leaving here is still free of cleanup, since the menu list is built only further down.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gStatementDimensions = {Area.LeftColumn, Area.RightColumn, Area.TopRow, Area.BottomRow};

  UINT16 Width = static_cast<UINT16>(Area.RightColumn - Area.LeftColumn);
  // Option and help columns each get about a third, and the prompt column takes what is left. For
  // a width of 80 the option block is 80 / 3 + 1 = 27, the help block 27 - 4 = 23 and the prompt
  // block 80 - 2 * 26 - 1 = 27.
  gOptionBlockWidth = static_cast<UINT16>(Width / 3 + 1);
  gHelpBlockWidth = static_cast<UINT16>(gOptionBlockWidth - 4);
  gPromptBlockWidth = static_cast<UINT16>(Width - 2 * (gOptionBlockWidth - 1) - 1);

  // Comes after the widths are set, so the list is built for the current layout.
  BuildMenuOptionList();
  Status = DisplayFormLoop(FormData);

  // Recorded only after the loop, so while the form is on screen these globals still name the
  // previous one. They are updated even if the loop returned an error. The GUID is copied because
  // FormData belongs to the caller.
  gLastShownHiiHandle = FormData->HiiHandle;
  CopyGuid(&gLastShownFormSetGuid, &FormData->FormSetGuid);
  gLastShownFormId = FormData->FormId;

  FreeMenuOptionList(&gMenuOption);
  return Status;
}

VOID EFIAPI ClearFormDisplay(VOID) {
  ClearPage();
}

EFI_STATUS EFIAPI InitializeFormDisplay(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  gHiiHandle = HiiAddPackages(&mVelmontPackageListGuid, ImageHandle, VelmontStrings, NULL);
  ASSERT_NOT_NULL(gHiiHandle);

  // The handle is NULL at this point, which asks the boot services to create a new one and store
  // it in the private data.
  EFI_STATUS Status = gBS->InstallProtocolInterface(&mPrivateData.Handle, &gFormDisplayProtocolGuid,
                                                    EFI_NATIVE_INTERFACE, &mPrivateData.FromDisplayProt);
  ASSERT_EFI_ERROR(Status);

  // Has to follow HiiAddPackages, whose handle it reads the strings through.
  InitializeDisplayStrings();
  ZeroMem(&gHighligthMenuInfo, sizeof(gHighligthMenuInfo));
  gKeepHighlight = FALSE;
  gDirection = DIRECTION_NONE;
  gLastShownHiiHandle = NULL;
  ZeroMem(&gLastShownFormSetGuid, sizeof(gLastShownFormSetGuid));
  gLastShownFormId = 0;

  FORM_BROWSER_EXTENSION_PROTOCOL *Extension = NULL;
  // The browser extension is optional: without it the driver still starts, only with no hot keys
  // registered.
  if (EFI_ERROR(gBS->LocateProtocol(&gFormBrowserExtensionProtocolGuid, NULL, reinterpret_cast<VOID **>(&Extension)))) {
    return EFI_SUCCESS;
  }
  RegisterHotKey(Extension, SCAN_F10, BROWSER_ACTION_SUBMIT, STR_F10_SAVE);
  RegisterHotKey(Extension, SCAN_F9, BROWSER_ACTION_DEFAULT, STR_F9_RESET_DEFAULTS);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UnloadFormDisplay(IN EFI_HANDLE ImageHandle) {
  // The protocol's code and record live in this image: it goes first, and a
  // protocol that cannot be taken away keeps the image loaded.
  if (mPrivateData.Handle != NULL) {
    // A failure returns before anything has been released, so the strings and packages remain
    // usable by the protocol that is still installed.
    EFI_STATUS Status =
        gBS->UninstallProtocolInterface(mPrivateData.Handle, &gFormDisplayProtocolGuid, &mPrivateData.FromDisplayProt);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // Marks the protocol as gone, so a repeated unload goes straight on to the rest of the
    // cleanup.
    mPrivateData.Handle = NULL;
  }
  if (gHiiHandle != NULL) {
    HiiRemovePackages(gHiiHandle);
    gHiiHandle = NULL;
  }
  // The loaded strings are pool copies, so they outlast the package list removed above and still
  // have to be freed one by one.
  FreeDisplayStrings();
  FreeHighlightMemory();
  return EFI_SUCCESS;
}

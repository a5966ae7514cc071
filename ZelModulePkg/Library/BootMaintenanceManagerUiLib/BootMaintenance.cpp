// The boot maintenance manager's registration (its formset on a handle of
// its own, which the front page lists by class), its answers' first values
// and the browser's ExtractConfig and Callback.
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootManagerLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiLib.h>

#include <Library/FileExplorerLib.h>

#include "BootMaintenance.h"
#include "BootMaintenanceManagerUiLibForms.h"
#include "BootMaintenanceManagerUiLibStrDefs.h"

namespace {

// Registers the boot maintenance pages and serves the browser's calls for them. The constructor
// installs the device path and config access protocols on a new handle, adds the HII packages,
// then builds the menus and the first answers in mPrivate, the one record the callbacks work on.
// BootMaintCallback reads the browser's answers into BmmFakeNvData, lets Changing build the page
// being entered or Changed act on an answer, and writes them back. BootMaintExtractConfig returns
// the same answers as a configuration string. The destructor takes everything down again if
// registration succeeded.
constinit HII_VENDOR_DEVICE_PATH mBmmHiiVendorDevicePath =
    HiiVendorDevicePath({0x165a028f, 0x0bb2, 0x4b5f, {0x87, 0x47, 0x77, 0x59, 0x2e, 0x3f, 0x64, 0x99}});

BMM_PRIVATE_DATA mPrivate = {};
// Set at the first opening of the form and not cleared here, so the callback builds the main page
// once.
BOOLEAN mMainPageBuilt = FALSE;

BMM_PRIVATE_DATA *PrivateOf(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  // Steps from the protocol member back to the record that contains it, so This must be the
  // ConfigAccess inside a BMM_PRIVATE_DATA carrying the signature.
  return Zel::SignedRecord<&BMM_PRIVATE_DATA::ConfigAccess>(This, BMM_CALLBACK_DATA_SIGNATURE);
}

VOID InitNvData(IN BMM_PRIVATE_DATA *Private) {
  BMM_FAKE_NV_DATA *Answers = &Private->BmmFakeNvData;
  // This value stays if no menu entry is marked as the next boot; otherwise the first marked
  // entry's index replaces it.
  Answers->BootNextIndex = BMM_NO_BOOT_NEXT;
  for (UINTN Index = 0; Index < BootOptionMenu.MenuNumber; ++Index) {
    if (static_cast<BMM_LOAD_CONTEXT *>(BmmGetMenuEntry(&BootOptionMenu, Index)->Context)->IsNextBoot) {
      Answers->BootNextIndex = static_cast<UINT32>(Index);
      break;
    }
  }
  // The page starts from the stored timeout, so saving an unrelated change
  // does not put the build's value back.
  Zel::PoolPtr<UINT16> Timeout;
  UINTN TimeoutSize = 0;
  // The stored value counts only if it was read and is exactly two bytes long; a missing variable
  // or one of another size gives BMM_DEFAULT_TIMEOUT.
  Answers->BootTimeout =
      !EFI_ERROR(GetGlobalVariableAllocated(u"Timeout", reinterpret_cast<VOID **>(Timeout.Out()), &TimeoutSize)) &&
              TimeoutSize == sizeof(UINT16)
          ? ReadUnaligned16(Timeout.Get())
          : BMM_DEFAULT_TIMEOUT;
  BmmGetBootOptionOrder(Private);
  BmmGetDriverOptionOrder(Private);
  BmmGetConsoleSelects(Private);
  BmmGetTerminalAttributes(Private);
  BmmFindConOutMode(Private);
  Answers->DriverReconnect = 1;
  // The snapshot comes last so that it includes all the answers set above. DiscardPage restores
  // the option orders from it.
  CopyMem(&Private->BmmOldNvData, Answers, sizeof(BMM_FAKE_NV_DATA));
}

EFI_STATUS EFIAPI BootMaintExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                         OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  // A request for another formset or store is turned away with Progress still at its beginning. A
  // NULL request skips the test and asks for everything.
  if (Request != NULL && !HiiConfigHeaderMatches(Request, &gBootMaintFormSetGuid, kBmmVarStoreName)) {
    return EFI_NOT_FOUND;
  }
  BMM_PRIVATE_DATA *Private = PrivateOf(This);
  Zel::PoolPtr<CHAR16> Built;
  EFI_STRING ConfigRequest = Request;
  // A request that is NULL or names no block is replaced by one covering the whole answer
  // structure from offset 0.
  if (Request == NULL || StrStr(Request, u"OFFSET") == NULL) {
    Zel::PoolPtr<CHAR16> Header(
        HiiBuildConfigHeader(&gBootMaintFormSetGuid, kBmmVarStoreName, Private->BmmDriverHandle));
    ASSERT_NOT_NULL(Header.Get());
    // The 33 extra characters are "&OFFSET=0" (9), "&WIDTH=" (7), 16 width digits and the
    // terminator.
    UINTN Size = (StrLen(Header.Get()) + 33) * sizeof(CHAR16);
    Built.Reset(static_cast<CHAR16 *>(AllocateZeroPool(Size)));
    ASSERT_REPORTING(Built.Get() != NULL, "ConfigRequest != ((void *) 0)");
    UnicodeSPrint(Built.Get(), Size, u"%s&OFFSET=0&WIDTH=%016LX", Header.Get(),
                  static_cast<UINT64>(sizeof(BMM_FAKE_NV_DATA)));
    ConfigRequest = Built.Get();
  }
  EFI_STATUS Status = gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, ConfigRequest,
                                                       reinterpret_cast<UINT8 *>(&Private->BmmFakeNvData),
                                                       sizeof(BMM_FAKE_NV_DATA), Results, Progress);
  // After a substituted request, Progress would point into Built, which is freed on return, so it
  // is redirected to the caller's own string, or to NULL if there was none. For a request passed
  // through unchanged, the pointer from BlockToConfig stands.
  if (Request == NULL) {
    *Progress = NULL;
  } else if (Built) {
    *Progress = Request + StrLen(Request);
  }
  return Status;
}

// The page the browser is about to show, for the discard of its changes.
VOID UpdatePageId(IN BMM_PRIVATE_DATA *Private, IN EFI_QUESTION_ID QuestionId) {
  // Most page questions use the form's ID as their own, so the question ID is the default. Ranges
  // of generated IDs map to one shared form: TERMINAL_OPTION_OFFSET + 2 leads to
  // FORM_CON_COM_SETUP_ID.
  UINTN PageId = QuestionId;
  if (QuestionId >= HANDLE_OPTION_OFFSET && QuestionId < HANDLE_OPTION_OFFSET + 0x1000) {
    PageId = FORM_DRV_ADD_HANDLE_DESC_ID;
  } else if (QuestionId == KEY_VALUE_SAVE_AND_EXIT || QuestionId == KEY_VALUE_NO_SAVE_AND_EXIT) {
    PageId = FORM_MAIN_ID;
  } else if (QuestionId >= TERMINAL_OPTION_OFFSET && QuestionId < TERMINAL_OPTION_OFFSET + 0x1000) {
    PageId = FORM_CON_COM_SETUP_ID;
  }
  // IDs from 1 to 0x10FE count as pages; any other question leaves both page fields as they were.
  if (PageId != 0 && PageId < 0x10FF) {
    Private->PreviousPageId = Private->CurrentPageId;
    Private->CurrentPageId = static_cast<EFI_FORM_ID>(PageId);
  }
}

VOID DiscardPage(IN BMM_PRIVATE_DATA *Private) {
  BMM_FAKE_NV_DATA *Answers = &Private->BmmFakeNvData;
  // The previous page is the one to undo: when the discard question was reported as changing,
  // UpdatePageId had already made the main page current.
  switch (Private->PreviousPageId) {
    case FORM_BOOT_DEL_ID:
      // Delete marks are simply cleared, while the order lists below go back to the values in the
      // snapshot.
      ZeroMem(Answers->BootOptionDel, sizeof(Answers->BootOptionDel));
      break;
    case FORM_BOOT_CHG_ID:
      CopyMem(Answers->BootOptionOrder, Private->BmmOldNvData.BootOptionOrder, sizeof(Answers->BootOptionOrder));
      break;
    case FORM_DRV_DEL_ID:
      ZeroMem(Answers->DriverOptionDel, sizeof(Answers->DriverOptionDel));
      break;
    case FORM_DRV_CHG_ID:
      CopyMem(Answers->DriverOptionOrder, Private->BmmOldNvData.DriverOptionOrder, sizeof(Answers->DriverOptionOrder));
      break;
    default:
      break;
  }
}

// The file explorer over every volume, showing .efi files; a failure to
// show it is left on the debug output, as the page itself stays usable.
VOID ChooseFile(IN FILE_CHOSEN_HANDLER Handler) {
  CHAR16 EfiFiles[] = u".efi";
  EFI_STATUS Status = FileExplorerChooseFile(NULL, EfiFiles, Handler, NULL);
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "[BMM] The file explorer could not be shown: %r\n", Status));
  }
}

// The user is entering a page: it is built from the menus now.
VOID Changing(IN BMM_PRIVATE_DATA *Private, IN EFI_QUESTION_ID QuestionId) {
  switch (QuestionId) {
    case FORM_BOOT_DEL_ID:
      BmmCleanPage(FORM_BOOT_DEL_ID, Private);
      BmmBuildDeleteBootPage(Private);
      break;
    case FORM_DRV_DEL_ID:
      BmmCleanPage(FORM_DRV_DEL_ID, Private);
      BmmBuildDeleteDriverPage(Private);
      break;
    case FORM_BOOT_CHG_ID:
    case FORM_DRV_CHG_ID:
    case FORM_CON_IN_ID:
    case FORM_CON_OUT_ID:
    case FORM_CON_ERR_ID:
      // The question ID doubles as the form ID and tells BmmBuildPageBody which of these five
      // pages to build.
      BmmBuildPageBody(QuestionId, Private);
      break;
    case FORM_CON_COM_ID:
      BmmCleanPage(FORM_CON_COM_ID, Private);
      BmmBuildTerminalListPage(Private);
      break;
    case FORM_CON_MODE_ID:
      BmmCleanPage(FORM_CON_MODE_ID, Private);
      BmmBuildConOutModePage(Private);
      break;
    case FORM_BOOT_ADD_ID:
      ChooseFile(BmmCreateBootOptionHandler);
      break;
    case FORM_DRV_ADD_FILE_ID:
      ChooseFile(BmmCreateDriverOptionHandler);
      break;
    case KEY_VALUE_BOOT_FROM_FILE:
      ChooseFile(BmmBootFromFile);
      break;
    default:
      // The offset within the range is the terminal's index: TERMINAL_OPTION_OFFSET + 2 selects
      // terminal 2. It is stored before the page is built and later decides which line settings
      // IsCurrentTerminalAttribute accepts.
      if (QuestionId >= TERMINAL_OPTION_OFFSET && QuestionId < TERMINAL_OPTION_OFFSET + 0x1000) {
        Private->CurrentTerminal = QuestionId - TERMINAL_OPTION_OFFSET;
        BmmCleanPage(FORM_CON_COM_SETUP_ID, Private);
        BmmBuildComAttributePage(Private);
      }
      break;
  }
}

// One of the six line settings of the terminal whose page is open.
BOOLEAN IsCurrentTerminalAttribute(IN CONST BMM_PRIVATE_DATA *Private, IN EFI_QUESTION_ID QuestionId) {
  CONST EFI_QUESTION_ID Bases[] = {COM_BAUD_RATE_QUESTION_ID, COM_DATA_RATE_QUESTION_ID, COM_STOP_BITS_QUESTION_ID,
                                   COM_PARITY_QUESTION_ID,    COM_TERMINAL_QUESTION_ID,  COM_FLOWCONTROL_QUESTION_ID};
  for (EFI_QUESTION_ID Base : Bases) {
    // Each setting has a base ID to which the terminal index is added, so with terminal 2 open
    // only the six IDs of the form Base + 2 match.
    if (QuestionId == Base + Private->CurrentTerminal) {
      return TRUE;
    }
  }
  return FALSE;
}

// The first matching branch wins. ActionRequest is written only for the save and discard
// questions; for other answers the caller's value is left alone.
VOID Changed(IN BMM_PRIVATE_DATA *Private, IN EFI_QUESTION_ID QuestionId, IN CONST EFI_IFR_TYPE_VALUE *Value,
             OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  BMM_FAKE_NV_DATA *Answers = &Private->BmmFakeNvData;
  // The range test also keeps the index into the mark array below BMM_MAX_ENTRIES.
  if (QuestionId >= BOOT_OPTION_DEL_QUESTION_ID && QuestionId < BOOT_OPTION_DEL_QUESTION_ID + BMM_MAX_ENTRIES) {
    Answers->BootDelMark[QuestionId - BOOT_OPTION_DEL_QUESTION_ID] = Value->u8 != 0;
  } else if (QuestionId >= DRIVER_OPTION_DEL_QUESTION_ID &&
             QuestionId < DRIVER_OPTION_DEL_QUESTION_ID + BMM_MAX_ENTRIES) {
    Answers->DriverDelMark[QuestionId - DRIVER_OPTION_DEL_QUESTION_ID] = Value->u8 != 0;
  } else if (IsCurrentTerminalAttribute(Private, QuestionId)) {
    BmmUpdateTerminalFromNvData(*Answers);
  } else if (QuestionId >= CON_IN_DEVICE_QUESTION_ID && QuestionId < CON_IN_DEVICE_QUESTION_ID + BMM_MAX_ENTRIES) {
    BmmUpdateConsoleFromNvData(u"ConIn", *Answers);
  } else if (QuestionId >= CON_OUT_DEVICE_QUESTION_ID && QuestionId < CON_OUT_DEVICE_QUESTION_ID + BMM_MAX_ENTRIES) {
    BmmUpdateConsoleFromNvData(u"ConOut", *Answers);
  } else if (QuestionId >= CON_ERR_DEVICE_QUESTION_ID && QuestionId < CON_ERR_DEVICE_QUESTION_ID + BMM_MAX_ENTRIES) {
    BmmUpdateConsoleFromNvData(u"ErrOut", *Answers);
  } else if (QuestionId == KEY_VALUE_BOOT_DESCRIPTION || QuestionId == KEY_VALUE_BOOT_OPTIONAL_DATA) {
    // An edit to either field raises the flag, and the matching save question lowers it before
    // asking the browser to submit.
    Answers->BootEditPending = 1;
  } else if (QuestionId == KEY_VALUE_DRIVER_DESCRIPTION || QuestionId == KEY_VALUE_DRIVER_OPTIONAL_DATA) {
    Answers->DriverEditPending = 1;
  } else if (QuestionId == KEY_VALUE_SAVE_AND_EXIT_BOOT) {
    Answers->BootEditPending = 0;
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
  } else if (QuestionId == KEY_VALUE_SAVE_AND_EXIT_DRIVER) {
    Answers->DriverEditPending = 0;
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
  } else if (QuestionId == KEY_VALUE_NO_SAVE_AND_EXIT_BOOT) {
    BmmDiscardNewBootOption(Private);
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
  } else if (QuestionId == KEY_VALUE_NO_SAVE_AND_EXIT_DRIVER) {
    BmmDiscardNewDriverOption(Private);
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
  } else if (QuestionId == KEY_VALUE_SAVE_AND_EXIT) {
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
  } else if (QuestionId == KEY_VALUE_NO_SAVE_AND_EXIT) {
    // The page's answers are put back before the browser is asked to exit, and the callback then
    // writes them to the browser.
    DiscardPage(Private);
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
  }
}

EFI_STATUS EFIAPI BootMaintCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                                    IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                    OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  // Other browser actions are declined before any state is touched.
  if (Action != EFI_BROWSER_ACTION_CHANGING && Action != EFI_BROWSER_ACTION_CHANGED &&
      Action != EFI_BROWSER_ACTION_FORM_OPEN) {
    return EFI_UNSUPPORTED;
  }
  BMM_PRIVATE_DATA *Private = PrivateOf(This);
  // The menu is built again before the main page, so the page reflects the boot options at first
  // opening rather than those at construction.
  if (Action == EFI_BROWSER_ACTION_FORM_OPEN && QuestionId == KEY_VALUE_TRIGGER_FORM_OPEN_ACTION && !mMainPageBuilt) {
    mMainPageBuilt = TRUE;
    BmmBuildBootOptionMenu(Private);
    BmmBuildMainPage(Private);
  }
  // The browser holds edits that are not yet submitted. Fetching them first lets the handlers work
  // on current answers instead of overwriting them with old ones.
  HiiReadBrowserData(&gBootMaintFormSetGuid, kBmmVarStoreName, sizeof(BMM_FAKE_NV_DATA),
                     reinterpret_cast<UINT8 *>(&Private->BmmFakeNvData));
  if (Action == EFI_BROWSER_ACTION_CHANGING) {
    if (Value == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    UpdatePageId(Private, QuestionId);
    Changing(Private, QuestionId);
  } else if (Action == EFI_BROWSER_ACTION_CHANGED) {
    if (Value == NULL || ActionRequest == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    Changed(Private, QuestionId, Value, ActionRequest);
  }
  // Without this the handlers' changes to BmmFakeNvData would not reach the browser. The early
  // returns for missing arguments skip it.
  HiiWriteBrowserData(&gBootMaintFormSetGuid, kBmmVarStoreName, sizeof(BMM_FAKE_NV_DATA),
                      reinterpret_cast<CONST UINT8 *>(&Private->BmmFakeNvData), NULL);
  return EFI_SUCCESS;
}

}  // namespace

// NULL unless the pages are registered. It points at the static mPrivate, so it must not be freed.
BMM_PRIVATE_DATA *mBmmCallbackInfo = NULL;

EFI_STATUS EFIAPI BootMaintenanceLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // The signature and the function table are filled in before the protocol is installed, because
  // callers can reach them from then on.
  mPrivate.Signature = BMM_CALLBACK_DATA_SIGNATURE;
  mPrivate.ConfigAccess = {BootMaintExtractConfig, BootMaintRouteConfig, BootMaintCallback};
  mBmmCallbackInfo = &mPrivate;
  // BmmDriverHandle is still NULL here, which makes the boot services create a new handle and
  // store it there.
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&mPrivate.BmmDriverHandle, &gEfiDevicePathProtocolGuid,
                                                             &mBmmHiiVendorDevicePath, &gEfiHiiConfigAccessProtocolGuid,
                                                             &mPrivate.ConfigAccess, NULL);
  ASSERT_EFI_ERROR(Status);
  mPrivate.BmmHiiHandle = HiiAddPackages(&gBootMaintFormSetGuid, mPrivate.BmmDriverHandle,
                                         BootMaintenanceManagerUiLibForms, BootMaintenanceManagerUiLibStrings, NULL);
  if (mPrivate.BmmHiiHandle == NULL) {
    // A database that refuses the pages leaves the image without them: the
    // front page lists no boot maintenance then, and nothing is built.
    DEBUG((DEBUG_ERROR, "BootMaintenanceManagerUiLib: the HII database refused the boot maintenance pages\n"));
    gBS->UninstallMultipleProtocolInterfaces(mPrivate.BmmDriverHandle, &gEfiDevicePathProtocolGuid,
                                             &mBmmHiiVendorDevicePath, &gEfiHiiConfigAccessProtocolGuid,
                                             &mPrivate.ConfigAccess, NULL);
    // A NULL handle tells the destructor that nothing remains to be released.
    mPrivate.BmmDriverHandle = NULL;
    mBmmCallbackInfo = NULL;
    return EFI_SUCCESS;
  }
  // The options are refreshed before the menu is built from them.
  EfiBootManagerRefreshBootOptions();
  mPrivate.CurrentPageId = mPrivate.PreviousPageId = FORM_MAIN_ID;
  BmmBuildBootOptionMenu(&mPrivate);
  BmmBuildDriverOptionMenu(&mPrivate);
  BmmBuildTerminalMenu();
  BmmBuildConsoleMenus();
  BmmInitLabels();
  // This needs the menus built above: it looks through BootOptionMenu for the next boot entry.
  InitNvData(&mPrivate);
  SetupConsoleRecordModes(&mPrivate.ConsoleModes);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootMaintenanceLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // The constructor withdrew the registration and returned before building any menus, so there is
  // nothing to free.
  if (mPrivate.BmmDriverHandle == NULL) {
    return EFI_SUCCESS;
  }
  BmmFreeLabels();
  BmmFreeMenu(&BootOptionMenu);
  BmmFreeMenu(&DriverOptionMenu);
  BmmFreeConsoleMenus();
  BmmReleaseConOutModeTexts();
  BmmFreeStrings();
  // The packages were added for this driver handle, so they are removed while it still carries its
  // protocols, in the reverse of the constructor's order.
  HiiRemovePackages(mPrivate.BmmHiiHandle);
  EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces(
      mPrivate.BmmDriverHandle, &gEfiDevicePathProtocolGuid, &mBmmHiiVendorDevicePath, &gEfiHiiConfigAccessProtocolGuid,
      &mPrivate.ConfigAccess, NULL);
  ASSERT_EFI_ERROR(Status);
  mBmmCallbackInfo = NULL;
  return EFI_SUCCESS;
}

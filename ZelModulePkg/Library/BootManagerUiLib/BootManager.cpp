// The boot manager page: the boot options of "BootOrder", rebuilt each
// time its form opens, each booted when chosen. Each question keeps the
// number of the option it shows, so the option booted is the one the user
// saw even when the store changed meanwhile.
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/SetupConsoleModeLib.h>
#include <Library/UefiBootManagerLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>
#include <Protocol/HiiConfigAccess.h>

#include "BootManagerUiLibForms.h"
#include "BootManagerUiLibStrDefs.h"

namespace {

// The page is registered under this GUID and UpdateBootManagerPage finds its form again by it, so
// both uses have to name the same form set.
EFI_GUID mBootManagerFormSetGuid = {0x847bc3fe, 0xb974, 0x446d, {0x94, 0x49, 0x5a, 0xd5, 0x41, 0x2e, 0x99, 0x3b}};
constexpr EFI_FORM_ID kBootManagerForm = 0x1000;
// The browser's open event for this one question triggers the rebuild. Option questions count up
// from 1, so they stay clear of this id as long as there are fewer than 4626 options.
constexpr EFI_QUESTION_ID kOpenQuestion = 0x1212;
// HiiUpdateForm replaces what lies between these two labels in the form, so the numbers have to
// match labels in the form package.
constexpr UINT16 kListStartLabel = 0x0000, kListEndLabel = 0x0001;

constinit HII_VENDOR_DEVICE_PATH mBootManagerDevicePath =
    HiiVendorDevicePath({0x1dddbe15, 0x481d, 0x4d2b, {0x82, 0x77, 0xb1, 0x91, 0xea, 0xf6, 0x65, 0x25}});

EFI_HII_HANDLE mHiiHandle = NULL;
// NULL means that the page is not installed. The destructor relies on this to know whether there
// is anything to undo.
EFI_HANDLE mDriverHandle = NULL;
SETUP_CONSOLE_MODES mConsoleModes = {};
// The option number behind each question id the last build made (question
// id n is entry n - 1), hidden and inactive options included.
UINT16 *mQuestionOptions = NULL;
// Number of entries used in mQuestionOptions, and so the highest option question id. It is 0 until
// the first build, which makes the callback ignore every changed question.
UINTN mBootManagerKeyCount = 0;

using OpCodeHandle = Zel::Owner<VOID *, HiiFreeOpCodeHandle>;

// Returns a pool string that the caller frees, or NULL when the option has no path.
CHAR16 *BootOptionPathText(IN EFI_DEVICE_PATH_PROTOCOL *Path) {
  return Path != NULL ? ConvertDevicePathToText(Path, FALSE, TRUE) : NULL;
}

// "Device Path : " and the option's path as a new page string.
EFI_STRING_ID PathHelp(IN EFI_DEVICE_PATH_PROTOCOL *Path) {
  Zel::PoolPtr<CHAR16> Text(BootOptionPathText(Path));
  // A missing path text still gives a help line, ending after the colon. Both pool strings are
  // freed on return, once HiiSetString has put the text in the database under a new id.
  Zel::PoolPtr<CHAR16> Help(CatSPrint(NULL, u"Device Path : %s", Text ? Text.Get() : u""));
  ASSERT_NOT_NULL(Help.Get());
  return HiiSetString(mHiiHandle, 0, Help.Get(), NULL);
}

// Rebuilds the question table and the form's opcodes in one pass over the boot options, so that
// question ids and table entries cannot drift apart, then swaps the new opcodes into the form.
VOID UpdateBootManagerPage(VOID) {
  // The refresh may add or delete boot options, so it has to come before the list is read.
  EfiBootManagerRefreshBootOptions();
  UINTN Count = 0;
  EFI_BOOT_MANAGER_LOAD_OPTION *Options = EfiBootManagerGetLoadOptions(&Count, LoadOptionTypeBoot);
  OpCodeHandle Start(HiiAllocateOpCodeHandle());
  OpCodeHandle End(HiiAllocateOpCodeHandle());
  ASSERT_NOT_NULL(Start.Get());
  ASSERT_NOT_NULL(End.Get());
  // Each opcode buffer has to begin with its label, because HiiUpdateForm takes the first opcode
  // of each to find the place in the form.
  HiiCreateLabelOpCode(Start.Get(), kListStartLabel);
  HiiCreateLabelOpCode(End.Get(), kListEndLabel);

  if (mQuestionOptions != NULL) {
    FreePool(mQuestionOptions);
  }
  // The extra entry keeps the allocation above zero bytes when there are no boot options.
  mQuestionOptions = static_cast<UINT16 *>(AllocateZeroPool((Count + 1) * sizeof(UINT16)));
  ASSERT_NOT_NULL(mQuestionOptions);
  mBootManagerKeyCount = 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_BOOT_MANAGER_LOAD_OPTION *Option = &Options[Index];
    // Recorded before the filter, so an id follows the option's place in the full list. With 0000
    // active, 0001 hidden and 0002 active, the table holds 0, 1, 2 and the form shows questions 1
    // and 3.
    mQuestionOptions[mBootManagerKeyCount++] = static_cast<UINT16>(Option->OptionNumber);
    if ((Option->Attributes & LOAD_OPTION_HIDDEN) != 0 || (Option->Attributes & LOAD_OPTION_ACTIVE) == 0) {
      continue;
    }
    ASSERT_NOT_NULL(Option->Description);
    EFI_STRING_ID Prompt = HiiSetString(mHiiHandle, 0, Option->Description, NULL);
    // The count was already raised, so the first id is 1; the callback treats id 0 as no option.
    // The callback flag is what makes the browser report the choice to BootManagerCallback.
    HiiCreateActionOpCode(Start.Get(), static_cast<EFI_QUESTION_ID>(mBootManagerKeyCount), Prompt,
                          PathHelp(Option->FilePath), EFI_IFR_FLAG_CALLBACK, 0);
  }
  // Runs even when no option passed the filter, so entries of an earlier build disappear from the
  // form.
  HiiUpdateForm(mHiiHandle, &mBootManagerFormSetGuid, kBootManagerForm, Start.Get(), End.Get());
  if (Options != NULL) {
    EfiBootManagerFreeLoadOptions(Options, Count);
  }
}

// Writes a pool string on the console and frees it.
VOID ShowMessage(IN CHAR16 *Text) {
  Zel::PoolPtr<CHAR16> Message(Text);
  // A string that could not be fetched or formatted arrives as NULL and is skipped.
  if (Message) {
    gST->ConOut->OutputString(gST->ConOut, Message.Get());
  }
}

VOID WaitForAnyKey(VOID) {
  ShowMessage(HiiGetString(mHiiHandle, STR_BOOT_MANAGER_ANY_KEY, NULL));
  UINTN Index = 0;
  EFI_INPUT_KEY Key;
  gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
  // Takes the key out of the input queue, or the form browser would read it as its next command.
  gST->ConIn->ReadKeyStroke(gST->ConIn, &Key);
}

// Boots the option the question showed, read again by its number.
VOID BootShownOption(IN EFI_QUESTION_ID QuestionId) {
  gST->ConOut->SetAttribute(gST->ConOut, EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK);
  gST->ConOut->ClearScreen(gST->ConOut);
  EFI_BOOT_MANAGER_LOAD_OPTION Option = {};
  // Eight characters and the terminator. UnicodeSPrint takes the size in bytes, here 18; option
  // number 0x1A gives "Boot001A".
  CHAR16 Name[sizeof("Boot####")];
  UnicodeSPrint(Name, sizeof(Name), u"Boot%04X", static_cast<UINT32>(mQuestionOptions[QuestionId - 1]));
  // An option deleted since the page was built fails here and is reported instead of another one
  // being booted.
  EFI_STATUS Status = EfiBootManagerLoadOptionFromVariable(Name, &Option);
  if (EFI_ERROR(Status)) {
    ShowMessage(CatSPrint(NULL, u"%s cannot be booted: %r\r\n", Name, Status));
    WaitForAnyKey();
    return;
  }
  // EfiBootManagerBoot returns when the option fails or its image exits, so the two mode calls,
  // with opposite flags, have to stay paired around it.
  SetupConsoleSetMode(&mConsoleModes, FALSE);
  EfiBootManagerBoot(&Option);
  SetupConsoleSetMode(&mConsoleModes, TRUE);
  // EfiBootManagerBoot returns nothing itself and leaves its result in the option. The option is
  // freed last because the message still prints its description.
  if (EFI_ERROR(Option.Status)) {
    ShowMessage(CatSPrint(NULL, u"%s failed: %r\r\n", Option.Description, Option.Status));
    WaitForAnyKey();
  }
  EfiBootManagerFreeLoadOption(&Option);
}

// The page keeps no settings to extract, so each request is answered as not found, with Progress
// at its start to show that none of it was processed.
EFI_STATUS EFIAPI BootManagerExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                           OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI BootManagerRouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                         IN CONST EFI_STRING Configuration, OUT EFI_STRING *Progress) {
  if (Configuration == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI BootManagerCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                                      IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                      OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  // Opening the form reports its questions one by one; reacting to a single id keeps the rebuild
  // to that question. Value and ActionRequest are not needed here, so they are checked only for a
  // change.
  if (Action == EFI_BROWSER_ACTION_FORM_OPEN) {
    if (QuestionId == kOpenQuestion) {
      UpdateBootManagerPage();
    }
    return EFI_SUCCESS;
  }
  if (Action != EFI_BROWSER_ACTION_CHANGED) {
    return EFI_UNSUPPORTED;
  }
  if (Value == NULL || ActionRequest == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Questions the last build did not make are not options.
  if (QuestionId == 0 || QuestionId > mBootManagerKeyCount) {
    return EFI_SUCCESS;
  }
  BootShownOption(QuestionId);
  return EFI_SUCCESS;
}

// The initialisers are positional: extract, route, callback.
EFI_HII_CONFIG_ACCESS_PROTOCOL mConfigAccess = {BootManagerExtractConfig, BootManagerRouteConfig, BootManagerCallback};

}  // namespace

EFI_STATUS EFIAPI BootManagerLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // The handle goes in as NULL and is created here. This has to precede HiiAddPackages, which ties
  // the form to that handle so the browser can find the callback.
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&mDriverHandle, &gEfiDevicePathProtocolGuid, &mBootManagerDevicePath,
                                             &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, NULL);
  ASSERT_EFI_ERROR(Status);
  mHiiHandle =
      HiiAddPackages(&mBootManagerFormSetGuid, mDriverHandle, BootManagerUiLibForms, BootManagerUiLibStrings, NULL);
  if (mHiiHandle == NULL) {
    // A database that refuses the page (one that takes no forms) leaves the
    // image without it: the front page lists no boot manager then.
    DEBUG((DEBUG_ERROR, "BootManagerUiLib: the HII database refused the boot manager page\n"));
    // Undoes the installation and clears the handle, so the destructor does nothing later. Success
    // is still returned, since the image can run without this page.
    gBS->UninstallMultipleProtocolInterfaces(mDriverHandle, &gEfiDevicePathProtocolGuid, &mBootManagerDevicePath,
                                             &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, NULL);
    mDriverHandle = NULL;
    return EFI_SUCCESS;
  }
  SetupConsoleRecordModes(&mConsoleModes);
  return EFI_SUCCESS;
}

// Takes back what the constructor installed: the protocols, then the packages, and last the table
// left by the latest build.
EFI_STATUS EFIAPI BootManagerLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (mDriverHandle == NULL) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status =
      gBS->UninstallMultipleProtocolInterfaces(mDriverHandle, &gEfiDevicePathProtocolGuid, &mBootManagerDevicePath,
                                               &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, NULL);
  ASSERT_EFI_ERROR(Status);
  HiiRemovePackages(mHiiHandle);
  if (mQuestionOptions != NULL) {
    FreePool(mQuestionOptions);
    mQuestionOptions = NULL;
  }
  return EFI_SUCCESS;
}

// New boot and driver options made from a file the user picks in the file
// explorer, and booting such a file at once. The picked path waits in the
// work load context while the user types a description on the option's
// form; the option is stored when the browser submits that form.
#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootManagerLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "BootMaintenance.h"
#include "BootMaintenanceManagerUiLibStrDefs.h"

namespace {

// The file chosen for the option being described.
EFI_DEVICE_PATH_PROTOCOL *mNewOptionFilePath = NULL;

// The file name shown as the description page's title, given back when
// the page is next built.
EFI_STRING_ID mFileNameText = 0;

// Optional data is the typed text with its terminator, or nothing.
UINT32 OptionalDataSize(IN CONST CHAR16 *Text) {
  return Text[0] == u'\0' ? 0 : static_cast<UINT32>(StrSize(Text));
}

// Stores a new active load option of Type from the chosen file, at the end
// of its order; an empty Description first receives the variable's name.
EFI_STATUS AddOption(IN EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type, IN CONST CHAR16 *Prefix, IN UINT32 Attributes,
                     IN OUT CHAR16 *Description, IN CONST CHAR16 *OptionalData) {
  if (mNewOptionFilePath == NULL) {
    return EFI_NOT_FOUND;
  }
  UINT16 Number = 0;
  EFI_STATUS Status = BmmGetFreeOptionNumber(Prefix, &Number);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Description[0] == u'\0') {
    UnicodeSPrint(Description, BMM_DESCRIPTION_CHARS * sizeof(CHAR16), u"%s%04x", Prefix, static_cast<UINT32>(Number));
  }
  UINT32 DataSize = OptionalDataSize(OptionalData);
  EFI_BOOT_MANAGER_LOAD_OPTION Option = {};
  Status = EfiBootManagerInitializeLoadOption(&Option, Number, Type, Attributes, Description, mNewOptionFilePath,
                                              DataSize == 0 ? NULL : reinterpret_cast<CONST UINT8 *>(OptionalData),
                                              DataSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = EfiBootManagerAddLoadOptionVariable(&Option, MAX_UINTN);
  EfiBootManagerFreeLoadOption(&Option);
  return Status;
}

VOID ZeroBootFields(IN OUT BMM_FAKE_NV_DATA *Answers) {
  ZeroMem(Answers->NewBootDescription, sizeof(Answers->NewBootDescription));
  ZeroMem(Answers->NewBootOptionalData, sizeof(Answers->NewBootOptionalData));
}

VOID ZeroDriverFields(IN OUT BMM_FAKE_NV_DATA *Answers) {
  ZeroMem(Answers->NewDriverDescription, sizeof(Answers->NewDriverDescription));
  ZeroMem(Answers->NewDriverOptionalData, sizeof(Answers->NewDriverOptionalData));
}

// Keeps the chosen file and shows the description form FormId for it.
BOOLEAN CreateOptionFromFile(IN EFI_DEVICE_PATH_PROTOCOL *FilePath, IN EFI_FORM_ID FormId) {
  mNewOptionFilePath = FilePath;
  BmmBuildOptionDescriptionPage(mBmmCallbackInfo, FormId, FilePath);
  EFI_FORM_BROWSER2_PROTOCOL *Browser = NULL;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, NULL, reinterpret_cast<VOID **>(&Browser)))) {
    Browser->SendForm(Browser, &mBmmCallbackInfo->BmmHiiHandle, 1, &gBootMaintFormSetGuid, FormId, NULL, NULL);
  }
  // The path belongs to the file explorer, which frees it once we return.
  mNewOptionFilePath = NULL;
  return TRUE;
}

BOOLEAN OrderHolds(IN CONST UINT16 *Order, IN UINTN Count, IN UINTN Number) {
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (ReadUnaligned16(&Order[Index]) == Number) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

EFI_STATUS BmmGetFreeOptionNumber(IN CONST CHAR16 *TypeName, OUT UINT16 *Number) {
  CHAR16 OrderName[sizeof("DriverOrder")];
  UnicodeSPrint(OrderName, sizeof(OrderName), u"%sOrder", TypeName);
  Zel::PoolPtr<UINT16> Order;
  UINTN OrderSize = 0;
  GetGlobalVariableAllocated(OrderName, reinterpret_cast<VOID **>(Order.Out()), &OrderSize);
  for (UINTN Candidate = 0; Candidate <= MAX_UINT16; ++Candidate) {
    if (OrderHolds(Order.Get(), OrderSize / sizeof(UINT16), Candidate)) {
      continue;
    }
    CHAR16 Name[sizeof("Driver####")];
    UnicodeSPrint(Name, sizeof(Name), u"%s%04x", TypeName, static_cast<UINT32>(Candidate));
    DEBUG((DEBUG_ERROR, "Option = %s\n", Name));
    UINTN Size = 0;
    if (gRT->GetVariable(Name, &gEfiGlobalVariableGuid, NULL, &Size, NULL) == EFI_NOT_FOUND) {
      *Number = static_cast<UINT16>(Candidate);
      return EFI_SUCCESS;
    }
  }
  return EFI_OUT_OF_RESOURCES;
}

CHAR16 *BmmFileNameFromPath(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  ASSERT_NOT_NULL(DevicePath);
  Zel::PoolPtr<CHAR16> Text(BmmDevicePathToText(DevicePath));
  if (!Text) {
    return NULL;
  }
  CONST CHAR16 *Name = Text.Get();
  for (CONST CHAR16 *Cursor = Text.Get(); *Cursor != u'\0'; ++Cursor) {
    if (*Cursor == u'\\') {
      Name = Cursor + 1;
    }
  }
  return static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Name), Name));
}

VOID BmmBuildOptionDescriptionPage(IN BMM_PRIVATE_DATA *Private, IN EFI_FORM_ID FormId,
                                   IN EFI_DEVICE_PATH_PROTOCOL *FilePath OPTIONAL) {
  Zel::PoolPtr<CHAR16> Name(FilePath != NULL ? BmmFileNameFromPath(FilePath) : NULL);
  BmmReleaseString(mFileNameText);
  mFileNameText = Name ? BmmNewString(Name.Get()) : 0;
  EFI_STRING_ID Token = mFileNameText != 0 ? mFileNameText : STR_NULL_STRING;
  // Text typed but neither committed nor discarded is kept for the next
  // visit; otherwise the form starts empty.
  if (FormId == FORM_BOOT_ADD_ID && !Private->BmmFakeNvData.BootEditPending) {
    ZeroBootFields(&Private->BmmFakeNvData);
    ZeroBootFields(&Private->BmmOldNvData);
  } else if (FormId == FORM_DRV_ADD_FILE_ID && !Private->BmmFakeNvData.DriverEditPending) {
    ZeroDriverFields(&Private->BmmFakeNvData);
    ZeroDriverFields(&Private->BmmOldNvData);
  }
  BmmBuildTitlePage(Private, FormId, Token);
}

VOID BmmDiscardNewBootOption(IN BMM_PRIVATE_DATA *Private) {
  ZeroBootFields(&Private->BmmFakeNvData);
  ZeroBootFields(&Private->BmmOldNvData);
  Private->BmmFakeNvData.BootEditPending = 0;
}

VOID BmmDiscardNewDriverOption(IN BMM_PRIVATE_DATA *Private) {
  ZeroDriverFields(&Private->BmmFakeNvData);
  ZeroDriverFields(&Private->BmmOldNvData);
  Private->BmmFakeNvData.DriverEditPending = 0;
  Private->BmmFakeNvData.DriverReconnect = 1;
}

EFI_STATUS BmmAddBootOption(IN BMM_PRIVATE_DATA *Private) {
  BMM_FAKE_NV_DATA *Answers = &Private->BmmFakeNvData;
  return AddOption(LoadOptionTypeBoot, u"Boot", LOAD_OPTION_ACTIVE, Answers->NewBootDescription,
                   Answers->NewBootOptionalData);
}

EFI_STATUS BmmAddDriverOption(IN BMM_PRIVATE_DATA *Private) {
  BMM_FAKE_NV_DATA *Answers = &Private->BmmFakeNvData;
  UINT32 Attributes = LOAD_OPTION_ACTIVE | (Answers->DriverReconnect == 1 ? LOAD_OPTION_FORCE_RECONNECT : 0);
  return AddOption(LoadOptionTypeDriver, u"Driver", Attributes, Answers->NewDriverDescription,
                   Answers->NewDriverOptionalData);
}

BOOLEAN EFIAPI BmmCreateBootOptionHandler(IN EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  return CreateOptionFromFile(FilePath, FORM_BOOT_ADD_ID);
}

BOOLEAN EFIAPI BmmCreateDriverOptionHandler(IN EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  return CreateOptionFromFile(FilePath, FORM_DRV_ADD_FILE_ID);
}

BOOLEAN EFIAPI BmmBootFromFile(IN EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  Zel::PoolPtr<CHAR16> Name(BmmFileNameFromPath(FilePath));
  if (!Name) {
    return FALSE;
  }
  EFI_BOOT_MANAGER_LOAD_OPTION Option = {};
  if (EFI_ERROR(EfiBootManagerInitializeLoadOption(&Option, 0, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE, Name.Get(),
                                                   FilePath, NULL, 0))) {
    return FALSE;
  }
  gST->ConOut->ClearScreen(gST->ConOut);
  SetupConsoleSetMode(&mBmmCallbackInfo->ConsoleModes, FALSE);
  EfiBootManagerBoot(&Option);
  SetupConsoleSetMode(&mBmmCallbackInfo->ConsoleModes, TRUE);
  EfiBootManagerFreeLoadOption(&Option);
  // The explorer stays open, so another file can be booted.
  return FALSE;
}

// The device manager's three forms, each built again between its labels:
// the device list (the driver pages of the platform-setup class, network
// interfaces as one entry), the network device list (one entry per MAC
// text) and the pages of the chosen interface.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/FormSetClassScanLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiLib.h>

#include "DeviceManager.h"
#include "DeviceManagerUiLibStrDefs.h"

namespace {

// The class of the pages the platform's setup lists.
constexpr EFI_GUID kPlatformSetupFormSetClass = {
    0x93039971, 0x8545, 0x4b04, {0xb4, 0x5e, 0x32, 0xeb, 0x83, 0x26, 0x04, 0x0e}};
constexpr UINT16 kEndLabel = 0xFFFF;

using OpCodeHandle = Zel::Owner<VOID *, HiiFreeOpCodeHandle>;

// A new device manager string holding string Id of HiiHandle, or "Missing
// String" when that package has none.
EFI_STRING_ID CopiedString(IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID Id) {
  Zel::PoolPtr<CHAR16> Text(HiiGetString(HiiHandle, Id, NULL));
  if (!Text) {
    Text.Reset(HiiGetString(gDeviceManagerHiiHandle, STR_MISSING_STRING, NULL));
    ASSERT_NOT_NULL(Text.Get());
  }
  return HiiSetString(gDeviceManagerHiiHandle, 0, Text.Get(), NULL);
}

// The text of the path of the handle that published HiiHandle's packages.
CHAR16 *DeviceManagerPathText(IN EFI_HII_HANDLE HiiHandle) {
  EFI_HANDLE DriverHandle = NULL;
  if (EFI_ERROR(gHiiDatabase->GetPackageListHandle(gHiiDatabase, HiiHandle, &DriverHandle))) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(DriverHandle);
  return Path != NULL ? ConvertDevicePathToText(Path, FALSE, FALSE) : NULL;
}

VOID AddDriverPage(IN VOID *Handle, IN EFI_HII_HANDLE HiiHandle, IN UINTN HandleIndex, IN EFI_STRING_ID Prompt,
                   IN EFI_STRING_ID Help, IN EFI_GUID *FormSetGuid) {
  Zel::PoolPtr<CHAR16> PathText(DeviceManagerPathText(HiiHandle));
  EFI_STRING_ID PathId = PathText ? HiiSetString(gDeviceManagerHiiHandle, 0, PathText.Get(), NULL) : 0;
  HiiCreateGotoExOpCode(Handle, 0, Prompt, Help, 0, static_cast<EFI_QUESTION_ID>(DEVICE_KEY_OFFSET + HandleIndex), 0,
                        FormSetGuid, PathId);
}

// The network device form's title: "Network Device" and the chosen MAC.
VOID SetNetworkDeviceTitle(VOID) {
  Zel::PoolPtr<CHAR16> Head(HiiGetString(gDeviceManagerHiiHandle, STR_NETWORK_DEVICE_STRING, NULL));
  CONST CHAR16 *Mac = SelectedMacText();
  if (!Head || Mac == NULL) {
    return;
  }
  Zel::PoolPtr<CHAR16> Title(CatSPrint(NULL, u"%s %s", Head.Get(), Mac));
  if (Title) {
    HiiSetString(gDeviceManagerHiiHandle, STR_FORM_NETWORK_DEVICE_TITLE, Title.Get(), NULL);
  }
}

// The entries of one formset of the platform-setup class on form FormId.
VOID AddFormSetEntries(IN VOID *Handle, IN EFI_FORM_ID FormId, IN EFI_HII_HANDLE HiiHandle, IN UINTN HandleIndex,
                       IN FORM_SET_CLASS_MATCH *Match, IN OUT BOOLEAN *AddedNetworkEntry) {
  EFI_STRING_ID Prompt = CopiedString(HiiHandle, Match->TitleId);
  EFI_STRING_ID Help = CopiedString(HiiHandle, Match->HelpId);
  const UINTN Listed = MacDeviceCount();
  UINTN ItemCount = 0;
  if (!NetworkEntriesOfHandle(HiiHandle, FormId, &ItemCount)) {
    if (FormId == DEVICE_MANAGER_FORM_ID) {
      AddDriverPage(Handle, HiiHandle, HandleIndex, Prompt, Help, &Match->FormSetGuid);
    }
    return;
  }
  if (FormId == DEVICE_MANAGER_FORM_ID) {
    if (!*AddedNetworkEntry) {
      *AddedNetworkEntry = TRUE;
      HiiCreateGotoOpCode(Handle, NETWORK_DEVICE_LIST_FORM_ID, STR_FORM_NETWORK_DEVICE_LIST_TITLE,
                          STR_FORM_NETWORK_DEVICE_LIST_HELP, EFI_IFR_FLAG_CALLBACK, QUESTION_NETWORK_DEVICE_ID);
    }
  } else if (FormId == NETWORK_DEVICE_LIST_FORM_ID) {
    for (UINTN Index = Listed; Index < Listed + ItemCount && Index < MacDeviceCount(); ++Index) {
      HiiCreateGotoOpCode(Handle, NETWORK_DEVICE_FORM_ID, MacDevicePrompt(Index), STR_NETWORK_DEVICE_STRING,
                          EFI_IFR_FLAG_CALLBACK, MacDeviceQuestion(Index));
    }
  } else {
    AddDriverPage(Handle, HiiHandle, HandleIndex, Prompt, Help, &Match->FormSetGuid);
  }
}

}  // namespace

VOID CreateDeviceManagerForm(IN EFI_FORM_ID NextShowFormId) {
  if (NextShowFormId == NETWORK_DEVICE_LIST_FORM_ID) {
    ResetMacDeviceList();
  } else if (NextShowFormId == NETWORK_DEVICE_FORM_ID) {
    SetNetworkDeviceTitle();
  }
  OpCodeHandle Start(HiiAllocateOpCodeHandle());
  OpCodeHandle End(HiiAllocateOpCodeHandle());
  ASSERT_NOT_NULL(Start.Get());
  ASSERT_NOT_NULL(End.Get());
  HiiCreateLabelOpCode(Start.Get(), static_cast<UINT16>(0x100 + NextShowFormId));
  HiiCreateLabelOpCode(End.Get(), kEndLabel);
  Zel::PoolPtr<EFI_HII_HANDLE> Handles(HiiListHandles(NULL));
  ASSERT_NOT_NULL(Handles.Get());
  BOOLEAN AddedNetworkEntry = FALSE;
  for (UINTN Index = 0; Handles.Get()[Index] != NULL; ++Index) {
    Zel::PoolPtr<EFI_IFR_FORM_SET> FormSets;
    UINTN Size = 0;
    if (EFI_ERROR(HiiCollectFormSetOpCodes(Handles.Get()[Index], FormSets.Out(), &Size))) {
      continue;
    }
    HII_WALK Walk;
    HiiWalkOpCodes(FormSets.Get(), Size, &Walk);
    FORM_SET_CLASS_MATCH Match;
    while (NextFormSetOfClass(&Walk, &kPlatformSetupFormSetClass, &Match)) {
      AddFormSetEntries(Start.Get(), NextShowFormId, Handles.Get()[Index], Index, &Match, &AddedNetworkEntry);
    }
  }
  HiiUpdateForm(gDeviceManagerHiiHandle, &gDeviceManagerFormSetGuid, NextShowFormId, Start.Get(), End.Get());
}

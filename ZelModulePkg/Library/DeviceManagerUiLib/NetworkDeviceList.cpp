// The device manager's network interfaces: the MAC texts of the network
// device list and which driver pages belong to which interface, found by
// the MAC-address node of the page's handle or of a child of its PCI
// controller.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/PciIo.h>

#include "DeviceManager.h"

namespace {

struct MAC_DEVICE_ENTRY {
  EFI_STRING_ID PromptId;  // a device manager string holding the MAC text
  EFI_QUESTION_ID QuestionId;
};

constexpr UINTN kListGrowth = 10;

MAC_DEVICE_ENTRY *mMacDevices = NULL;
UINTN mMacDeviceCount = 0;
UINTN mMacDeviceCapacity = 0;
CHAR16 *mSelectedMacText = NULL;

// Adds the MAC text as a new interface; FALSE when it is listed already
// or the list cannot grow.
BOOLEAN AddMacToDeviceList(IN CONST CHAR16 *MacText) {
  for (UINTN Index = 0; Index < mMacDeviceCount; ++Index) {
    Zel::PoolPtr<CHAR16> Listed(HiiGetString(gDeviceManagerHiiHandle, mMacDevices[Index].PromptId, NULL));
    if (!Listed || StrCmp(Listed.Get(), MacText) == 0) {
      return FALSE;
    }
  }
  if (mMacDeviceCount + 1 >= mMacDeviceCapacity) {
    auto *Grown = static_cast<MAC_DEVICE_ENTRY *>(
        ReallocatePool(mMacDeviceCapacity * sizeof(MAC_DEVICE_ENTRY),
                       (mMacDeviceCapacity + kListGrowth) * sizeof(MAC_DEVICE_ENTRY), mMacDevices));
    if (Grown == NULL) {
      return FALSE;
    }
    mMacDevices = Grown;
    mMacDeviceCapacity += kListGrowth;
  }
  EFI_STRING_ID Prompt = HiiSetString(gDeviceManagerHiiHandle, 0, const_cast<CHAR16 *>(MacText), NULL);
  if (Prompt == 0) {
    return FALSE;
  }
  mMacDevices[mMacDeviceCount] = {Prompt,
                                  static_cast<EFI_QUESTION_ID>(DEVICE_MANAGER_KEY_DRIVER_BASE + mMacDeviceCount)};
  ++mMacDeviceCount;
  return TRUE;
}

// Whether Path has a MAC-address node; *NeedAdd says whether the page
// counts on FormId: any interface on the device list, the chosen one on
// the network device form, a newly listed one on the network device list.
BOOLEAN PathHasMacNode(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path, IN EFI_FORM_ID FormId, OUT BOOLEAN *NeedAdd) {
  *NeedAdd = FALSE;
  if (Path == NULL || !IsDevicePathValid(Path, 0)) {
    return FALSE;
  }
  for (CONST EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) != MESSAGING_DEVICE_PATH || DevicePathSubType(Node) != MSG_MAC_ADDR_DP) {
      continue;
    }
    if (FormId == DEVICE_MANAGER_FORM_ID) {
      *NeedAdd = TRUE;
      return TRUE;
    }
    CHAR16 *Raw = NULL;
    if (!GetMacAddressString(Node, &Raw)) {
      return TRUE;
    }
    Zel::PoolPtr<CHAR16> Text(Raw);
    if (FormId == NETWORK_DEVICE_FORM_ID) {
      *NeedAdd = mSelectedMacText != NULL && StrCmp(Text.Get(), mSelectedMacText) == 0;
    } else {
      *NeedAdd = AddMacToDeviceList(Text.Get());
    }
    return TRUE;
  }
  return FALSE;
}

// The children of the PCI controller at Path that carry a MAC-address
// node: on the network device list each new interface counts, elsewhere
// the first child with a MAC node decides.
BOOLEAN ChildrenHaveMacNode(IN EFI_DEVICE_PATH_PROTOCOL *Path, IN EFI_FORM_ID FormId, OUT UINTN *ItemCount) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE Controller = NULL;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Controller)) ||
      !IsDevicePathEnd(Remaining)) {
    return FALSE;
  }
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Raw = NULL;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->OpenProtocolInformation(Controller, &gEfiPciIoProtocolGuid, &Raw, &Count))) {
    return FALSE;
  }
  Zel::PoolPtr<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Entries(Raw);
  BOOLEAN NeedAdd = FALSE;
  for (UINTN Index = 0; Index < Count; ++Index) {
    if ((Entries.Get()[Index].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) == 0) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *ChildPath = NULL;
    if (EFI_ERROR(gBS->OpenProtocol(Entries.Get()[Index].ControllerHandle, &gEfiDevicePathProtocolGuid,
                                    reinterpret_cast<VOID **>(&ChildPath), NULL, NULL,
                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
        !PathHasMacNode(ChildPath, FormId, &NeedAdd)) {
      continue;
    }
    if (FormId != NETWORK_DEVICE_LIST_FORM_ID) {
      break;
    }
    if (NeedAdd) {
      ++*ItemCount;
    }
  }
  // On the network device list every interface added counts, whatever the
  // last child said.
  return FormId == NETWORK_DEVICE_LIST_FORM_ID ? *ItemCount != 0 : NeedAdd;
}

}  // namespace

BOOLEAN NetworkEntriesOfHandle(IN EFI_HII_HANDLE HiiHandle, IN EFI_FORM_ID FormId, OUT UINTN *ItemCount) {
  if (HiiHandle == NULL || ItemCount == NULL) {
    return FALSE;
  }
  *ItemCount = 0;
  EFI_HANDLE DriverHandle = NULL;
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  if (EFI_ERROR(gHiiDatabase->GetPackageListHandle(gHiiDatabase, HiiHandle, &DriverHandle)) ||
      EFI_ERROR(gBS->HandleProtocol(DriverHandle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)))) {
    return FALSE;
  }
  BOOLEAN NeedAdd = FALSE;
  if (PathHasMacNode(Path, FormId, &NeedAdd)) {
    if (FormId == NETWORK_DEVICE_LIST_FORM_ID && NeedAdd) {
      *ItemCount = 1;
    }
    return NeedAdd;
  }
  return ChildrenHaveMacNode(Path, FormId, ItemCount);
}

VOID ResetMacDeviceList(VOID) {
  mMacDeviceCount = 0;
}

UINTN MacDeviceCount(VOID) {
  return mMacDeviceCount;
}

EFI_STRING_ID MacDevicePrompt(IN UINTN Index) {
  ASSERT(Index < mMacDeviceCount);
  return mMacDevices[Index].PromptId;
}

EFI_QUESTION_ID MacDeviceQuestion(IN UINTN Index) {
  ASSERT(Index < mMacDeviceCount);
  return mMacDevices[Index].QuestionId;
}

BOOLEAN SelectMacDevice(IN EFI_QUESTION_ID QuestionId) {
  for (UINTN Index = 0; Index < mMacDeviceCount; ++Index) {
    if (mMacDevices[Index].QuestionId != QuestionId) {
      continue;
    }
    CHAR16 *Text = HiiGetString(gDeviceManagerHiiHandle, mMacDevices[Index].PromptId, NULL);
    if (Text == NULL) {
      return FALSE;
    }
    if (mSelectedMacText != NULL) {
      FreePool(mSelectedMacText);
    }
    mSelectedMacText = Text;
    return TRUE;
  }
  return FALSE;
}

CONST CHAR16 *SelectedMacText(VOID) {
  return mSelectedMacText;
}

VOID FreeMacDeviceList(VOID) {
  if (mMacDevices != NULL) {
    FreePool(mMacDevices);
  }
  if (mSelectedMacText != NULL) {
    FreePool(mSelectedMacText);
  }
  mMacDevices = NULL;
  mSelectedMacText = NULL;
  mMacDeviceCount = mMacDeviceCapacity = 0;
}

// A network card's sample setup page for the device manager cases: a
// driver that binds to every network interface when the platform connects
// it (not before), publishes a platform-setup formset on the interface's
// handle and keeps its answers through config access in a non-volatile
// variable per card, so that they survive a restart.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/SimpleNetwork.h>

#include "NetworkSetupSampleForms.h"
#include "NetworkSetupSampleStrDefs.h"

namespace {

// Gives a bound network card one slot of a fixed table, which holds its config access protocol,
// its form packages and its current answers. Start fills a free slot from the card's stored
// variable, or from the defaults, and then publishes the form on the controller. From there
// ExtractConfig reads the answers out of the slot, and RouteConfig writes new ones to the variable
// first and to the slot second. Stop takes the form down and empties the slot for the next card.
EFI_GUID mFormSetGuid = {0x6d2a8c14, 0x5b3e, 0x4f7a, {0x9c, 0x61, 0x2e, 0x8b, 0x0d, 0x4f, 0x7a, 0x15}};
EFI_GUID mVarStoreGuid = {0x6d2a8c14, 0x5b3e, 0x4f7a, {0x9c, 0x61, 0x2e, 0x8b, 0x0d, 0x4f, 0x7a, 0x16}};
// With eight slots taken, a ninth interface still passes Supported, but Start finds no free slot
// and returns EFI_OUT_OF_RESOURCES.
constexpr UINTN kMaxCards = 8;
constexpr NetworkSetup kDefaults = {0, 3};

struct CARD_SETUP {
  EFI_HII_CONFIG_ACCESS_PROTOCOL ConfigAccess;  // first: the record is found from it
  EFI_HANDLE Controller;
  EFI_HII_HANDLE HiiHandle;
  NetworkSetup Config;
  // Counted in characters: 12 for the prefix, two hex digits and the terminator make 15 CHAR16.
  CHAR16 VariableName[sizeof("NetworkSetupXX")];
};

// Zeroed slots have a NULL Controller, which is what marks them as free.
CARD_SETUP mCards[kMaxCards] = {};

// The cast holds only while ConfigAccess stays at offset 0 of CARD_SETUP, and only for a protocol
// that lives in mCards.
CARD_SETUP *CardOf(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  return reinterpret_cast<CARD_SETUP *>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(This));
}

BOOLEAN OurRequest(CONST CHAR16 *Request) {
  return HiiConfigHeaderMatches(const_cast<EFI_STRING>(Request), &mVarStoreGuid, u"NetworkSetup");
}

EFI_STATUS EFIAPI ExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  // Progress already points at the start of the request, so a refusal here reports that nothing of
  // it was processed.
  if (Request == NULL || !OurRequest(Request)) {
    return EFI_NOT_FOUND;
  }
  return gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Request, reinterpret_cast<UINT8 *>(&CardOf(This)->Config),
                                          sizeof(NetworkSetup), Results, Progress);
}

EFI_STATUS EFIAPI RouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                              OUT EFI_STRING *Progress) {
  if (Configuration == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  if (!OurRequest(Configuration)) {
    return EFI_NOT_FOUND;
  }
  CARD_SETUP *Card = CardOf(This);
  // The string is applied to a copy of the current answers, so elements it does not mention keep
  // their values, and a string that fails halfway leaves the slot unchanged.
  NetworkSetup Taken = Card->Config;
  UINTN Size = sizeof(Taken);
  EFI_STATUS Status = gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Configuration,
                                                       reinterpret_cast<UINT8 *>(&Taken), &Size, Progress);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The whole record is written, whichever elements changed, because Start accepts only a variable
  // of exactly this size. Without runtime access the variable cannot be read once boot services
  // have ended.
  Status = gRT->SetVariable(Card->VariableName, &mVarStoreGuid,
                            EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Taken), &Taken);
  // The slot follows the variable: if the write fails, ExtractConfig goes on reporting the answers
  // that were last in force.
  if (!EFI_ERROR(Status)) {
    Card->Config = Taken;
  }
  return Status;
}

EFI_STATUS EFIAPI Callback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                           IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                           OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  return EFI_UNSUPPORTED;
}

// A network interface: a simple network handle whose path names its MAC.
BOOLEAN IsInterface(IN EFI_HANDLE Controller) {
  VOID *Network = NULL;
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Controller);
  if (Path == NULL || EFI_ERROR(gBS->HandleProtocol(Controller, &gEfiSimpleNetworkProtocolGuid, &Network))) {
    return FALSE;
  }
  // Walks node by node to the end of the path; the length test accepts a MAC node only if it is
  // complete.
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) == MESSAGING_DEVICE_PATH && DevicePathSubType(Node) == MSG_MAC_ADDR_DP &&
        DevicePathNodeLength(Node) >= sizeof(MAC_ADDR_DEVICE_PATH)) {
      return TRUE;
    }
  }
  return FALSE;
}

// Passing NULL finds the first free slot, which is how Start allocates one.
CARD_SETUP *CardOfController(IN EFI_HANDLE Controller) {
  for (CARD_SETUP &Card : mCards) {
    if (Card.Controller == Controller) {
      return &Card;
    }
  }
  return NULL;
}

EFI_STATUS EFIAPI Supported(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                            IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  // The table lookup turns down a controller that already has a slot, so the same card is not
  // started twice.
  return IsInterface(Controller) && CardOfController(Controller) == NULL ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Start(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller,
                        IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath) {
  CARD_SETUP *Card = CardOfController(NULL);
  EFI_SIMPLE_NETWORK_PROTOCOL *Network = NULL;
  if (Card == NULL ||
      EFI_ERROR(gBS->HandleProtocol(Controller, &gEfiSimpleNetworkProtocolGuid, reinterpret_cast<VOID **>(&Network)))) {
    return EFI_OUT_OF_RESOURCES;
  }
  Card->ConfigAccess = {ExtractConfig, RouteConfig, Callback};
  // The last byte of the permanent address names the variable: 0x0A gives NetworkSetup0A. The size
  // argument is in bytes, not characters.
  UnicodeSPrint(Card->VariableName, sizeof(Card->VariableName), u"NetworkSetup%02X",
                static_cast<UINT32>(Network->Mode->PermanentAddress.Addr[5]));
  UINTN Size = sizeof(Card->Config);
  // A stored record of another size is refused as well: a shorter one reads without error but
  // fills only part of Config, so the defaults then replace all of it.
  if (EFI_ERROR(gRT->GetVariable(Card->VariableName, &mVarStoreGuid, NULL, &Size, &Card->Config)) ||
      Size != sizeof(Card->Config)) {
    Card->Config = kDefaults;
  }
  // Name and answers are in place before this call, since the protocol can be used as soon as it
  // is installed.
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&Controller, &gEfiHiiConfigAccessProtocolGuid, &Card->ConfigAccess, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The slot is claimed only after the install succeeded; on the failure path above Controller is
  // still NULL and the slot stays free.
  Card->Controller = Controller;
  Card->HiiHandle = HiiAddPackages(&mFormSetGuid, Controller, NetworkSetupSampleForms, NetworkSetupSampleStrings, NULL);
  return Card->HiiHandle != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI Stop(IN EFI_DRIVER_BINDING_PROTOCOL *This, IN EFI_HANDLE Controller, IN UINTN NumberOfChildren,
                       IN EFI_HANDLE *ChildHandleBuffer) {
  CARD_SETUP *Card = CardOfController(Controller);
  if (Card == NULL) {
    return EFI_DEVICE_ERROR;
  }
  // The form goes first, so that it is no longer listed when the config access behind its
  // questions disappears.
  if (Card->HiiHandle != NULL) {
    HiiRemovePackages(Card->HiiHandle);
  }
  gBS->UninstallMultipleProtocolInterfaces(Controller, &gEfiHiiConfigAccessProtocolGuid, &Card->ConfigAccess, NULL);
  *Card = {};
  return EFI_SUCCESS;
}

EFI_DRIVER_BINDING_PROTOCOL mDriverBinding = {Supported, Start, Stop, 0x10, NULL, NULL};

}  // namespace

EFI_STATUS EFIAPI NetworkSetupSampleEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // Both handles are unknown until the image runs, so the static record leaves them NULL.
  // Publishing the binding touches no controller; that waits for Supported and Start.
  mDriverBinding.ImageHandle = mDriverBinding.DriverBindingHandle = ImageHandle;
  return gBS->InstallMultipleProtocolInterfaces(&mDriverBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                                &mDriverBinding, NULL);
}

// Shows the VLAN page of the first network card through the form browser,
// after connecting every controller as a boot manager would, then prints
// what SendForm answered and the VLANs each card keeps.
#include <Library/BaseLib.h>
#include <Library/HiiLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/VlanConfig.h>

namespace {

// Connects the controllers first, because the page is looked up by this formset GUID and is found
// only once a driver has registered it. The browser then runs on the first match, and the VLANs
// are read back through each card's protocol after it returns, so the output shows what the
// session left behind.
EFI_GUID mVlanConfigFormSetGuid = {0xd79df6b0, 0xef44, 0x43bd, {0x97, 0x97, 0x43, 0xe9, 0x3b, 0xcf, 0x5f, 0xa8}};

VOID ConnectEverything(VOID) {
  Zel::HandleBuffer Handles;
  if (EFI_ERROR(Handles.Locate(AllHandles, NULL))) {
    return;
  }
  for (EFI_HANDLE Handle : Handles) {
    // Connecting is recursive, so child handles created on the way are reached although the list
    // was taken earlier. The status is ignored, since many handles are no controllers and one
    // failure must not stop the rest.
    gBS->ConnectController(Handle, NULL, NULL, TRUE);
  }
}

VOID PrintVlans(VOID) {
  Zel::HandleBuffer Cards;
  if (EFI_ERROR(Cards.Locate(ByProtocol, &gEfiVlanConfigProtocolGuid))) {
    return;
  }
  for (EFI_HANDLE Card : Cards) {
    EFI_VLAN_CONFIG_PROTOCOL *VlanConfig = NULL;
    gBS->HandleProtocol(Card, &gEfiVlanConfigProtocolGuid, reinterpret_cast<VOID **>(&VlanConfig));
    UINT16 Count = 0;
    Zel::PoolPtr<EFI_VLAN_FIND_DATA> Vlans;
    // The NULL id asks for every VLAN. An error, which is also the answer when none is configured,
    // resets Count so that the loop below never indexes an unfilled array; the card still gets its
    // empty "VLANs:" line.
    if (EFI_ERROR(VlanConfig->Find(VlanConfig, NULL, &Count, Vlans.Out()))) {
      Count = 0;
    }
    Print(u"VLANs:");
    for (UINT16 Index = 0; Index < Count; Index++) {
      // Id before priority: VLAN 5 with priority 3 prints as " 5/3".
      Print(u" %u/%u", static_cast<UINT32>(Vlans[Index].VlanId), static_cast<UINT32>(Vlans[Index].Priority));
    }
    Print(u"\n");
  }
}

}  // namespace

EFI_STATUS EFIAPI VlanPageAppMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  ConnectEverything();
  EFI_FORM_BROWSER2_PROTOCOL *Browser = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, NULL, reinterpret_cast<VOID **>(&Browser)))) {
    Print(u"No form browser.\n");
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<EFI_HII_HANDLE> Pages(HiiListHandles(&mVlanConfigFormSetGuid));
  if (!Pages) {
    Print(u"No VLAN page.\n");
    return EFI_NOT_FOUND;
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_STATUS Status = Browser->SendForm(Browser, Pages.Get(), 1, NULL, 0, NULL, &Request);
  Print(u"SendForm: %r, request %d\n", Status, static_cast<UINT32>(Request));
  PrintVlans();
  return Status;
}

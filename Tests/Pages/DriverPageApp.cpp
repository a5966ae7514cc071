// Shows one driver's configuration page through the form browser, as the
// device manager would open it, after connecting every controller as a boot
// manager does. Its arguments name the page and how many times to open it
// (so a case sees what the page shows again); after SendForm it prints
// the browser's answer and what the page stored: every variable under the
// page's vendor GUIDs, byte for byte, and what the interface's own IPv4 or
// VLAN configuration protocol now reports.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/VlanConfig.h>

namespace {

constexpr UINTN kMaxVendors = 3;

struct DRIVER_PAGE {
  CONST CHAR16 *Name;
  EFI_GUID FormSet;
  UINTN VendorCount;
  EFI_GUID Vendors[kMaxVendors];  // where the page's driver keeps what it saves
};

constexpr DRIVER_PAGE kPages[] = {
    {u"ip4",
     {0x9b942747, 0x154e, 0x4d29, {0xa4, 0x36, 0xbf, 0x71, 0x00, 0xc8, 0xb5, 0x3b}},
     1,
     {{0x5b446ed1, 0xe30b, 0x4faa, {0x87, 0x1a, 0x36, 0x54, 0xec, 0xa3, 0x60, 0x80}}}},
    {u"iscsi",
     {0x6456ed61, 0x3579, 0x41c9, {0x8a, 0x26, 0x0a, 0x0b, 0xd6, 0x2b, 0x78, 0xfc}},
     3,
     {{0x59324945, 0xec44, 0x4c0d, {0xb1, 0xcd, 0x9d, 0xb1, 0x39, 0xdf, 0x07, 0x0c}},
      {0x786ec0ac, 0x65ae, 0x4d1b, {0xb1, 0x37, 0x0d, 0x11, 0x0a, 0x48, 0x37, 0x97}},
      {0x6456ed61, 0x3579, 0x41c9, {0x8a, 0x26, 0x0a, 0x0b, 0xd6, 0x2b, 0x78, 0xfc}}}},
    {u"vlan", {0xd79df6b0, 0xef44, 0x43bd, {0x97, 0x97, 0x43, 0xe9, 0x3b, 0xcf, 0x5f, 0xa8}}, 0, {}},
};

struct OPTION_WORDS {
  CONST CHAR16 *Text;
  UINTN Length;
  UINTN At;
};

// The next blank-separated word of the load options, as [Start, At).
BOOLEAN NextWord(OPTION_WORDS *Words, UINTN *Start) {
  while (Words->At < Words->Length && Words->Text[Words->At] == u' ') {
    Words->At++;
  }
  *Start = Words->At;
  while (Words->At < Words->Length && Words->Text[Words->At] != u' ' && Words->Text[Words->At] != 0) {
    Words->At++;
  }
  return Words->At > *Start;
}

// The page the load options name (the word after the application's name)
// and how many times to open it (the next word, 1 when absent).
CONST DRIVER_PAGE *ChosenPage(EFI_HANDLE ImageHandle, UINTN *Times) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded))) ||
      Loaded->LoadOptions == NULL) {
    return NULL;
  }
  OPTION_WORDS Words = {static_cast<CONST CHAR16 *>(Loaded->LoadOptions), Loaded->LoadOptionsSize / sizeof(CHAR16), 0};
  UINTN Start = 0;
  if (!NextWord(&Words, &Start) || !NextWord(&Words, &Start)) {
    return NULL;
  }
  CONST DRIVER_PAGE *Chosen = NULL;
  for (CONST DRIVER_PAGE &Page : kPages) {
    UINTN NameLength = StrLen(Page.Name);
    if (Words.At - Start == NameLength && CompareMem(Words.Text + Start, Page.Name, NameLength * sizeof(CHAR16)) == 0) {
      Chosen = &Page;
    }
  }
  *Times = 1;
  if (NextWord(&Words, &Start) && Words.At - Start == 1 && Words.Text[Start] >= u'1' && Words.Text[Start] <= u'9') {
    *Times = Words.Text[Start] - u'0';
  }
  return Chosen;
}

VOID ConnectEverything(VOID) {
  Zel::HandleBuffer Handles;
  if (EFI_ERROR(Handles.Locate(AllHandles, NULL))) {
    return;
  }
  for (EFI_HANDLE Handle : Handles) {
    gBS->ConnectController(Handle, NULL, NULL, TRUE);
  }
}

VOID PrintVariable(CONST CHAR16 *Name, EFI_GUID *Vendor) {
  UINTN Size = 0;
  UINT32 Attributes = 0;
  if (gRT->GetVariable(const_cast<CHAR16 *>(Name), Vendor, &Attributes, &Size, NULL) != EFI_BUFFER_TOO_SMALL) {
    return;
  }
  Zel::PoolPtr<UINT8> Data(static_cast<UINT8 *>(AllocatePool(Size)));
  if (!Data || EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(Name), Vendor, &Attributes, &Size, Data.Get()))) {
    return;
  }
  Print(u"%s %g attributes %x, %u bytes:", Name, Vendor, Attributes, static_cast<UINT32>(Size));
  for (UINTN Index = 0; Index < Size; Index++) {
    Print(Index % 32 == 0 ? u"\n  %02x" : u" %02x", static_cast<UINT32>(Data.Get()[Index]));
  }
  Print(u"\n");
}

// Every variable under one vendor, in the store's order.
VOID PrintVariablesOf(CONST EFI_GUID &Vendor) {
  UINTN Capacity = 256 * sizeof(CHAR16);
  Zel::PoolPtr<CHAR16> Name(static_cast<CHAR16 *>(AllocateZeroPool(Capacity)));
  if (!Name) {
    return;
  }
  EFI_GUID Found = {};
  for (;;) {
    UINTN Size = Capacity;
    if (EFI_ERROR(gRT->GetNextVariableName(&Size, Name.Get(), &Found))) {
      return;
    }
    if (CompareGuid(&Found, &Vendor)) {
      PrintVariable(Name.Get(), &Found);
    }
  }
}

VOID PrintAddress(CONST CHAR16 *What, CONST EFI_IPv4_ADDRESS &Address) {
  Print(u" %s %u.%u.%u.%u", What, static_cast<UINT32>(Address.Addr[0]), static_cast<UINT32>(Address.Addr[1]),
        static_cast<UINT32>(Address.Addr[2]), static_cast<UINT32>(Address.Addr[3]));
}

// What each interface's configuration protocol reports: the policy, the
// station address and mask, the gateways and the DNS servers.
VOID PrintIp4Settings(VOID) {
  Zel::HandleBuffer Cards;
  if (EFI_ERROR(Cards.Locate(ByProtocol, &gEfiIp4Config2ProtocolGuid))) {
    return;
  }
  for (EFI_HANDLE Card : Cards) {
    EFI_IP4_CONFIG2_PROTOCOL *Config = NULL;
    gBS->HandleProtocol(Card, &gEfiIp4Config2ProtocolGuid, reinterpret_cast<VOID **>(&Config));
    EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyMax;
    UINTN Size = sizeof(Policy);
    Config->GetData(Config, Ip4Config2DataTypePolicy, &Size, &Policy);
    Print(u"IPv4: policy %u", static_cast<UINT32>(Policy));
    // The route table follows the interface information.
    Size = 0;
    Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &Size, NULL);
    Zel::PoolPtr<EFI_IP4_CONFIG2_INTERFACE_INFO> Info(
        static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(AllocateZeroPool(Size)));
    if (Info && !EFI_ERROR(Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &Size, Info.Get()))) {
      PrintAddress(u"station", Info->StationAddress);
      PrintAddress(u"mask", Info->SubnetMask);
    }
    constexpr EFI_IP4_CONFIG2_DATA_TYPE kAddressItems[] = {Ip4Config2DataTypeGateway, Ip4Config2DataTypeDnsServer};
    for (EFI_IP4_CONFIG2_DATA_TYPE Item : kAddressItems) {
      EFI_IPv4_ADDRESS Addresses[8] = {};
      Size = sizeof(Addresses);
      if (EFI_ERROR(Config->GetData(Config, Item, &Size, Addresses))) {
        continue;
      }
      for (UINTN Index = 0; Index < Size / sizeof(EFI_IPv4_ADDRESS); Index++) {
        PrintAddress(Item == Ip4Config2DataTypeGateway ? u"gateway" : u"dns", Addresses[Index]);
      }
    }
    Print(u"\n");
  }
}

// The VLANs each card keeps, through its VLAN configuration protocol.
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
    if (EFI_ERROR(VlanConfig->Find(VlanConfig, NULL, &Count, Vlans.Out()))) {
      Count = 0;
    }
    Print(u"VLANs:");
    for (UINT16 Index = 0; Index < Count; Index++) {
      Print(u" %u/%u", static_cast<UINT32>(Vlans[Index].VlanId), static_cast<UINT32>(Vlans[Index].Priority));
    }
    Print(u"\n");
  }
}

}  // namespace

EFI_STATUS EFIAPI DriverPageAppMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  UINTN Times = 1;
  CONST DRIVER_PAGE *Page = ChosenPage(ImageHandle, &Times);
  if (Page == NULL) {
    Print(u"Name a page (ip4, iscsi or vlan) and how many times to open it (1 to 9).\n");
    return EFI_INVALID_PARAMETER;
  }
  ConnectEverything();
  EFI_FORM_BROWSER2_PROTOCOL *Browser = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, NULL, reinterpret_cast<VOID **>(&Browser)))) {
    Print(u"No form browser.\n");
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<EFI_HII_HANDLE> Pages(HiiListHandles(&Page->FormSet));
  if (!Pages) {
    Print(u"No %s page.\n", Page->Name);
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN Time = 0; Time < Times && !EFI_ERROR(Status); Time++) {
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    Status = Browser->SendForm(Browser, Pages.Get(), 1, NULL, 0, NULL, &Request);
    Print(u"SendForm: %r, request %d\n", Status, static_cast<UINT32>(Request));
  }
  for (UINTN Index = 0; Index < Page->VendorCount; Index++) {
    PrintVariablesOf(Page->Vendors[Index]);
  }
  if (Page == &kPages[0]) {
    PrintIp4Settings();
  } else if (Page == &kPages[2]) {
    PrintVlans();
  }
  return Status;
}

// The IPv4 configuration page: its varstore is filled from the interface's
// own configuration protocol and applied through it, never behind its back.
#include "Ip4Config2Form.h"

#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiHiiServicesLib.h>

#include <Ip4Config2PageStrDefs.h>

namespace {

// Serves one interface's IPv4 settings page over the HII Config Access protocol. Reading goes from
// Ip4FormExtractConfig through Ip4Config2ConfigToFormData into a zeroed varstore copy, which
// BlockToConfig turns into a config string. Writing arrives as a config string in
// Ip4FormRouteConfig or as the save question in Ip4FormCallback, and both end in
// Ip4Config2FormDataToConfig, which hands a static setup to ApplyStatic. The instance carries the
// shared state: CallbackInfo with the handles and the protocol table, and Ip4NvData with the
// policy and the staged buffers. Ip4Config2FormInit must succeed before the page can be called,
// and Ip4Config2FormUnload undoes it, even when it stopped halfway.
constexpr UINTN kFormSize = sizeof(IP4_CONFIG2_IFR_NVDATA);
constexpr UINT64 kManualAddressWait = 50000000;  // 5 seconds in 100 ns units

// Blocks until a key is pressed, and the closing nullptr ends the popup's list of lines.
// ApplyStatic calls this too, so a routed configuration can also stop here and wait.
VOID Complain(CONST CHAR16 *Message) {
  EFI_INPUT_KEY Key;
  DrawPopUpAndWaitForKey(EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE, &Key, Message, nullptr);
}

// The packed varstore's texts are copied out into terminated buffers of at
// least N + 1 characters.
template <UINTN N>
VOID ReadText(const CHAR16 (&Field)[N], CHAR16 *Text) {
  // A field filled to its last character carries no terminator of its own, so the one written at
  // Text[N] is what stops the string functions.
  CopyMem(Text, Field, sizeof(Field));
  Text[N] = u'\0';
}

template <UINTN N>
VOID WriteText(CHAR16 (&Field)[N], const CHAR16 *Text) {
  ZeroMem(Field, sizeof(Field));
  CopyMem(Field, Text, (StrLen(Text) < N ? StrLen(Text) : N) * sizeof(CHAR16));
}

BOOLEAN UnicastUnder(const EFI_IPv4_ADDRESS &Address, const EFI_IPv4_ADDRESS &Mask) {
  return NetIp4IsUnicast(Ip4FromEfi(Address), Ip4FromEfi(Mask));
}

BOOLEAN DnsListHoldsBadServer(const EFI_IPv4_ADDRESS *List, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    const IP4_ADDR Server = Ip4FromEfi(List[Index]);
    if (Server == 0 || Server == IP4_ALLONE_ADDRESS) {
      return TRUE;
    }
  }
  return FALSE;
}

// Steps outwards twice, from the protocol to the callback info and from there to the instance.
// This works only for the ConfigAccess member embedded in the instance, never for a copy of it.
IP4_CONFIG2_INSTANCE *InstanceFromAccess(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  IP4_FORM_CALLBACK_INFO *Info = CR(This, IP4_FORM_CALLBACK_INFO, ConfigAccess, IP4_FORM_CALLBACK_INFO_SIGNATURE);
  return CR(Info, IP4_CONFIG2_INSTANCE, CallbackInfo, IP4_CONFIG2_INSTANCE_SIGNATURE);
}

// Releases the staged buffers and resets pointers and counts, so a second call does nothing more.
// The policy is kept on purpose: Ip4Config2FormDataToConfig stores it before ApplyStatic calls
// this, and ApplyStatic sends it afterwards.
VOID FreeStaging(IP4_CONFIG2_NVDATA *Staging) {
  if (Staging->ManualAddress != nullptr) {
    FreePool(Staging->ManualAddress);
  }
  if (Staging->GatewayAddress != nullptr) {
    FreePool(Staging->GatewayAddress);
  }
  if (Staging->DnsAddress != nullptr) {
    FreePool(Staging->DnsAddress);
  }
  *Staging = {Staging->Policy, nullptr, 0, nullptr, 0, nullptr, 0};
}

VOID CloseEvent(EFI_EVENT Event) {
  gBS->CloseEvent(Event);
}

using EventOwner = Zel::Owner<EFI_EVENT, CloseEvent>;

// Context is the IsAddressOk flag on the stack of SetManualAddress, so the event must not fire
// after that function has returned.
VOID EFIAPI Ip4Config2ManualAddressNotify(IN EFI_EVENT Event, IN VOID *Context) {
  *static_cast<BOOLEAN *>(Context) = TRUE;
}

// Sets the manual address and waits up to 5 seconds for it to be taken
// when the protocol answers that it is still in progress.
EFI_STATUS SetManualAddress(EFI_IP4_CONFIG2_PROTOCOL *Config, IP4_CONFIG2_NVDATA *Staging) {
  // The timer has no notify function because it is polled with CheckEvent. It is created before
  // anything is registered or set, so running out of resources here leaves the interface as it
  // was.
  EFI_EVENT Timer = nullptr;
  if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Timer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  EventOwner TimerOwner(Timer);
  // Volatile because the notify function changes it behind the waiting loop; otherwise the loop
  // could keep testing a value read once.
  volatile BOOLEAN IsAddressOk = FALSE;
  EFI_EVENT Notify = nullptr;
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Ip4Config2ManualAddressNotify,
                                 const_cast<BOOLEAN *>(&IsAddressOk), &Notify))) {
    return EFI_OUT_OF_RESOURCES;
  }
  EventOwner NotifyOwner(Notify);
  // Registered ahead of SetData, so that a completion arriving right after the call is not missed.
  EFI_STATUS Status = Config->RegisterDataNotify(Config, Ip4Config2DataTypeManualAddress, Notify);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Drops a signal that came between registering and setting, which would not speak for the new
  // address.
  IsAddressOk = FALSE;
  Status =
      Config->SetData(Config, Ip4Config2DataTypeManualAddress,
                      sizeof(EFI_IP4_CONFIG2_MANUAL_ADDRESS) * Staging->ManualAddressCount, Staging->ManualAddress);
  if (Status == EFI_NOT_READY) {
    gBS->SetTimer(Timer, TimerRelative, kManualAddressWait);
    // CheckEvent answers with an error until the timer has fired, so this spins for at most the
    // wait time. The caller must run below TPL_NOTIFY, or the flag could not be set meanwhile. If
    // time runs out, Status is still EFI_NOT_READY and the caller sees a failure.
    while (EFI_ERROR(gBS->CheckEvent(Timer))) {
      if (IsAddressOk) {
        Status = EFI_SUCCESS;
        break;
      }
    }
  }
  // Reached on success, failure and timeout alike. The registration has to end before the event is
  // closed and IsAddressOk goes out of scope.
  Config->UnregisterDataNotify(Config, Ip4Config2DataTypeManualAddress, Notify);
  return Status;
}

// Checks the texts first and touches the staged data and the interface only afterwards. The mask
// comes first because the station and gateway checks need it. Policy, address, gateway and servers
// are then set in that order, each only if the one before succeeded; steps already taken are not
// rolled back.
EFI_STATUS ApplyStatic(const IP4_CONFIG2_IFR_NVDATA *Form, IP4_CONFIG2_INSTANCE *Instance) {
  CHAR16 Text[IP4_CONFIG2_DNS_CHARS + 1];
  EFI_IPv4_ADDRESS Station, Mask, Gateway;
  // A zero mask leaves nothing to tell a unicast address by.
  ReadText(Form->SubnetMask, Text);
  if (EFI_ERROR(Ip4Config2StringToAddress(Text, &Mask)) || Ip4Config2GetMaskPrefixLength(Mask) == 0) {
    Complain(u"Invalid Subnet Mask!");
    return EFI_INVALID_PARAMETER;
  }
  ReadText(Form->StationAddress, Text);
  if (EFI_ERROR(Ip4Config2StringToAddress(Text, &Station)) || !UnicastUnder(Station, Mask)) {
    Complain(u"Invalid IP address!");
    return EFI_INVALID_PARAMETER;
  }
  ReadText(Form->GatewayAddress, Text);
  if (EFI_ERROR(Ip4Config2StringToAddress(Text, &Gateway)) ||
      (Ip4FromEfi(Gateway) != 0 && !UnicastUnder(Gateway, Mask))) {
    Complain(u"Invalid Gateway!");
    return EFI_INVALID_PARAMETER;
  }
  ReadText(Form->DnsAddress, Text);
  EFI_IPv4_ADDRESS *Dns = nullptr;
  UINTN DnsCount = 0;
  // A text that parses but names a bad server ends the whole apply, whereas one that does not
  // parse only leaves Dns null and DnsCount 0.
  if (!EFI_ERROR(Ip4Config2StringToAddressList(Text, &Dns, &DnsCount))) {
    if (DnsListHoldsBadServer(Dns, DnsCount)) {
      FreePool(Dns);
      Complain(u"Invalid Dns Server!");
      return EFI_INVALID_PARAMETER;
    }
  } else {
    // The address and gateway are still applied, the servers left as they are.
    Complain(u"Invalid Dns Server!");
  }
  IP4_CONFIG2_NVDATA *Staging = &Instance->Ip4NvData;
  // Drops what an earlier apply staged before the pointers are overwritten, which would otherwise
  // leak those buffers.
  FreeStaging(Staging);
  Staging->ManualAddress =
      static_cast<EFI_IP4_CONFIG2_MANUAL_ADDRESS *>(AllocateZeroPool(sizeof(EFI_IP4_CONFIG2_MANUAL_ADDRESS)));
  Staging->GatewayAddress = static_cast<EFI_IPv4_ADDRESS *>(AllocateCopyPool(sizeof(Gateway), &Gateway));
  if (Staging->ManualAddress == nullptr || Staging->GatewayAddress == nullptr) {
    // Dns is not yet owned by the staging area at this point, so FreeStaging would not release it.
    if (Dns != nullptr) {
      FreePool(Dns);
    }
    FreeStaging(Staging);
    return EFI_OUT_OF_RESOURCES;
  }
  *Staging->ManualAddress = {Station, Mask};
  Staging->ManualAddressCount = 1;
  Staging->GatewayAddressCount = 1;
  // Ownership of the parsed list passes to the instance; the next static apply or
  // Ip4Config2FormUnload frees it.
  Staging->DnsAddress = Dns;
  Staging->DnsAddressCount = static_cast<UINT32>(DnsCount);

  EFI_IP4_CONFIG2_PROTOCOL *Config = &Instance->Ip4Config2;
  // The static policy has to be in force first, since the protocol refuses a manual address while
  // DHCP is the policy.
  EFI_STATUS Status = Config->SetData(Config, Ip4Config2DataTypePolicy, sizeof(Staging->Policy), &Staging->Policy);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = SetManualAddress(Config, Staging);
  // An address that was still pending at the timeout counts as an error here, so neither gateway
  // nor servers are set for it.
  if (!EFI_ERROR(Status)) {
    Status = Config->SetData(Config, Ip4Config2DataTypeGateway, sizeof(EFI_IPv4_ADDRESS) * Staging->GatewayAddressCount,
                             Staging->GatewayAddress);
  }
  // A count of 0 comes from an empty text or an unreadable one; in both cases the servers already
  // set stay.
  if (!EFI_ERROR(Status) && Staging->DnsAddressCount > 0) {
    Status = Config->SetData(Config, Ip4Config2DataTypeDnsServer, sizeof(EFI_IPv4_ADDRESS) * Staging->DnsAddressCount,
                             Staging->DnsAddress);
  }
  return Status;
}

// Answers a request for some elements or for the whole varstore. Progress starts at Request, so
// the early failures after that point report that nothing was consumed.
EFI_STATUS EFIAPI Ip4FormExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                       OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (This == nullptr || Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  if (Request != nullptr && !HiiConfigHeaderMatches(Request, &gIp4Config2FormSetGuid, IP4_CONFIG2_VARSTORE_NAME)) {
    return EFI_NOT_FOUND;
  }
  IP4_CONFIG2_INSTANCE *Instance = InstanceFromAccess(This);
  // Zeroed because Ip4Config2ConfigToFormData leaves the address texts alone for an unconfigured
  // or DHCP interface, and they must then read as empty.
  Zel::PoolPtr<IP4_CONFIG2_IFR_NVDATA> Form(static_cast<IP4_CONFIG2_IFR_NVDATA *>(AllocateZeroPool(kFormSize)));
  if (!Form) {
    return EFI_OUT_OF_RESOURCES;
  }
  Ip4Config2ConfigToFormData(Instance, Form.Get());
  // A null request and one holding just the header both mean the whole store, but BlockToConfig
  // needs an explicit offset and width, so such a request is built below.
  const BOOLEAN WholeStore = Request == nullptr || StrStr(Request, u"OFFSET") == nullptr;
  Zel::PoolPtr<CHAR16> Built;
  EFI_STRING ConfigRequest = Request;
  if (WholeStore) {
    Zel::PoolPtr<CHAR16> Header(
        HiiBuildConfigHeader(&gIp4Config2FormSetGuid, IP4_CONFIG2_VARSTORE_NAME, Instance->CallbackInfo.ChildHandle));
    if (!Header) {
      return EFI_OUT_OF_RESOURCES;
    }
    // The 33 characters are "&OFFSET=0" (9), "&WIDTH=" (7), 16 hex digits and the terminator. Size
    // is in bytes, as UnicodeSPrint expects.
    const UINTN Size = (StrLen(Header.Get()) + 33) * sizeof(CHAR16);
    Built.Reset(static_cast<CHAR16 *>(AllocateZeroPool(Size)));
    if (!Built) {
      return EFI_OUT_OF_RESOURCES;
    }
    // The cast matters where UINTN is 32 bits wide, because %LX takes a 64-bit argument.
    UnicodeSPrint(Built.Get(), Size, u"%s&OFFSET=0&WIDTH=%016LX", Header.Get(), static_cast<UINT64>(kFormSize));
    ConfigRequest = Built.Get();
  }
  EFI_STATUS Status = gHiiConfigRouting->BlockToConfig(
      gHiiConfigRouting, ConfigRequest, reinterpret_cast<UINT8 *>(Form.Get()), kFormSize, Results, Progress);
  // For a built request, BlockToConfig leaves Progress pointing into Built, which is freed on
  // return. It is replaced by null or by the end of the caller's own string.
  if (Request == nullptr) {
    *Progress = nullptr;
  } else if (WholeStore) {
    *Progress = Request + StrLen(Request);
  }
  return Status;
}

EFI_STATUS EFIAPI Ip4FormRouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                                     OUT EFI_STRING *Progress) {
  if (This == nullptr || Configuration == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  if (!HiiConfigHeaderMatches(Configuration, &gIp4Config2FormSetGuid, IP4_CONFIG2_VARSTORE_NAME)) {
    return EFI_NOT_FOUND;
  }
  // Elements missing from the string stay zero. Without Configure = 1 among them,
  // Ip4Config2FormDataToConfig changes nothing.
  Zel::PoolPtr<IP4_CONFIG2_IFR_NVDATA> Form(static_cast<IP4_CONFIG2_IFR_NVDATA *>(AllocateZeroPool(kFormSize)));
  if (!Form) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The first call offers no room, so it writes nothing and reports the needed size through
  // EFI_BUFFER_TOO_SMALL. Any other status, success included, is returned without applying
  // anything.
  UINTN Needed = 0;
  EFI_STATUS Status = gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Configuration,
                                                       reinterpret_cast<UINT8 *>(Form.Get()), &Needed, Progress);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  // Elements past the varstore are refused rather than written past the copy.
  if (Needed > kFormSize) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = kFormSize;
  Status = gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Configuration, reinterpret_cast<UINT8 *>(Form.Get()),
                                            &Size, Progress);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Ip4Config2FormDataToConfig(Form.Get(), InstanceFromAccess(This));
}

EFI_STATUS CheckQuestion(EFI_QUESTION_ID QuestionId, const IP4_CONFIG2_IFR_NVDATA *Form) {
  CHAR16 Text[IP4_CONFIG2_DNS_CHARS + 1];
  EFI_IPv4_ADDRESS Address;
  switch (QuestionId) {
    case KEY_LOCAL_IP:
      ReadText(Form->StationAddress, Text);
      if (EFI_ERROR(Ip4Config2StringToAddress(Text, &Address)) || Ip4FromEfi(Address) == 0 ||
          Ip4FromEfi(Address) == IP4_ALLONE_ADDRESS) {
        Complain(u"Invalid IP address!");
        return EFI_INVALID_PARAMETER;
      }
      return EFI_SUCCESS;
    case KEY_SUBNET_MASK:
      ReadText(Form->SubnetMask, Text);
      if (EFI_ERROR(Ip4Config2StringToAddress(Text, &Address)) ||
          (Ip4FromEfi(Address) != 0 && Ip4Config2GetMaskPrefixLength(Address) == 0)) {
        Complain(u"Invalid Subnet Mask!");
        return EFI_INVALID_PARAMETER;
      }
      return EFI_SUCCESS;
    case KEY_GATE_WAY:
      ReadText(Form->GatewayAddress, Text);
      if (EFI_ERROR(Ip4Config2StringToAddress(Text, &Address)) || Ip4FromEfi(Address) == IP4_ALLONE_ADDRESS) {
        Complain(u"Invalid Gateway!");
        return EFI_INVALID_PARAMETER;
      }
      return EFI_SUCCESS;
    case KEY_DNS: {
      ReadText(Form->DnsAddress, Text);
      Zel::PoolPtr<EFI_IPv4_ADDRESS> List;
      UINTN Count = 0;
      EFI_IPv4_ADDRESS *Parsed = nullptr;
      EFI_STATUS Status = Ip4Config2StringToAddressList(Text, &Parsed, &Count);
      // Handing the raw pointer over at once lets each of the returns below release the list.
      List.Reset(Parsed);
      if (EFI_ERROR(Status)) {
        Complain(u"Invalid Dns Server!");
        return Status;
      }
      if (DnsListHoldsBadServer(List.Get(), Count)) {
        Complain(u"Invalid Dns Server!");
        return EFI_INVALID_PARAMETER;
      }
      return EFI_SUCCESS;
    }
    default:
      return EFI_SUCCESS;
  }
}

EFI_STATUS EFIAPI Ip4FormCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                                  IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                  OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  // Other browser actions, such as opening or closing the form, are declined before any memory is
  // taken.
  if (Action != EFI_BROWSER_ACTION_CHANGED) {
    return EFI_UNSUPPORTED;
  }
  Zel::PoolPtr<IP4_CONFIG2_IFR_NVDATA> Form(static_cast<IP4_CONFIG2_IFR_NVDATA *>(AllocateZeroPool(kFormSize)));
  if (!Form) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!HiiReadBrowserData(&gIp4Config2FormSetGuid, IP4_CONFIG2_VARSTORE_NAME, kFormSize,
                          reinterpret_cast<UINT8 *>(Form.Get()))) {
    return EFI_NOT_FOUND;
  }
  // A question other than save is only checked, so typing into a field never alters the interface.
  if (QuestionId != KEY_SAVE_CHANGES) {
    return CheckQuestion(QuestionId, Form.Get());
  }
  EFI_STATUS Status = Ip4Config2FormDataToConfig(Form.Get(), InstanceFromAccess(This));
  if (ActionRequest != nullptr) {
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
  }
  return Status;
}

#pragma pack(push, 1)
// Packed, so the node's size is exactly the length written into its header and the next node can
// follow without a gap.
struct IP4_CONFIG2_VENDOR_NODE {
  VENDOR_DEVICE_PATH Vendor;
};
#pragma pack(pop)

// Puts the MAC text into the page's help and device title.
VOID SetMacStrings(IP4_SERVICE *IpSb, EFI_HII_HANDLE Handle) {
  // Longer texts are cut to 63 characters and the terminator. The help is read, extended and
  // written back, so a second run on the same handle would append the MAC twice.
  CHAR16 Text[64];
  Zel::PoolPtr<CHAR16> Help(HiiGetString(Handle, STR_IP4_CONFIG2_FORM_HELP, nullptr));
  if (Help) {
    UnicodeSPrint(Text, sizeof(Text), u"%s (MAC:%s)", Help.Get(), IpSb->MacString);
    HiiSetString(Handle, STR_IP4_CONFIG2_FORM_HELP, Text, nullptr);
  }
  UnicodeSPrint(Text, sizeof(Text), u"MAC:%s", IpSb->MacString);
  HiiSetString(Handle, STR_IP4_DEVICE_FORM_TITLE, Text, nullptr);
}

}  // namespace

// Fills the form in stages and stops early when the rest has no meaning: nothing more for an
// unconfigured interface, no addresses under DHCP. The reads come before the first WriteText, so a
// failed one leaves the four address texts untouched.
EFI_STATUS Ip4Config2ConfigToFormData(IP4_CONFIG2_INSTANCE *Instance, IP4_CONFIG2_IFR_NVDATA *Form) {
  IP4_SERVICE *IpSb = IP4_SERVICE_FROM_IP4_CONFIG2_INSTANCE(Instance);
  Form->Configure = IpSb->DefaultInterface != nullptr && IpSb->DefaultInterface->Configured ? 1 : 0;
  if (Form->Configure == 0) {
    return EFI_SUCCESS;
  }
  EFI_IP4_CONFIG2_PROTOCOL *Config = &Instance->Ip4Config2;
  EFI_IP4_CONFIG2_POLICY Policy;
  UINTN Size = sizeof(Policy);
  EFI_STATUS Status = Config->GetData(Config, Ip4Config2DataTypePolicy, &Size, &Policy);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Form->DhcpEnable = Policy == Ip4Config2PolicyDhcp ? 1 : 0;
  if (Form->DhcpEnable == 1) {
    return EFI_SUCCESS;
  }
  // The interface information has no fixed size, so it is asked for twice: with size 0 to learn
  // the length, then into a buffer of that length.
  Size = 0;
  Status = Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  Zel::PoolPtr<EFI_IP4_CONFIG2_INTERFACE_INFO> Info(
      static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(AllocateZeroPool(Size)));
  if (!Info) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &Size, Info.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_IPv4_ADDRESS Gateway;
  Size = sizeof(Gateway);
  Status = Config->GetData(Config, Ip4Config2DataTypeGateway, &Size, &Gateway);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN DnsSize = 0;
  Status = Config->GetData(Config, Ip4Config2DataTypeDnsServer, &DnsSize, nullptr);
  // EFI_NOT_FOUND just means that no server is set, and the page then shows an empty text.
  if (Status != EFI_BUFFER_TOO_SMALL && Status != EFI_NOT_FOUND) {
    return Status;
  }
  Zel::PoolPtr<EFI_IPv4_ADDRESS> Dns;
  if (Status == EFI_BUFFER_TOO_SMALL && DnsSize > 0) {
    Dns.Reset(static_cast<EFI_IPv4_ADDRESS *>(AllocateZeroPool(DnsSize)));
    if (!Dns) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = Config->GetData(Config, Ip4Config2DataTypeDnsServer, &DnsSize, Dns.Get());
    if (EFI_ERROR(Status)) {
      return Status;
    }
  } else {
    // Keeps the count at 0 to match the null list, whatever the size query left in DnsSize.
    DnsSize = 0;
  }
  CHAR16 Text[IP4_CONFIG2_DNS_CHARS + 1];
  Ip4Config2AddressToString(Info->StationAddress, Text);
  WriteText(Form->StationAddress, Text);
  Ip4Config2AddressToString(Info->SubnetMask, Text);
  WriteText(Form->SubnetMask, Text);
  Ip4Config2AddressToString(Gateway, Text);
  WriteText(Form->GatewayAddress, Text);
  // The size is in bytes and an address takes 4, so 8 bytes give two servers.
  Ip4Config2AddressListToString(Dns.Get(), DnsSize / sizeof(EFI_IPv4_ADDRESS), Text, IP4_CONFIG2_DNS_CHARS + 1);
  WriteText(Form->DnsAddress, Text);
  return EFI_SUCCESS;
}

EFI_STATUS Ip4Config2FormDataToConfig(const IP4_CONFIG2_IFR_NVDATA *Form, IP4_CONFIG2_INSTANCE *Instance) {
  if (Form == nullptr || Instance == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // An unticked Configure is a success that changes nothing; it does not take the present settings
  // away.
  if (Form->Configure != 1) {
    return EFI_SUCCESS;
  }
  if (Form->DhcpEnable == 1) {
    Instance->Ip4NvData.Policy = Ip4Config2PolicyDhcp;
    return Instance->Ip4Config2.SetData(&Instance->Ip4Config2, Ip4Config2DataTypePolicy,
                                        sizeof(Instance->Ip4NvData.Policy), &Instance->Ip4NvData.Policy);
  }
  // Must be stored before the call, because ApplyStatic sends the policy from the staging area
  // instead of taking it as a parameter.
  Instance->Ip4NvData.Policy = Ip4Config2PolicyStatic;
  return ApplyStatic(Form, Instance);
}

// Builds the page in steps that each run only if the one before succeeded. A failure after the
// parent path is found goes through Ip4Config2FormUnload, which relies on the fields of steps not
// reached being null; they must be null on entry as well.
EFI_STATUS Ip4Config2FormInit(IP4_CONFIG2_INSTANCE *Instance) {
  IP4_SERVICE *IpSb = IP4_SERVICE_FROM_IP4_CONFIG2_INSTANCE(Instance);
  IP4_FORM_CALLBACK_INFO *Info = &Instance->CallbackInfo;
  Info->Signature = IP4_FORM_CALLBACK_INFO_SIGNATURE;
  EFI_DEVICE_PATH_PROTOCOL *ParentPath = nullptr;
  EFI_STATUS Status =
      gBS->HandleProtocol(IpSb->Controller, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&ParentPath));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  IP4_CONFIG2_VENDOR_NODE Node = {};
  Node.Vendor.Header.Type = HARDWARE_DEVICE_PATH;
  Node.Vendor.Header.SubType = HW_VENDOR_DP;
  SetDevicePathNodeLength(&Node.Vendor.Header, sizeof(VENDOR_DEVICE_PATH));
  Node.Vendor.Guid = gIp4Config2FormSetGuid;
  // Returns a newly allocated path holding a copy of Node, so the local may go out of scope. The
  // instance owns the path until unload.
  Info->HiiVendorDevicePath = AppendDevicePathNode(ParentPath, &Node.Vendor.Header);
  if (Info->HiiVendorDevicePath == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
  } else {
    // Filled in before installing, since the functions can be called as soon as the protocol is on
    // the handle. A null ChildHandle makes the install create a new handle.
    Info->ConfigAccess = {Ip4FormExtractConfig, Ip4FormRouteConfig, Ip4FormCallback};
    Status = gBS->InstallMultipleProtocolInterfaces(&Info->ChildHandle, &gEfiDevicePathProtocolGuid,
                                                    Info->HiiVendorDevicePath, &gEfiHiiConfigAccessProtocolGuid,
                                                    &Info->ConfigAccess, nullptr);
  }
  if (!EFI_ERROR(Status)) {
    VOID *Binding = nullptr;
    // The interface put into Binding is not used. The call is made for its record that ChildHandle
    // is a child of the controller.
    Status = gBS->OpenProtocol(IpSb->Controller, &gEfiManagedNetworkServiceBindingProtocolGuid, &Binding, IpSb->Image,
                               Info->ChildHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  }
  if (!EFI_ERROR(Status)) {
    Info->RegisteredHandle =
        HiiAddPackages(&gIp4Config2FormSetGuid, Info->ChildHandle, Ip4Config2PageStrings, Ip4Config2PageForms, nullptr);
    Status = Info->RegisteredHandle == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    Ip4Config2FormUnload(Instance);
    return Status;
  }
  SetMacStrings(IpSb, Info->RegisteredHandle);
  return EFI_SUCCESS;
}

// Can follow a partial init or an earlier unload: each resource is released only if its field is
// set, and the field is cleared afterwards.
VOID Ip4Config2FormUnload(IP4_CONFIG2_INSTANCE *Instance) {
  IP4_SERVICE *IpSb = IP4_SERVICE_FROM_IP4_CONFIG2_INSTANCE(Instance);
  IP4_FORM_CALLBACK_INFO *Info = &Instance->CallbackInfo;
  if (Info->ChildHandle != nullptr) {
    // The child record is closed while the handle still exists, as uninstalling its last protocol
    // removes the handle.
    gBS->CloseProtocol(IpSb->Controller, &gEfiManagedNetworkServiceBindingProtocolGuid, IpSb->Image, Info->ChildHandle);
    gBS->UninstallMultipleProtocolInterfaces(Info->ChildHandle, &gEfiDevicePathProtocolGuid, Info->HiiVendorDevicePath,
                                             &gEfiHiiConfigAccessProtocolGuid, &Info->ConfigAccess, nullptr);
    Info->ChildHandle = nullptr;
  }
  if (Info->HiiVendorDevicePath != nullptr) {
    // Freed only after the uninstall, because until then the handle database points at this very
    // path.
    FreePool(Info->HiiVendorDevicePath);
    Info->HiiVendorDevicePath = nullptr;
  }
  if (Info->RegisteredHandle != nullptr) {
    HiiRemovePackages(Info->RegisteredHandle);
    Info->RegisteredHandle = nullptr;
  }
  FreeStaging(&Instance->Ip4NvData);
}

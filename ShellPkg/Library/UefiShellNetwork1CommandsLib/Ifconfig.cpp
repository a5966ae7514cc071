// ifconfig: lists, sets and renews the IPv4 configuration of the network
// interfaces through their configuration protocols.
#include "Ifconfig.h"

#include <Protocol/Ip4.h>

namespace {

// Turns one command line into a private record, gathers the matching interfaces into a list and
// hands that list to the chosen operation. RunIfconfigCommand insists on exactly one operation,
// ReadCommandLine fills the record, and Run builds the list before it dispatches. The record owns
// the list, the name and the split words, so a single Cleanup serves success and failure alike.
// Listing and renewing are done here, while setting goes to IfconfigSetInterface with the words
// that follow the interface name.
enum IFCONFIG_OPCODE { IfconfigOpList = 1, IfconfigOpSet = 2, IfconfigOpRenew = 3 };

// The rest of the line after -s arrives as one string and is split later. -c is in the table
// although RunIfconfigCommand refuses it, which lets it have its own message.
constexpr SHELL_OPTION_ROW kIfconfigOptions[] = {{u"-b", OptionFlag},       {u"-l", OptionValue},
                                                 {u"-r", OptionValue},      {u"-c", OptionValue},
                                                 {u"-s", OptionRestOfLine}, {NULL, OptionKindEnd}};

constexpr UINTN kMaxMacBytes = 32;

// Allocated zeroed, so a NULL member means not set. IfList is the exception and must be
// initialized before Cleanup can run.
struct IFCONFIG_PRIVATE_DATA {
  LIST_ENTRY IfList;
  UINT32 OpCode;
  // NULL stands for every interface when listing or renewing.
  CHAR16 *IfName;
  // Holds only the words after the interface name.
  IFCONFIG_ARG_NODE *VarArg;
  CHAR16 *ArgText;  // the pool copy the words point into
};

// Takes the head until the list is empty, so no link is read from a freed node. The DNS servers
// lie in the node's own allocation and need no separate free.
VOID FreeInterfaces(LIST_ENTRY *IfList) {
  while (!IsListEmpty(IfList)) {
    IFCONFIG_INTERFACE_NODE *Node = BASE_CR(IfList->ForwardLink, IFCONFIG_INTERFACE_NODE, Link);
    RemoveListNode(&Node->Link);
    if (Node->IfInfo != NULL) {
      FreePool(Node->IfInfo);
    }
    FreePool(Node);
  }
}

// Accepts a half-filled record, as left when ReadCommandLine fails midway.
VOID Cleanup(IFCONFIG_PRIVATE_DATA *Private) {
  ASSERT_NOT_NULL(Private);
  IfconfigFreeArgList(Private->VarArg);
  if (Private->ArgText != NULL) {
    FreePool(Private->ArgText);
  }
  if (Private->IfName != NULL) {
    FreePool(Private->IfName);
  }
  FreeInterfaces(&Private->IfList);
  FreePool(Private);
}

// The interface information of a configuration protocol, in pool memory.
EFI_STATUS ReadInterfaceInfo(EFI_IP4_CONFIG2_PROTOCOL *Config, EFI_IP4_CONFIG2_INTERFACE_INFO **Info) {
  UINTN Size = 0;
  EFI_STATUS Status = Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    // Success without a buffer would mean there is no data. It becomes an error, so the caller
    // never goes on with Info unset.
    return EFI_ERROR(Status) ? Status : EFI_PROTOCOL_ERROR;
  }
  // Never smaller than the record, whatever size the driver names.
  const UINTN Room = Size < sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) ? sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) : Size;
  // The zero fill covers whatever the driver does not write, and the guard frees the block on the
  // error returns until Take() hands it over.
  Zel::PoolPtr<EFI_IP4_CONFIG2_INTERFACE_INFO> Read(
      static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(AllocateZeroPool(Room)));
  if (!Read) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = Config->GetData(Config, Ip4Config2DataTypeInterfaceInfo, &Size, Read.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Info = Read.Take();
  return EFI_SUCCESS;
}

// Owns Info from its first statement, so the caller must not free it, even after a failure.
EFI_STATUS AddInterface(EFI_HANDLE Handle, EFI_IP4_CONFIG2_PROTOCOL *Config, EFI_IP4_CONFIG2_INTERFACE_INFO *Info,
                        LIST_ENTRY *IfList) {
  Zel::PoolPtr<EFI_IP4_CONFIG2_INTERFACE_INFO> Owned(Info);
  UINTN DnsSize = 0;
  EFI_STATUS Status = Config->GetData(Config, Ip4Config2DataTypeDnsServer, &DnsSize, NULL);
  // EFI_NOT_FOUND is allowed and means the interface has no DNS servers; the other outcomes end
  // the call.
  if (Status != EFI_BUFFER_TOO_SMALL && Status != EFI_NOT_FOUND) {
    return EFI_ERROR(Status) ? Status : EFI_PROTOCOL_ERROR;
  }
  if (Status == EFI_NOT_FOUND) {
    DnsSize = 0;
  }
  // Keeps whole addresses only: 10 bytes become 8, which is two servers.
  DnsSize -= DnsSize % sizeof(EFI_IPv4_ADDRESS);
  // Node and server array share one allocation, with the addresses directly behind the node.
  Zel::PoolPtr<IFCONFIG_INTERFACE_NODE> Node(
      static_cast<IFCONFIG_INTERFACE_NODE *>(AllocateZeroPool(sizeof(IFCONFIG_INTERFACE_NODE) + DnsSize)));
  if (!Node) {
    return EFI_OUT_OF_RESOURCES;
  }
  Node->NicHandle = Handle;
  Node->IfCfg = Config;
  Node->DnsCnt = static_cast<UINT32>(DnsSize / sizeof(EFI_IPv4_ADDRESS));
  if (DnsSize != 0) {
    Status = Config->GetData(Config, Ip4Config2DataTypeDnsServer, &DnsSize, Node->DnsAddr);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  UINTN PolicySize = sizeof(Node->Policy);
  Status = Config->GetData(Config, Ip4Config2DataTypePolicy, &PolicySize, &Node->Policy);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Ownership moves only after the last step that can fail. Before this point the two guards free
  // the information and the node; afterwards the list owns both.
  Node->IfInfo = Owned.Take();
  InsertNodeAtTail(IfList, &Node->Link);
  Node.Take();
  return EFI_SUCCESS;
}

// Without a name every interface is gathered; with one, the search ends at the first match. A name
// that matches nothing returns success with an empty list, which the list and renew operations
// report themselves. An error on one handle ends the search, and nodes added before it stay in the
// list for Cleanup.
EFI_STATUS GetInterfaceList(CONST CHAR16 *IfName, LIST_ENTRY *IfList) {
  Zel::HandleBuffer Handles;
  EFI_STATUS Status = Handles.Locate(ByProtocol, &gEfiIp4ServiceBindingProtocolGuid);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Handles.Count == 0) {
    return EFI_NOT_FOUND;
  }
  for (EFI_HANDLE Handle : Handles) {
    EFI_IP4_CONFIG2_PROTOCOL *Config = NULL;
    Status = gBS->HandleProtocol(Handle, &gEfiIp4Config2ProtocolGuid, (VOID **)&Config);
    EFI_IP4_CONFIG2_INTERFACE_INFO *Info = NULL;
    if (!EFI_ERROR(Status)) {
      Status = ReadInterfaceInfo(Config, &Info);
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // The name is a fixed array: compare only within it.
    Info->Name[EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE - 1] = 0;
    if (IfName != NULL && StrCmp(IfName, Info->Name) != 0) {
      // AddInterface has not taken this block yet, so it is freed here.
      FreePool(Info);
      continue;
    }
    Status = AddInterface(Handle, Config, Info, IfList);
    if (EFI_ERROR(Status) || IfName != NULL) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

VOID PrintMacAddress(CONST UINT8 *Bytes, UINT32 Size) {
  // Bounds the read for a long hardware address. A size of 0 prints only the line end.
  const UINT32 Count = Size > kMaxMacBytes ? kMaxMacBytes : Size;
  for (UINT32 Index = 0; Index < Count; Index++) {
    // The colon follows all but the last byte, so 00 1a 2b prints as 00:1a:2b.
    ShellPrintFormat(-1, -1, Index + 1 < Count ? u"%02x:" : u"%02x", Bytes[Index]);
  }
  ShellPrintFormat(-1, -1, u"\r\n");
}

VOID PrintRouteAddress(CONST CHAR16 *Label, CONST EFI_IPv4_ADDRESS &Address) {
  ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_ROUTES_ENTRY_ADDRESS, gShellNetwork1HiiHandle, Label, Address.Addr[0],
                      Address.Addr[1], Address.Addr[2], Address.Addr[3]);
}

BOOLEAN IsZero(CONST EFI_IPv4_ADDRESS &Address) {
  return Address.Addr[0] == 0 && Address.Addr[1] == 0 && Address.Addr[2] == 0 && Address.Addr[3] == 0;
}

VOID ShowInterface(IFCONFIG_INTERFACE_NODE *Node) {
  CONST EFI_IP4_CONFIG2_INTERFACE_INFO *Info = Node->IfInfo;
  ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_BREAK, gShellNetwork1HiiHandle);
  ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_INFO_IF_NAME, gShellNetwork1HiiHandle, Info->Name);
  // Starts as TRUE, so a detection that leaves it unwritten shows the media as present.
  BOOLEAN Present = TRUE;
  NetLibDetectMedia(Node->NicHandle, &Present);
  ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_INFO_MEDIA_STATE, gShellNetwork1HiiHandle,
                      Present ? u"Media present" : u"Media disconnected");
  ShellPrintHiiString(
      -1, -1, NULL, Node->Policy == Ip4Config2PolicyDhcp ? STR_IFCONFIG_INFO_POLICY_DHCP : STR_IFCONFIG_INFO_POLICY_MAN,
      gShellNetwork1HiiHandle);
  ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_INFO_MAC_ADDR_HEAD, gShellNetwork1HiiHandle);
  // The size comes from the driver, so it is cut to the array before the bytes are read.
  PrintMacAddress(Info->HwAddress.Addr,
                  Info->HwAddressSize > sizeof(Info->HwAddress) ? sizeof(Info->HwAddress) : Info->HwAddressSize);
  ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_INFO_IP_ADDR_HEAD, gShellNetwork1HiiHandle);
  Network1PrintIp4(Info->StationAddress);
  ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_INFO_SUBNET_MASK_HEAD, gShellNetwork1HiiHandle);
  Network1PrintIp4(Info->SubnetMask);
  EFI_IPv4_ADDRESS Gateway{};
  // A missing table counts as no routes, whatever size is given with it.
  const UINT32 Routes = Info->RouteTable != NULL ? Info->RouteTableSize : 0;
  for (UINT32 Index = 0; Index < Routes; Index++) {
    // A default route has both subnet and mask at zero. The loop does not stop at a match, so the
    // last such route supplies the gateway.
    if (IsZero(Info->RouteTable[Index].SubnetAddress) && IsZero(Info->RouteTable[Index].SubnetMask)) {
      Gateway = Info->RouteTable[Index].GatewayAddress;
    }
  }
  ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_INFO_GATEWAY_HEAD, gShellNetwork1HiiHandle);
  Network1PrintIp4(Gateway);
  ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_INFO_ROUTES_SIZE, gShellNetwork1HiiHandle, Routes);
  for (UINT32 Index = 0; Index < Routes; Index++) {
    ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_ROUTES_ENTRY_INDEX, gShellNetwork1HiiHandle, Index);
    PrintRouteAddress(u"Subnet ", Info->RouteTable[Index].SubnetAddress);
    PrintRouteAddress(u"Netmask", Info->RouteTable[Index].SubnetMask);
    PrintRouteAddress(u"Gateway", Info->RouteTable[Index].GatewayAddress);
  }
  ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_INFO_DNS_ADDR_HEAD, gShellNetwork1HiiHandle);
  for (UINT32 Index = 0; Index < Node->DnsCnt; Index++) {
    const EFI_IPv4_ADDRESS &Server = Node->DnsAddr[Index];
    ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_INFO_DNS_ADDR_BODY, gShellNetwork1HiiHandle, Server.Addr[0],
                        Server.Addr[1], Server.Addr[2], Server.Addr[3]);
    ShellPrintFormat(-1, -1, u"\r\n");
  }
}

SHELL_STATUS ShowInterfaces(LIST_ENTRY *IfList) {
  // An empty list prints a message, but the command still returns success.
  if (IsListEmpty(IfList)) {
    ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_INVALID_INTERFACE, gShellNetwork1HiiHandle);
  }
  // The list is circular and its head is no interface, so the walk ends on coming back to the
  // head.
  for (LIST_ENTRY *Link = IfList->ForwardLink; Link != IfList; Link = Link->ForwardLink) {
    ShowInterface(BASE_CR(Link, IFCONFIG_INTERFACE_NODE, Link));
  }
  ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_BREAK, gShellNetwork1HiiHandle);
  return SHELL_SUCCESS;
}

SHELL_STATUS RenewInterfaces(LIST_ENTRY *IfList, CONST CHAR16 *IfName) {
  if (IsListEmpty(IfList)) {
    ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_INVALID_INTERFACE, gShellNetwork1HiiHandle);
    return SHELL_SUCCESS;
  }
  for (LIST_ENTRY *Link = IfList->ForwardLink; Link != IfList; Link = Link->ForwardLink) {
    IFCONFIG_INTERFACE_NODE *Node = BASE_CR(Link, IFCONFIG_INTERFACE_NODE, Link);
    EFI_IP4_CONFIG2_PROTOCOL *Config = Node->IfCfg;
    // Through the static policy a named interface starts a new exchange.
    EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyStatic;
    EFI_STATUS Status = EFI_SUCCESS;
    // Without a name the static step is skipped, and each interface is simply given the DHCP
    // policy.
    if (IfName != NULL && StrCmp(IfName, Node->IfInfo->Name) == 0) {
      Status = Config->SetData(Config, Ip4Config2DataTypePolicy, sizeof(Policy), &Policy);
    }
    if (!EFI_ERROR(Status)) {
      Policy = Ip4Config2PolicyDhcp;
      Status = Config->SetData(Config, Ip4Config2DataTypePolicy, sizeof(Policy), &Policy);
    }
    // The first refusal ends the renewal: interfaces before it keep their new policy, and those
    // after it are not touched.
    if (EFI_ERROR(Status)) {
      ShellPrintHiiString(-1, -1, NULL, STR_GEN_ERR_AD, gShellNetwork1HiiHandle, u"ifconfig");
      return SHELL_ACCESS_DENIED;
    }
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS Run(IFCONFIG_PRIVATE_DATA *Private) {
  // Every failure while gathering, lack of memory included, reaches the user as SHELL_NOT_FOUND.
  if (EFI_ERROR(GetInterfaceList(Private->IfName, &Private->IfList))) {
    return SHELL_NOT_FOUND;
  }
  switch (Private->OpCode) {
    case IfconfigOpList:
      return ShowInterfaces(&Private->IfList);
    case IfconfigOpSet:
      return IfconfigSetInterface(&Private->IfList, Private->VarArg);
    case IfconfigOpRenew:
      return RenewInterfaces(&Private->IfList, Private->IfName);
    default:
      return SHELL_UNSUPPORTED;
  }
}

SHELL_STATUS OutOfMemory() {
  ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellNetwork1HiiHandle, u"ifconfig");
  return SHELL_OUT_OF_RESOURCES;
}

// Reads the operation and its words from the command line into Private.
SHELL_STATUS ReadCommandLine(CONST LIST_ENTRY *Package, IFCONFIG_PRIVATE_DATA *Private) {
  const BOOLEAN List = ShellParamHasFlag(Package, u"-l");
  const BOOLEAN Renew = ShellParamHasFlag(Package, u"-r");
  const BOOLEAN Set = ShellParamHasFlag(Package, u"-s");
  if (List || Renew) {
    Private->OpCode = List ? IfconfigOpList : IfconfigOpRenew;
    CONST CHAR16 *Name = ShellParamGetValue(Package, List ? u"-l" : u"-r");
    // With no value after the option, IfName stays NULL and the operation covers every interface.
    if (Name != NULL) {
      // Cleanup frees IfName, so it has to be a pool copy and not a pointer into the package.
      Private->IfName = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Name), Name));
      if (Private->IfName == NULL) {
        return OutOfMemory();
      }
    }
    return SHELL_SUCCESS;
  }
  // The caller has checked that exactly one operation is present, so with the other two ruled out
  // it must be this one.
  ASSERT(Set);
  CONST CHAR16 *Value = ShellParamGetValue(Package, u"-s");
  if (Value == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_LACK_INTERFACE, gShellNetwork1HiiHandle);
    return SHELL_INVALID_PARAMETER;
  }
  // For "eth0 dhcp" the list is eth0, dhcp: the first word becomes IfName and VarArg starts at
  // dhcp.
  IFCONFIG_ARG_NODE *Words = IfconfigSplitArgs(Value, u' ', &Private->ArgText);
  if (Words == NULL) {
    return OutOfMemory();
  }
  Private->OpCode = IfconfigOpSet;
  Private->VarArg = Words->Next;
  // Cuts off the first node, so that freeing Words below does not also free the nodes VarArg
  // points to.
  Words->Next = NULL;
  Private->IfName = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Words->Arg), Words->Arg));
  IfconfigFreeArgList(Words);
  if (Private->IfName == NULL) {
    return OutOfMemory();
  }
  // An interface name alone, as in "-s eth0", leaves nothing to set.
  if (Private->VarArg == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_LACK_OPTION, gShellNetwork1HiiHandle);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunIfconfigCommand(CONST LIST_ENTRY *Package) {
  // Tested before the operations are counted, so -c is refused even beside a valid one.
  if (ShellParamHasFlag(Package, u"-c")) {
    ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_UNSUPPORTED_OPTION, gShellNetwork1HiiHandle, u"-c");
    return SHELL_INVALID_PARAMETER;
  }
  // Counting tells none from several: -r with -l gives 2 and is reported as a conflict.
  const UINTN Operations = (ShellParamHasFlag(Package, u"-r") ? 1 : 0) + (ShellParamHasFlag(Package, u"-s") ? 1 : 0) +
                           (ShellParamHasFlag(Package, u"-l") ? 1 : 0);
  if (Operations == 0) {
    ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_LACK_COMMAND, gShellNetwork1HiiHandle);
    return SHELL_INVALID_PARAMETER;
  }
  if (Operations > 1) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_PARAM_CON, gShellNetwork1HiiHandle, u"ifconfig");
    return SHELL_INVALID_PARAMETER;
  }
  auto *Private = static_cast<IFCONFIG_PRIVATE_DATA *>(AllocateZeroPool(sizeof(IFCONFIG_PRIVATE_DATA)));
  if (Private == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  // Must come before any path to Cleanup, because a zeroed list head does not count as empty and
  // its NULL link would be followed.
  InitializeListHead(&Private->IfList);
  SHELL_STATUS Status = ReadCommandLine(Package, Private);
  if (Status == SHELL_SUCCESS) {
    Status = Run(Private);
  }
  Cleanup(Private);
  return Status;
}

}  // namespace

// Splits a pool copy in place: separators become terminators and each node points into the copy.
// Neighbouring separators give empty words, so "a", two spaces and "b" make three nodes. A NULL
// return leaves Text NULL as well. On success the caller frees the nodes and the text separately,
// and the text must outlive any use of the words.
IFCONFIG_ARG_NODE *IfconfigSplitArgs(CONST CHAR16 *String, CHAR16 Separator, CHAR16 **Text) {
  *Text = NULL;
  if (String == NULL || *String == 0) {
    return NULL;
  }
  Zel::PoolPtr<CHAR16> Copy(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(String), String)));
  if (!Copy) {
    return NULL;
  }
  IFCONFIG_ARG_NODE *First = NULL;
  // Points at the link to fill next, so the first node needs no case of its own.
  IFCONFIG_ARG_NODE **Tail = &First;
  CHAR16 *Start = Copy.Get();
  for (CHAR16 *At = Copy.Get();; At++) {
    // Noted before the character is overwritten, since a replaced separator would then look like
    // the end of the string.
    const BOOLEAN End = *At == 0;
    if (!End && *At != Separator) {
      continue;
    }
    *At = 0;
    auto *Node = static_cast<IFCONFIG_ARG_NODE *>(AllocateZeroPool(sizeof(IFCONFIG_ARG_NODE)));
    if (Node == NULL) {
      // Only the nodes need freeing here; the guard releases the copied text.
      IfconfigFreeArgList(First);
      return NULL;
    }
    Node->Arg = Start;
    *Tail = Node;
    Tail = &Node->Next;
    Start = At + 1;
    if (End) {
      break;
    }
  }
  *Text = Copy.Take();
  return First;
}

// Reads the next link before freeing the node. The words themselves belong to the text block and
// are left alone; a NULL list is accepted.
VOID IfconfigFreeArgList(IFCONFIG_ARG_NODE *Node) {
  while (Node != NULL) {
    IFCONFIG_ARG_NODE *Next = Node->Next;
    FreePool(Node);
    Node = Next;
  }
}

SHELL_STATUS EFIAPI ShellCommandRunIfconfig(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Network1::ParamPackage Package;
  const SHELL_STATUS Status = Network1ParseArguments(u"ifconfig", kIfconfigOptions, Package);
  // A parse failure is passed on unchanged, before any record is allocated.
  return Status == SHELL_SUCCESS ? RunIfconfigCommand(Package.Get()) : Status;
}

// What the parts of ifconfig share: the interfaces found and the words of
// a -s setting.
#pragma once

#include <Protocol/Ip4Config2.h>

#include "UefiShellNetwork1CommandsLib.h"

struct IFCONFIG_INTERFACE_NODE {
  EFI_HANDLE NicHandle;
  LIST_ENTRY Link;
  EFI_IP4_CONFIG2_PROTOCOL *IfCfg;
  EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo;
  UINT32 Policy;
  UINT32 DnsCnt;
  EFI_IPv4_ADDRESS DnsAddr[1];
};

struct IFCONFIG_ARG_NODE {
  IFCONFIG_ARG_NODE *Next;
  CHAR16 *Arg;
};

// The words of String cut at each Separator in one pool copy (*Text,
// owned by the caller); NULL for an empty string or on allocation failure.
IFCONFIG_ARG_NODE *IfconfigSplitArgs(CONST CHAR16 *String, CHAR16 Separator, CHAR16 **Text);
VOID IfconfigFreeArgList(IFCONFIG_ARG_NODE *Node);

// -s on the first interface of the list.
SHELL_STATUS IfconfigSetInterface(LIST_ENTRY *IfList, IFCONFIG_ARG_NODE *VarArg);

// ifconfig -s: the policy, a static address with its mask and gateway, or
// DNS servers, set through the interface's configuration protocol.
#include "Ifconfig.h"

namespace {

// Event timers count in 100 ns units, so 50 * 1000 * 1000 of them make the five seconds.
constexpr UINT64 kAddressWaitTime = 50 * 1000 * 1000;  // 5 seconds in 100 ns units

struct KEYWORD_ROW {
  CONST CHAR16 *Keyword;
  UINT32 Flag;
  UINT32 ConflictMask;
};

// Two keywords that share a ConflictMask bit exclude each other. After "static" the masks hold
// 0x01, so "dhcp" (flag 0x02, mask 0x01) is a conflict; "dns" has the mask 0x04 to itself and can
// follow either.
constexpr KEYWORD_ROW kKeywords[] = {{u"static", 0x01, 0x01}, {u"dhcp", 0x02, 0x01}, {u"dns", 0x08, 0x04}};

enum KEYWORD_VERDICT { KeywordAccepted, KeywordDuplicate, KeywordConflict, KeywordUnknown };

// The keywords seen in this -s, as flags and as conflict masks.
struct KEYWORDS_SEEN {
  UINT32 Flags;
  UINT32 Masks;
};

// Matching is case-sensitive, so "DHCP" comes back as unknown. Seen changes only when a keyword is
// accepted; a rejected one leaves no trace for later words.
KEYWORD_VERDICT CheckKeyword(KEYWORDS_SEEN *Seen, CONST CHAR16 *Word) {
  for (const KEYWORD_ROW &Row : kKeywords) {
    if (StrCmp(Word, Row.Keyword) != 0) {
      continue;
    }
    // This test has to come before the mask test: a repeated keyword meets its own mask bit too
    // and would otherwise be reported as a conflict.
    if ((Seen->Flags & Row.Flag) != 0) {
      return KeywordDuplicate;
    }
    if ((Seen->Masks & Row.ConflictMask) != 0) {
      return KeywordConflict;
    }
    Seen->Flags |= Row.Flag;
    Seen->Masks |= Row.ConflictMask;
    return KeywordAccepted;
  }
  return KeywordUnknown;
}

// Context is the Taken flag of IfconfigSetInterface, which the wait loop in SetManualAddress
// polls.
VOID EFIAPI ManualAddressNotify(IN EFI_EVENT Event, IN VOID *Context) {
  *static_cast<BOOLEAN *>(Context) = TRUE;
}

SHELL_STATUS AccessDenied() {
  ShellPrintHiiString(-1, -1, NULL, STR_GEN_ERR_AD, gShellNetwork1HiiHandle, u"ifconfig");
  return SHELL_ACCESS_DENIED;
}

SHELL_STATUS FailedToSetAddress() {
  ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_SET_ADDR_FAILED, gShellNetwork1HiiHandle);
  return SHELL_ACCESS_DENIED;
}

SHELL_STATUS SetPolicy(EFI_IP4_CONFIG2_PROTOCOL *Config, EFI_IP4_CONFIG2_POLICY Policy) {
  return EFI_ERROR(Config->SetData(Config, Ip4Config2DataTypePolicy, sizeof(Policy), &Policy)) ? AccessDenied()
                                                                                               : SHELL_SUCCESS;
}

// Reads the address a word names; a missing word or a bad address gets its
// message.
SHELL_STATUS ReadAddress(IFCONFIG_ARG_NODE *Word, EFI_IPv4_ADDRESS *Address) {
  if (Word == NULL) {
    ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_LACK_OPTION, gShellNetwork1HiiHandle);
    return SHELL_INVALID_PARAMETER;
  }
  if (EFI_ERROR(NetLibStrToIp4(Word->Arg, Address))) {
    ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_INVALID_IPADDRESS, gShellNetwork1HiiHandle, Word->Arg);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// Sets the manual address and waits (at most five seconds) for the driver
// to take it when it answers that it is resolving it first.
SHELL_STATUS SetManualAddress(EFI_IP4_CONFIG2_PROTOCOL *Config, EFI_EVENT Timer, EFI_EVENT Notify, BOOLEAN *Taken,
                              EFI_IP4_CONFIG2_MANUAL_ADDRESS *Manual) {
  *Taken = FALSE;
  // Registering before SetData matters: an address taken between the two calls would otherwise go
  // unnoticed and the wait would run its full length.
  if (EFI_ERROR(Config->RegisterDataNotify(Config, Ip4Config2DataTypeManualAddress, Notify))) {
    return FailedToSetAddress();
  }
  EFI_STATUS Status = Config->SetData(Config, Ip4Config2DataTypeManualAddress, sizeof(*Manual), Manual);
  if (Status == EFI_NOT_READY) {
    gBS->SetTimer(Timer, TimerRelative, kAddressWaitTime);
    // CheckEvent gives an error until the timer fires. If it fires first, Status is still
    // EFI_NOT_READY and the call ends as a failure.
    while (EFI_ERROR(gBS->CheckEvent(Timer))) {
      if (*Taken) {
        Status = EFI_SUCCESS;
        break;
      }
    }
  }
  // Reached on success, refusal and timeout alike, so the event is no longer registered when the
  // caller closes it or a later call registers it again.
  Config->UnregisterDataNotify(Config, Ip4Config2DataTypeManualAddress, Notify);
  return EFI_ERROR(Status) ? FailedToSetAddress() : SHELL_SUCCESS;
}

SHELL_STATUS SetStatic(EFI_IP4_CONFIG2_PROTOCOL *Config, IFCONFIG_ARG_NODE **Word, EFI_EVENT Timer, EFI_EVENT Notify,
                       BOOLEAN *Taken) {
  EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual{};
  EFI_IPv4_ADDRESS Gateway{};
  IFCONFIG_ARG_NODE *Next = (*Word)->Next;
  SHELL_STATUS Status = ReadAddress(Next, &Manual.Address);
  if (Status == SHELL_SUCCESS) {
    Next = Next->Next;
    Status = ReadAddress(Next, &Manual.SubnetMask);
  }
  if (Status == SHELL_SUCCESS) {
    Next = Next->Next;
    Status = ReadAddress(Next, &Gateway);
  }
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  *Word = Next;
  // The policy goes first because the protocol refuses a manual address while the policy is DHCP.
  Status = SetPolicy(Config, Ip4Config2PolicyStatic);
  if (Status == SHELL_SUCCESS) {
    Status = SetManualAddress(Config, Timer, Notify, Taken, &Manual);
  }
  // The gateway is sent only once the address has been taken. A failure here does not undo the
  // policy or the address.
  if (Status == SHELL_SUCCESS &&
      EFI_ERROR(Config->SetData(Config, Ip4Config2DataTypeGateway, sizeof(Gateway), &Gateway))) {
    Status = FailedToSetAddress();
  }
  return Status;
}

// Every word after "dns" is a server; the list is set at once.
SHELL_STATUS SetDns(EFI_IP4_CONFIG2_PROTOCOL *Config, IFCONFIG_ARG_NODE *First) {
  UINTN Count = 0;
  for (IFCONFIG_ARG_NODE *Word = First; Word != NULL; Word = Word->Next) {
    Count++;
  }
  // With no words after "dns" one slot is still allocated, so the pool request is never for zero
  // bytes; the size given to SetData stays 0.
  Zel::PoolPtr<EFI_IPv4_ADDRESS> Servers(
      static_cast<EFI_IPv4_ADDRESS *>(AllocateZeroPool((Count == 0 ? 1 : Count) * sizeof(EFI_IPv4_ADDRESS))));
  if (!Servers) {
    ShellPrintHiiString(-1, -1, NULL, STR_GEN_OUT_MEM, gShellNetwork1HiiHandle, u"ifconfig");
    return SHELL_OUT_OF_RESOURCES;
  }
  UINTN Index = 0;
  for (IFCONFIG_ARG_NODE *Word = First; Word != NULL; Word = Word->Next) {
    // One bad address ends the command before SetData, so a partly read list is never set.
    const SHELL_STATUS Status = ReadAddress(Word, &Servers[Index++]);
    if (Status != SHELL_SUCCESS) {
      return Status;
    }
  }
  if (EFI_ERROR(
          Config->SetData(Config, Ip4Config2DataTypeDnsServer, Count * sizeof(EFI_IPv4_ADDRESS), Servers.Get()))) {
    return AccessDenied();
  }
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS IfconfigSetInterface(LIST_ENTRY *IfList, IFCONFIG_ARG_NODE *VarArg) {
  // In an empty list ForwardLink points back at the head, which is not part of an interface node,
  // so BASE_CR below must not see it.
  if (IsListEmpty(IfList)) {
    ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_INVALID_INTERFACE, gShellNetwork1HiiHandle);
    return SHELL_INVALID_PARAMETER;
  }
  IFCONFIG_INTERFACE_NODE *Interface = BASE_CR(IfList->ForwardLink, IFCONFIG_INTERFACE_NODE, Link);
  EFI_IP4_CONFIG2_PROTOCOL *Config = Interface->IfCfg;
  KEYWORDS_SEEN Seen{};
  BOOLEAN Taken = FALSE;
  EFI_EVENT Timer = NULL;
  EFI_EVENT Notify = NULL;
  // The second event is tried only if the first was made. Timer therefore tells which one failed:
  // non-NULL means Notify did, and Timer has to be closed.
  if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, NULL, NULL, &Timer)) ||
      EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, ManualAddressNotify, &Taken, &Notify))) {
    if (Timer != NULL) {
      gBS->CloseEvent(Timer);
    }
    return AccessDenied();
  }
  SHELL_STATUS Status = SHELL_SUCCESS;
  // SetStatic may move Word past its operands. The first setting that fails ends the loop, while
  // settings already made stay in force.
  for (IFCONFIG_ARG_NODE *Word = VarArg; Word != NULL && Status == SHELL_SUCCESS; Word = Word->Next) {
    const KEYWORD_VERDICT Verdict = CheckKeyword(&Seen, Word->Arg);
    // A duplicate or a conflict is reported and skipped without changing Status. Only the keyword
    // is skipped: the addresses after a rejected "static" are then looked up as keywords and
    // reported as unknown one by one.
    if (Verdict == KeywordDuplicate) {
      ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_DUPLICATE_COMMAND, gShellNetwork1HiiHandle, Word->Arg);
      continue;
    }
    if (Verdict == KeywordConflict) {
      ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_CONFLICT_COMMAND, gShellNetwork1HiiHandle, Word->Arg);
      continue;
    }
    if (Verdict == KeywordUnknown) {
      // Unlike the keywords, this word is compared without regard to case. It ends the parsing,
      // but Status keeps the success of what came before.
      if (gShellCollation->StriColl(gShellCollation, Word->Arg, const_cast<CHAR16 *>(u"PERMANENT")) == 0) {
        ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_UNSUPPORTED_OPTION, gShellNetwork1HiiHandle, u"PERMANENT");
        break;
      }
      ShellPrintHiiString(-1, -1, NULL, STR_IFCONFIG_UNKNOWN_COMMAND, gShellNetwork1HiiHandle, Word->Arg);
      continue;
    }
    if (StrCmp(Word->Arg, u"dhcp") == 0) {
      Status = SetPolicy(Config, Ip4Config2PolicyDhcp);
    } else if (StrCmp(Word->Arg, u"static") == 0) {
      Status = SetStatic(Config, &Word, Timer, Notify, &Taken);
    } else {
      // SetDns reads to the end of the list, so no word is left for this loop to handle.
      Status = SetDns(Config, Word->Next);
      break;
    }
  }
  gBS->CloseEvent(Timer);
  gBS->CloseEvent(Notify);
  return Status;
}

// Checking the page's answers and saving an interface's settings.
#include "IScsiConfigForm.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/NetLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include "IScsiConfig.h"

namespace {

// Without runtime access the variables, CHAP secrets included, are out of reach of runtime
// services once boot services have ended. Both records are written with these same attributes.
constexpr UINT32 kConfigAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// Narrows a text of the browser's buffer into an 8-bit field: the text must
// end inside its SourceChars, fit DestSize with its NUL and be ASCII, so an
// operator's character never trips an assertion or overruns the field.
BOOLEAN NarrowField(IN CONST CHAR16 *Source, IN UINTN SourceChars, OUT CHAR8 *Dest, IN UINTN DestSize) {
  // StrnLenS returns SourceChars when it meets no NUL, which is how an unterminated text is told
  // apart. With a DestSize of 17, 16 characters are accepted and 17 are refused, because the NUL
  // needs the last byte. A refusal may leave Dest partly written, so callers narrow into a local
  // array first.
  UINTN Length = StrnLenS(Source, SourceChars);
  if (Length == SourceChars || Length >= DestSize) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Source[Index] >= 0x80) {
      return FALSE;
    }
    Dest[Index] = (CHAR8)Source[Index];
  }
  // The whole field is written: stored records are copied field by field,
  // and no earlier text or stack bytes may ride along behind the NUL.
  ZeroMem(Dest + Length, DestSize - Length);
  return TRUE;
}

// Dotted-decimal texts of the page: 15 characters and their NUL.
constexpr UINTN kIpTextChars = 16;

// Narrows the text before parsing it, so a string longer than 15 characters is refused before the
// address parser sees it.
BOOLEAN ParseIp(IN CONST CHAR16 *Text, IN UINTN SourceChars, OUT EFI_IPv4_ADDRESS *Ip) {
  CHAR8 Narrow[kIpTextChars];
  return NarrowField(Text, SourceChars, Narrow, sizeof(Narrow)) && !EFI_ERROR(IScsiAsciiStrToIp(Narrow, Ip));
}

UINT32 HostOrder(IN CONST EFI_IPv4_ADDRESS &Ip) {
  return SwapBytes32(ReadUnaligned32((CONST UINT32 *)Ip.Addr));
}

BOOLEAN IsZero(IN CONST EFI_IPv4_ADDRESS &Ip) {
  return HostOrder(Ip) == 0;
}

// An address the stored mask allows, when a mask is stored at all.
BOOLEAN UnicastUnderMask(IN CONST EFI_IPv4_ADDRESS &Ip, IN CONST EFI_IPv4_ADDRESS &Mask) {
  return Mask.Addr[0] == 0 || NetIp4IsUnicast(HostOrder(Ip), HostOrder(Mask));
}

VOID IpToText(IN CONST EFI_IPv4_ADDRESS &Ip, OUT CHAR16 *Text) {
  UnicodeSPrint(Text, kIpTextChars * sizeof(CHAR16), u"%d.%d.%d.%d", Ip.Addr[0], Ip.Addr[1], Ip.Addr[2], Ip.Addr[3]);
}

// StrHexToUintn stops quietly at the first character that is not a digit, so the ISID parser tests
// each one here before converting.
BOOLEAN IsHexDigit(IN CHAR16 Char) {
  return (Char >= u'0' && Char <= u'9') || (Char >= u'A' && Char <= u'F') || (Char >= u'a' && Char <= u'f');
}

// Only the pointer is handed out, so Text must outlive the call; the callers pass string literals.
// Returning the error from here lets a check set the message and leave in one statement.
EFI_STATUS Refuse(OUT CONST CHAR16 **Message, IN CONST CHAR16 *Text) {
  *Message = Text;
  return EFI_INVALID_PARAMETER;
}

// A CHAP name or secret typed on the page. An empty secret keeps the stored
// one, since the page never shows secrets back; the typed text is wiped
// from the buffer once taken.
EFI_STATUS TakeChapText(IN OUT CHAR16 *Text, IN UINTN TextChars, OUT CHAR8 *Field, IN UINTN FieldSize,
                        IN BOOLEAN Secret, OUT CONST CHAR16 **Message) {
  if (Secret && Text[0] == u'\0') {
    return EFI_SUCCESS;
  }
  // Sized for the largest field passed in: 127 bytes for a name, against 17 for a secret. A
  // FieldSize above that would overrun it.
  CHAR8 Narrow[ISCSI_CHAP_NAME_STORAGE];
  if (!NarrowField(Text, TextChars, Narrow, FieldSize)) {
    return Refuse(Message, Secret ? u"Invalid CHAP Secret!" : u"Invalid CHAP Name!");
  }
  // The entry changes only after the whole text has passed, so a refused answer keeps the earlier
  // value. Copying the full FieldSize also carries the zero padding into the stored record.
  CopyMem(Field, Narrow, FieldSize);
  if (Secret) {
    ZeroMem(Text, TextChars * sizeof(CHAR16));
    ZeroMem(Narrow, sizeof(Narrow));
  }
  return EFI_SUCCESS;
}

// Parses into a local address and assigns it to the entry only once it passes the rule of its
// question. The local address and the gateway are tested against the mask already in the entry, so
// the result depends on which mask was accepted before them.
EFI_STATUS TakeAddress(IN OUT ISCSI_SESSION_CONFIG_NVDATA *Session, IN EFI_QUESTION_ID QuestionId,
                       IN CONST ISCSI_CONFIG_IFR_NVDATA *IfrNvData, OUT CONST CHAR16 **Message) {
  EFI_IPv4_ADDRESS Ip;
  switch (QuestionId) {
    case ISCSI_QUESTION_LOCAL_IP:
      if (!ParseIp(ISCSI_FORM_TEXT(IfrNvData->LocalIp), &Ip) || !UnicastUnderMask(Ip, Session->SubnetMask)) {
        return Refuse(Message, u"Invalid IP address!");
      }
      Session->LocalIp = Ip;
      return EFI_SUCCESS;
    case ISCSI_QUESTION_SUBNET_MASK:
      // An all-zero mask is accepted and means that none is set. A mask that is not zero but
      // yields a prefix length of 0 is refused.
      if (!ParseIp(ISCSI_FORM_TEXT(IfrNvData->SubnetMask), &Ip) ||
          (!IsZero(Ip) && IScsiGetSubnetMaskPrefixLength(&Ip) == 0)) {
        return Refuse(Message, u"Invalid Subnet Mask!");
      }
      Session->SubnetMask = Ip;
      return EFI_SUCCESS;
    case ISCSI_QUESTION_GATEWAY:
      // Zero means no gateway and skips the unicast test.
      if (!ParseIp(ISCSI_FORM_TEXT(IfrNvData->Gateway), &Ip) ||
          (!IsZero(Ip) && !UnicastUnderMask(Ip, Session->SubnetMask))) {
        return Refuse(Message, u"Invalid Gateway!");
      }
      Session->Gateway = Ip;
      return EFI_SUCCESS;
    default:
      if (!ParseIp(ISCSI_FORM_TEXT(IfrNvData->TargetIp), &Ip) || IsZero(Ip) || HostOrder(Ip) == 0xFFFFFFFF) {
        return Refuse(Message, u"Invalid IP address!");
      }
      Session->TargetIp = Ip;
      return EFI_SUCCESS;
  }
}

// Hands the name straight to the initiator name protocol, so it takes effect without "Save
// Changes" and is shared by all interfaces. An error from the protocol is returned as it is,
// together with the pop-up text.
EFI_STATUS TakeInitiatorName(IN CONST ISCSI_CONFIG_IFR_NVDATA *IfrNvData, OUT CONST CHAR16 **Message) {
  CHAR8 Name[ISCSI_NAME_MAX_SIZE];
  if (!NarrowField(ISCSI_FORM_TEXT(IfrNvData->InitiatorName), Name, sizeof(Name))) {
    return Refuse(Message, u"Invalid iSCSI Name!");
  }
  // The protocol's size counts the terminating NUL.
  UINTN Size = AsciiStrLen(Name) + 1;
  EFI_STATUS Status = mIScsiInitiatorName.Set(&mIScsiInitiatorName, &Size, Name);
  if (EFI_ERROR(Status)) {
    *Message = u"Invalid iSCSI Name!";
  }
  return Status;
}

EFI_STATUS TakeTargetName(IN OUT ISCSI_SESSION_CONFIG_NVDATA *Session, IN CONST ISCSI_CONFIG_IFR_NVDATA *IfrNvData,
                          OUT CONST CHAR16 **Message) {
  CHAR8 Name[ISCSI_NAME_MAX_SIZE];
  // Normalizing rewrites the local copy in place, so the entry receives either the finished name
  // or nothing.
  if (!NarrowField(ISCSI_FORM_TEXT(IfrNvData->TargetName), Name, sizeof(Name)) ||
      EFI_ERROR(IScsiNormalizeName(Name, AsciiStrLen(Name)))) {
    return Refuse(Message, u"Invalid iSCSI Name!");
  }
  CopyMem(Session->TargetName, Name, sizeof(Name));
  return EFI_SUCCESS;
}

EFI_STATUS TakeBootLun(IN OUT ISCSI_SESSION_CONFIG_NVDATA *Session, IN CONST ISCSI_CONFIG_IFR_NVDATA *IfrNvData,
                       OUT CONST CHAR16 **Message) {
  CHAR8 Text[ISCSI_LUN_STR_MAX_LEN];
  // Parsed into a local array, because a conversion that fails midway must not leave half a LUN in
  // the entry.
  UINT8 Lun[sizeof(Session->BootLun)];
  if (!NarrowField(ISCSI_FORM_TEXT(IfrNvData->BootLun), Text, sizeof(Text)) ||
      EFI_ERROR(IScsiAsciiStrToLun(Text, Lun))) {
    return Refuse(Message, u"Invalid LUN string!");
  }
  CopyMem(Session->BootLun, Lun, sizeof(Lun));
  return EFI_SUCCESS;
}

// The checks of "Save Changes" over the entry as it will be stored.
CONST CHAR16 *SaveRefusal(IN CONST ISCSI_SESSION_CONFIG_NVDATA &Session, IN CONST ISCSI_CHAP_AUTH_CONFIG_NVDATA &Auth) {
  // A disabled interface may be stored with incomplete settings, so the user can switch iSCSI off
  // without filling in the rest.
  if (!Session.Enabled) {
    return NULL;
  }
  // With DHCP the typed addresses are not the ones used, and without a gateway there is no subnet
  // to agree with.
  if (!Session.InitiatorInfoFromDhcp && !IsZero(Session.Gateway)) {
    if (IsZero(Session.SubnetMask)) {
      return u"Gateway address is set but subnet mask is zero.";
    }
    if (((HostOrder(Session.LocalIp) ^ HostOrder(Session.Gateway)) & HostOrder(Session.SubnetMask)) != 0) {
      return u"Local IP and Gateway are not in the same subnet.";
    }
  }
  // A target that DHCP will supply need not be typed. Otherwise both its address and its name must
  // be present, since either may never have been answered on the page.
  if (!Session.TargetInfoFromDhcp) {
    if (IsZero(Session.TargetIp) || HostOrder(Session.TargetIp) == 0xFFFFFFFF) {
      return u"Target IP is invalid!";
    }
    if (Session.TargetName[0] == '\0') {
      return u"iSCSI target name is NULL!";
    }
  }
  // These tests read the entry rather than the page's buffer, where secrets are empty, so a secret
  // stored earlier still satisfies them.
  if (Auth.CHAPType != ISCSI_CHAP_NONE && (Auth.CHAPName[0] == '\0' || Auth.CHAPSecret[0] == '\0')) {
    return u"CHAP Name or CHAP Secret is invalid!";
  }
  if (Auth.CHAPType == ISCSI_CHAP_MUTUAL) {
    if (Auth.ReverseCHAPName[0] == '\0' || Auth.ReverseCHAPSecret[0] == '\0') {
      return u"Reverse CHAP Name or Reverse CHAP Secret is invalid!";
    }
    // One secret for both directions would let a target answer the
    // initiator's challenge by reflecting it.
    if (AsciiStrCmp(Auth.CHAPSecret, Auth.ReverseCHAPSecret) == 0) {
      return u"CHAP Secret and Reverse CHAP Secret must differ!";
    }
  }
  return NULL;
}

}  // namespace

VOID IScsiConvertIsidToString(OUT CHAR16 *Text, IN CONST UINT8 *Isid) {
  for (UINTN Index = 0; Index < 6; Index++) {
    // Each call writes two digits and a NUL, and the next call overwrites that NUL. The last one
    // ends at index 12, which is why Text needs 13 characters.
    UnicodeSPrint(Text + 2 * Index, 3 * sizeof(CHAR16), u"%02X", Isid[Index]);
  }
}

// Replaces only the last three bytes of the ISID; the first three stay as they were. For example,
// "0A1B2C" sets bytes 3 to 5 to 0x0A, 0x1B and 0x2C. A NULL argument fails without setting a
// message.
EFI_STATUS IScsiParseIsidString(IN CONST CHAR16 *Text, IN OUT UINT8 *Isid, OUT CONST CHAR16 **Message) {
  if (Text == NULL || Isid == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The bound keeps the scan inside the 13-character field. The full 12-digit form that the page
  // displays is refused here too, because exactly six digits are expected.
  if (StrnLenS(Text, ISCSI_ISID_TEXT_CHARS) != 6) {
    return Refuse(Message, u"Error! Input is incorrect, please input 6 hex numbers!\n");
  }
  UINT8 Bytes[3];
  for (UINTN Index = 0; Index < 3; Index++) {
    // StrHexToUintn needs a terminated string, so each pair of digits is copied out with its own
    // NUL.
    CHAR16 Group[3] = {Text[2 * Index], Text[2 * Index + 1], u'\0'};
    if (!IsHexDigit(Group[0]) || !IsHexDigit(Group[1])) {
      return Refuse(Message, u"Error! Input is incorrect, please input 6 hex numbers!\n");
    }
    Bytes[Index] = (UINT8)StrHexToUintn(Group);
  }
  // Reached only when all three pairs are valid, so a bad last pair does not leave a partly
  // changed ISID.
  CopyMem(Isid + 3, Bytes, sizeof(Bytes));
  return EFI_SUCCESS;
}

// Converts the working copy into the page's texts. The name fields are copied and terminated
// locally before widening, so the conversion stops inside the field and the entry can stay const.
VOID IScsiConfigToFormData(IN CONST ISCSI_CONFIG_FORM_ENTRY *Entry, OUT ISCSI_CONFIG_IFR_NVDATA *IfrNvData) {
  CONST ISCSI_SESSION_CONFIG_NVDATA &Session = Entry->SessionConfigData;
  CONST ISCSI_CHAP_AUTH_CONFIG_NVDATA &Auth = Entry->AuthConfigData;
  IfrNvData->Enabled = Session.Enabled;
  IfrNvData->InitiatorInfoFromDhcp = Session.InitiatorInfoFromDhcp;
  IfrNvData->TargetInfoFromDhcp = Session.TargetInfoFromDhcp;
  IfrNvData->TargetPort = Session.TargetPort;
  IpToText(Session.LocalIp, IfrNvData->LocalIp);
  IpToText(Session.SubnetMask, IfrNvData->SubnetMask);
  IpToText(Session.Gateway, IfrNvData->Gateway);
  IpToText(Session.TargetIp, IfrNvData->TargetIp);
  CHAR8 TargetName[ISCSI_NAME_MAX_SIZE];
  CopyMem(TargetName, Session.TargetName, sizeof(TargetName));
  TargetName[ISCSI_NAME_MAX_SIZE - 1] = '\0';
  IScsiAsciiStrToUnicodeStr(TargetName, IfrNvData->TargetName);
  IScsiLunToUnicodeStr(Session.BootLun, IfrNvData->BootLun);
  IfrNvData->CHAPType = Auth.CHAPType;
  CHAR8 ChapName[ISCSI_CHAP_NAME_STORAGE];
  CopyMem(ChapName, Auth.CHAPName, sizeof(ChapName));
  ChapName[ISCSI_CHAP_NAME_STORAGE - 1] = '\0';
  IScsiAsciiStrToUnicodeStr(ChapName, IfrNvData->CHAPName);
  CopyMem(ChapName, Auth.ReverseCHAPName, sizeof(ChapName));
  ChapName[ISCSI_CHAP_NAME_STORAGE - 1] = '\0';
  IScsiAsciiStrToUnicodeStr(ChapName, IfrNvData->ReverseCHAPName);
  // The secret and the End field after it are cleared in one call, which relies on the two being
  // adjacent in the buffer.
  ZeroMem(IfrNvData->CHAPSecret, sizeof(IfrNvData->CHAPSecret) + sizeof(IfrNvData->CHAPSecretEnd));
  ZeroMem(IfrNvData->ReverseCHAPSecret, sizeof(IfrNvData->ReverseCHAPSecret) + sizeof(IfrNvData->ReverseCHAPSecretEnd));
  IScsiConvertIsidToString(IfrNvData->IsId, Session.IsId);
}

// Dispatches one answer to the check that owns it. Text answers go into the entry at once, while
// the flags, the port and the CHAP type wait in the buffer until IScsiFormSave copies them.
// Questions without a case of their own succeed unchanged for that reason.
EFI_STATUS IScsiFormAnswerChanged(IN OUT ISCSI_CONFIG_FORM_ENTRY *Entry, IN EFI_QUESTION_ID QuestionId,
                                  IN OUT ISCSI_CONFIG_IFR_NVDATA *IfrNvData, OUT CONST CHAR16 **Message) {
  // The initiator name belongs to no interface: Entry may be NULL for it.
  if (QuestionId == ISCSI_QUESTION_INITIATOR_NAME) {
    return TakeInitiatorName(IfrNvData, Message);
  }
  ASSERT_NOT_NULL(Entry);
  ISCSI_SESSION_CONFIG_NVDATA *Session = &Entry->SessionConfigData;
  ISCSI_CHAP_AUTH_CONFIG_NVDATA *Auth = &Entry->AuthConfigData;
  switch (QuestionId) {
    case ISCSI_QUESTION_INITIATOR_DHCP:
      // The target's details can come from DHCP only if the initiator's do, so turning the first
      // off clears the second in the buffer. The entry follows at save time.
      if (!IfrNvData->InitiatorInfoFromDhcp) {
        IfrNvData->TargetInfoFromDhcp = 0;
      }
      return EFI_SUCCESS;
    case ISCSI_QUESTION_LOCAL_IP:
    case ISCSI_QUESTION_SUBNET_MASK:
    case ISCSI_QUESTION_GATEWAY:
    case ISCSI_QUESTION_TARGET_IP:
      return TakeAddress(Session, QuestionId, IfrNvData, Message);
    case ISCSI_QUESTION_CHAP_NAME:
      return TakeChapText(ISCSI_FORM_TEXT(IfrNvData->CHAPName), Auth->CHAPName, sizeof(Auth->CHAPName), FALSE, Message);
    case ISCSI_QUESTION_CHAP_SECRET:
      // An empty text here keeps the stored secret.
      return TakeChapText(ISCSI_FORM_TEXT(IfrNvData->CHAPSecret), Auth->CHAPSecret, sizeof(Auth->CHAPSecret), TRUE,
                          Message);
    case ISCSI_QUESTION_REVERSE_CHAP_NAME:
      return TakeChapText(ISCSI_FORM_TEXT(IfrNvData->ReverseCHAPName), Auth->ReverseCHAPName,
                          sizeof(Auth->ReverseCHAPName), FALSE, Message);
    case ISCSI_QUESTION_REVERSE_CHAP_SECRET:
      return TakeChapText(ISCSI_FORM_TEXT(IfrNvData->ReverseCHAPSecret), Auth->ReverseCHAPSecret,
                          sizeof(Auth->ReverseCHAPSecret), TRUE, Message);
    case ISCSI_QUESTION_TARGET_NAME:
      return TakeTargetName(Session, IfrNvData, Message);
    case ISCSI_QUESTION_BOOT_LUN:
      return TakeBootLun(Session, IfrNvData, Message);
    case ISCSI_QUESTION_ISID: {
      EFI_STATUS Status = IScsiParseIsidString(IfrNvData->IsId, Session->IsId, Message);
      if (!EFI_ERROR(Status)) {
        // The user typed six digits, but the field shows the whole identifier, so it is refilled
        // with all 12.
        IScsiConvertIsidToString(IfrNvData->IsId, Session->IsId);
      }
      return Status;
    }
    case ISCSI_QUESTION_SAVE:
      return IScsiFormSave(Entry, IfrNvData, Message);
    default:
      return EFI_SUCCESS;
  }
}

// Brings the buffered flags into the entry, checks the result as a whole and writes the two
// records. The texts are not read again, since each was taken when its question was answered.
EFI_STATUS IScsiFormSave(IN OUT ISCSI_CONFIG_FORM_ENTRY *Entry, IN CONST ISCSI_CONFIG_IFR_NVDATA *IfrNvData,
                         OUT CONST CHAR16 **Message) {
  ISCSI_SESSION_CONFIG_NVDATA *Session = &Entry->SessionConfigData;
  ISCSI_CHAP_AUTH_CONFIG_NVDATA *Auth = &Entry->AuthConfigData;
  Session->Enabled = IfrNvData->Enabled;
  Session->InitiatorInfoFromDhcp = IfrNvData->InitiatorInfoFromDhcp;
  // Port 0 stands for "not given", which is also what a new entry holds, and becomes 3260.
  Session->TargetPort = IfrNvData->TargetPort == 0 ? ISCSI_DEFAULT_TARGET_PORT : IfrNvData->TargetPort;
  Session->TargetInfoFromDhcp = IfrNvData->TargetInfoFromDhcp;
  Auth->CHAPType = IfrNvData->CHAPType;
  // Must follow the copies above: the checks depend on the flags and the CHAP type that are about
  // to be stored.
  CONST CHAR16 *Refusal = SaveRefusal(*Session, *Auth);
  if (Refusal != NULL) {
    return Refuse(Message, Refusal);
  }
  // Stores the raw packed structure. Its size must equal what IScsiReadConfigVariable asks for, or
  // the next read refuses it.
  EFI_STATUS Status = gRT->SetVariable(Entry->MacString, &gEfiIScsiInitiatorNameProtocolGuid, kConfigAttributes,
                                       sizeof(*Session), Session);
  if (!EFI_ERROR(Status)) {
    // Written only after the session record succeeded. Both use the same name and are told apart
    // by their vendor GUID.
    Status = gRT->SetVariable(Entry->MacString, &gIScsiConfigVariableGuid, kConfigAttributes, sizeof(*Auth), Auth);
  }
  if (EFI_ERROR(Status)) {
    *Message = u"The iSCSI settings could not be stored!";
  }
  return Status;
}

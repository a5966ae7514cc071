// Device path from text: the converters of one field's text, shared by the
// generic layout builder and the hand-written node parsers.
//
// None of them refuses a text: a malformed number, GUID or address reads as
// zero or fills its field only as far as its digits go. Every one stops at
// the text's terminator, so none reads past its text.
#include "DevicePathFromTextInternal.h"

namespace ZelDevicePathText {

BOOLEAN IsStr(CONST CHAR16 *Str, CONST CHAR16 *Text) {
  return StrCmp(Str, Text) == 0;
}

CHAR16 *DevPathSplitStr(IN OUT CHAR16 **List, IN CHAR16 Separator) {
  CHAR16 *Str = *List;
  CHAR16 *ReturnStr = Str;
  if (*Str == 0) {
    return ReturnStr;
  }
  while (*Str != 0 && *Str != Separator) {
    Str++;
  }
  if (*Str == Separator) {
    *Str = 0;
    Str++;
  }
  *List = Str;
  return ReturnStr;
}

CHAR16 *DevPathGetNextParamStr(IN OUT CHAR16 **List) {
  return DevPathSplitStr(List, u',');
}

BOOLEAN DevPathIsHexStr(CONST CHAR16 *Str) {
  while (*Str == u' ' || *Str == u'\t') {
    Str++;
  }
  while (*Str == u'0') {
    Str++;
  }
  return *Str == u'x' || *Str == u'X';
}

UINTN DevPathStrToUintn(CONST CHAR16 *Str) {
  return DevPathIsHexStr(Str) ? StrHexToUintn(Str) : StrDecimalToUintn(Str);
}

UINT64 DevPathStrToUint64(CONST CHAR16 *Str) {
  return DevPathIsHexStr(Str) ? StrHexToUint64(Str) : StrDecimalToUint64(Str);
}

namespace {

// Moves Str over Count characters, but never past its terminator.
CONST CHAR16 *SkipChars(CONST CHAR16 *Str, UINTN Count) {
  for (; Count > 0 && *Str != 0; Count--) {
    Str++;
  }
  return Str;
}

// Groups of an address part, left to right, into Address from group First
// on, no further than group 8.
VOID Ipv6GroupsFromText(CHAR16 *Str, UINT8 *Address, UINTN First) {
  for (UINTN Group = First; Group < 8 && *Str != 0; Group++) {
    UINTN Value = StrHexToUintn(DevPathSplitStr(&Str, u':'));
    Address[2 * Group] = (UINT8)(Value >> 8);
    Address[2 * Group + 1] = (UINT8)Value;
  }
}

// The groups of an address part: its ":" count plus one, none when empty.
UINTN Ipv6GroupCount(CONST CHAR16 *Str) {
  if (*Str == 0) {
    return 0;
  }
  UINTN Groups = 1;
  for (; *Str != 0; Str++) {
    Groups += *Str == u':' ? 1 : 0;
  }
  return Groups;
}

}  // namespace

// Stops at the first character that is not a digit, the terminator
// included, so it never reads past the text.
EFI_STATUS DevPathHexStrToBytes(OUT UINT8 *Buffer, IN UINTN Count, IN CONST CHAR16 *Str) {
  for (UINTN Index = 0; Index < 2 * Count; Index++) {
    INTN Nibble = HexCharValue(Str[Index]);
    if (Nibble < 0) {
      return EFI_INVALID_PARAMETER;
    }
    if ((Index & 1) == 0) {
      Buffer[Index / 2] = (UINT8)(Nibble << 4);
    } else {
      Buffer[Index / 2] |= (UINT8)Nibble;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS DevPathStrToGuid(IN CONST CHAR16 *Str, OUT UINT8 *Guid) {
  constexpr UINTN kWidths[] = {8, 4, 4};
  constexpr UINTN kSizes[] = {4, 2, 2};
  UINTN Offset = 0;
  for (UINTN Field = 0; Field < ARRAY_SIZE(kWidths); Field++) {
    UINT64 Value = StrHexToUint64(Str);
    CopyMem(Guid + Offset, &Value, kSizes[Field]);
    Offset += kSizes[Field];
    Str = SkipChars(Str, kWidths[Field]);
    if (*Str != u'-') {
      return EFI_UNSUPPORTED;
    }
    Str++;
  }
  if (EFI_ERROR(DevPathHexStrToBytes(Guid + 8, 2, Str))) {
    return EFI_UNSUPPORTED;
  }
  Str += 4;
  if (*Str != u'-') {
    return EFI_UNSUPPORTED;
  }
  Str++;
  if (EFI_ERROR(DevPathHexStrToBytes(Guid + 10, 6, Str))) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

VOID DevPathStrToIpv4Address(IN CHAR16 *Str, OUT UINT8 *Address) {
  for (UINTN Index = 0; Index < 4; Index++) {
    Address[Index] = (UINT8)DevPathStrToUintn(DevPathSplitStr(&Str, u'.'));
  }
}

// Eight ":"-separated groups; a "::" stands for as many zero groups as the
// address needs (the compressed form of RFC 4291).
VOID DevPathStrToIpv6Address(IN CHAR16 *Str, OUT UINT8 *Address) {
  ZeroMem(Address, 16);
  CHAR16 *Gap = StrStr(Str, u"::");
  if (Gap == NULL) {
    Ipv6GroupsFromText(Str, Address, 0);
    return;
  }
  *Gap = 0;
  CHAR16 *Tail = Gap + 2;
  UINTN HeadGroups = Ipv6GroupCount(Str);
  UINTN TailGroups = Ipv6GroupCount(Tail);
  Ipv6GroupsFromText(Str, Address, 0);
  // Groups that do not fit beside the head are dropped from the end.
  UINTN TailStart = HeadGroups + TailGroups < 8 ? 8 - TailGroups : HeadGroups;
  Ipv6GroupsFromText(Tail, Address, TailStart);
}

UINT32 DevPathEisaIdFromText(CONST CHAR16 *Text) {
  constexpr UINTN kShifts[] = {10, 5, 0};
  UINT32 Id = 0;
  for (UINTN Index = 0; Index < 3; Index++) {
    if (*Text == 0) {
      return Id;
    }
    Id += (UINT32)(*Text & 0x1F) << kShifts[Index];
    Text++;
  }
  return Id + (UINT32)(StrHexToUintn(Text) << 16);
}

VOID DevPathStrToAscii(IN CONST CHAR16 *Str, IN OUT CHAR8 **AsciiStr) {
  CHAR8 *Dest = *AsciiStr;
  while (*Str != 0) {
    *Dest++ = (CHAR8)*Str++;
  }
  *Dest++ = 0;
  *AsciiStr = Dest;
}

// Device topology of the SAS and SasEx nodes from their kind, location,
// connection and drive-bay texts.
UINTN DevPathSasTopologyFromText(CHAR16 *KindStr, CHAR16 *LocationStr, CHAR16 *ConnectStr, CHAR16 *BayStr) {
  if (IsStr(KindStr, u"NoTopology")) {
    return 0;
  }
  BOOLEAN Sata = IsStr(KindStr, u"SATA");
  if (!Sata && !IsStr(KindStr, u"SAS")) {
    return DevPathStrToUintn(KindStr);
  }
  UINT16 Bay = (UINT16)DevPathStrToUintn(BayStr);
  UINTN Info = Bay == 0 ? 0x1 : (0x2 | (((UINTN)(Bay - 1) & 0xFF) << 8));
  if (Sata) {
    Info |= BIT4;
  }
  if (IsStr(LocationStr, u"External") ||
      (!IsStr(LocationStr, u"Internal") && (DevPathStrToUintn(LocationStr) & 1) != 0)) {
    Info |= BIT5;
  }
  UINTN Connect;
  if (IsStr(ConnectStr, u"Expanded")) {
    Connect = 1;
  } else if (IsStr(ConnectStr, u"Direct")) {
    Connect = 0;
  } else {
    Connect = DevPathStrToUintn(ConnectStr) & 3;
  }
  return Info | (Connect << 6);
}

BOOLEAN KeywordValue(CONST CHAR16 *Text, CONST KEYWORD_VALUE *Keywords, OUT UINT32 *Value) {
  for (; Keywords->Keyword != NULL; Keywords++) {
    if (IsStr(Text, Keywords->Keyword)) {
      *Value = Keywords->Value;
      return TRUE;
    }
  }
  return FALSE;
}

UINT8 *NewNode(UINT8 Type, UINT8 SubType, UINTN Length) {
  return (UINT8 *)CreateDeviceNode(Type, SubType, (UINT16)Length);
}

TEXT_NODE NewSizedNode(UINT8 Type, UINT8 SubType, UINTN Length) {
  if (Length > kMaxNodeLength) {
    return kTooLong;
  }
  return {NewNode(Type, SubType, Length), FALSE};
}

VOID PutNumber(UINT8 *Node, UINTN Offset, UINTN Width, UINT64 Value) {
  switch (Width) {
    case 1:
      Node[Offset] = (UINT8)Value;
      break;
    case 2:
      WriteUnaligned16((UINT16 *)(Node + Offset), (UINT16)Value);
      break;
    case 4:
      WriteUnaligned32((UINT32 *)(Node + Offset), (UINT32)Value);
      break;
    default:
      WriteUnaligned64((UINT64 *)(Node + Offset), Value);
      break;
  }
}

}  // namespace ZelDevicePathText

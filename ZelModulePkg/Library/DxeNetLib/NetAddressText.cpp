// Strict parsers of IPv4 and IPv6 address text. Unlike the device-path text
// reader they refuse anything malformed; callers print their own message.
#include <Library/NetLib.h>

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>

namespace {

constexpr BOOLEAN IsDecimalDigit(CHAR8 Char) {
  return Char >= '0' && Char <= '9';
}

constexpr BOOLEAN IsHexDigit(CHAR8 Char) {
  return IsDecimalDigit(Char) || (Char >= 'a' && Char <= 'f') || (Char >= 'A' && Char <= 'F');
}

// How a group spells its leading zeros; the first group that shows either
// style fixes it for the rest of the address.
enum class GroupStyle { Unknown, Padded, Short };

constexpr UINTN kLastGroupOffset = 14;

// One colon-separated group of an IPv6 text: checks its characters, its
// value, its zero padding and its style, and stores it high byte first.
EFI_STATUS InternalReadIp6Group(CONST CHAR8 *Group, UINTN Length, UINTN Offset, GroupStyle &Style,
                                EFI_IPv6_ADDRESS *Address) {
  UINTN Digits = 0;
  while (Digits < Length && IsHexDigit(Group[Digits])) {
    Digits++;
  }
  // Only the last group may carry a prefix length, which is ignored.
  for (UINTN Index = Digits; Index < Length; Index++) {
    if (Offset != kLastGroupOffset || (Group[Index] != '/' && !IsHexDigit(Group[Index]))) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (Digits == 0) {
    // An empty group stands only beside "::"; the caller knows where.
    return EFI_SUCCESS;
  }
  // More than four digits is either too large or wrongly padded.
  if (Digits > 4) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Value = AsciiStrHexToUintn(Group);
  if (Value > 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  if (Value != 0 && Group[0] == '0' && Digits != 4) {
    return EFI_INVALID_PARAMETER;
  }
  if (Value == 0 && Digits != 1 && Digits != 4) {
    return EFI_INVALID_PARAMETER;
  }
  GroupStyle Kind = GroupStyle::Unknown;
  if (Digits < 4) {
    Kind = GroupStyle::Short;
  } else if (Group[0] == '0') {
    Kind = GroupStyle::Padded;
  }
  if (Kind != GroupStyle::Unknown) {
    if (Style != GroupStyle::Unknown && Style != Kind) {
      return EFI_INVALID_PARAMETER;
    }
    Style = Kind;
  }
  Address->Addr[Offset] = (UINT8)(Value >> 8);
  Address->Addr[Offset + 1] = (UINT8)Value;
  return EFI_SUCCESS;
}

// Copies a UCS-2 text into a pool 8-bit text for the 8-bit parsers. A
// character above 0x7F is refused: narrowing it to its low byte could turn
// it into a digit.
EFI_STATUS InternalNarrowAddressText(CONST CHAR16 *String, CHAR8 **Narrow) {
  UINTN Length = StrLen(String);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (String[Index] > 0x7F) {
      return EFI_INVALID_PARAMETER;
    }
  }
  CHAR8 *Copy = (CHAR8 *)AllocatePool(Length + 1);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = UnicodeStrToAsciiStrS(String, Copy, Length + 1);
  if (EFI_ERROR(Status)) {
    FreePool(Copy);
    return Status;
  }
  *Narrow = Copy;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI NetLibAsciiStrToIp4(IN CONST CHAR8 *String, OUT EFI_IPv4_ADDRESS *Ip4Address) {
  if (String == NULL || Ip4Address == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CONST CHAR8 *Field = String;
  for (UINTN Index = 0; Index < 4; Index++) {
    CONST CHAR8 *End = Field;
    while (*End != '.' && *End != '\0') {
      // Only the last field may carry a prefix length, which is ignored.
      if (!IsDecimalDigit(*End) && !(Index == 3 && *End == '/')) {
        return EFI_INVALID_PARAMETER;
      }
      End++;
    }
    if ((Index < 3 && *End != '.') || (Index == 3 && *End != '\0')) {
      return EFI_INVALID_PARAMETER;
    }
    // A field without digits is refused, not read as 0.
    if (!IsDecimalDigit(*Field)) {
      return EFI_INVALID_PARAMETER;
    }
    UINTN Value = AsciiStrDecimalToUintn(Field);
    if (Value > 255) {
      return EFI_INVALID_PARAMETER;
    }
    Ip4Address->Addr[Index] = (UINT8)Value;
    Field = End + 1;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NetLibAsciiStrToIp6(IN CONST CHAR8 *String, OUT EFI_IPv6_ADDRESS *Ip6Address) {
  if (String == NULL || Ip6Address == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (String[0] == ':' && String[1] != ':') {
    return EFI_INVALID_PARAMETER;
  }
  // A leading "::" leaves room for one more group after it.
  UINTN Limit = String[0] == ':' ? 7 : 6;
  for (UINTN Index = 0; Index < 16; Index++) {
    Ip6Address->Addr[Index] = 0;
  }

  UINTN Offset = 0;
  UINTN Singles = 0;
  BOOLEAN Compressed = FALSE;
  BOOLEAN AfterDoubleColon = FALSE;
  GroupStyle Style = GroupStyle::Unknown;
  CONST CHAR8 *Group = String;
  for (;;) {
    CONST CHAR8 *End = Group;
    while (*End != ':' && *End != '\0') {
      End++;
    }
    UINTN Length = (UINTN)(End - Group);
    // The only groups without digits are the one before a leading "::" and
    // the end of the text right after a "::" (perhaps with a prefix length).
    BOOLEAN Empty = Length == 0 || Group[0] == '/';
    BOOLEAN LeadingEmpty = Group == String && String[0] == ':';
    if (Empty && !LeadingEmpty && !(AfterDoubleColon && *End == '\0')) {
      return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS Status = InternalReadIp6Group(Group, Length, Offset, Style, Ip6Address);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    AfterDoubleColon = FALSE;

    if (*End == '\0') {
      // Without "::" this means eight groups; with it the groups after it
      // were placed to end in the last position.
      return Offset == kLastGroupOffset ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    }
    if (Offset == kLastGroupOffset) {
      return EFI_INVALID_PARAMETER;
    }
    if (End[1] == ':') {
      if (Compressed || Singles > 6) {
        return EFI_INVALID_PARAMETER;
      }
      CONST CHAR8 *Rest = End + 2;
      if (Singles == 6 && *Rest != '\0') {
        return EFI_INVALID_PARAMETER;
      }
      UINTN Later = 0;
      for (CONST CHAR8 *Scan = Rest; *Scan != '\0'; Scan++) {
        if (*Scan == ':') {
          if (Scan[1] == ':') {
            return EFI_INVALID_PARAMETER;
          }
          Later++;
        }
      }
      // "::" stands for at least one zero group.
      if (*Rest != '\0' && Later + Singles + 1 > Limit) {
        return EFI_INVALID_PARAMETER;
      }
      Compressed = TRUE;
      AfterDoubleColon = TRUE;
      Offset = kLastGroupOffset - 2 * (Later + 1);
      Group = Rest;
    } else {
      if (End[1] == '\0') {
        return EFI_INVALID_PARAMETER;
      }
      Singles++;
      if (Singles > (Compressed ? 6U : 7U)) {
        return EFI_INVALID_PARAMETER;
      }
      Group = End + 1;
    }
    Offset += 2;
  }
}

EFI_STATUS EFIAPI NetLibStrToIp4(IN CONST CHAR16 *String, OUT EFI_IPv4_ADDRESS *Ip4Address) {
  if (String == NULL || Ip4Address == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR8 *Narrow = NULL;
  EFI_STATUS Status = InternalNarrowAddressText(String, &Narrow);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = NetLibAsciiStrToIp4(Narrow, Ip4Address);
  FreePool(Narrow);
  return Status;
}

EFI_STATUS EFIAPI NetLibStrToIp6(IN CONST CHAR16 *String, OUT EFI_IPv6_ADDRESS *Ip6Address) {
  if (String == NULL || Ip6Address == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR8 *Narrow = NULL;
  EFI_STATUS Status = InternalNarrowAddressText(String, &Narrow);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = NetLibAsciiStrToIp6(Narrow, Ip6Address);
  FreePool(Narrow);
  return Status;
}

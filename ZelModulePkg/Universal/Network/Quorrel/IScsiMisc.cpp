// Text conversions and small routines of the iSCSI driver.
#include "IScsiMisc.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/Rng.h>

namespace {

// Converts between the text forms the iSCSI driver meets and their binary values, and supplies
// random bytes and subnet prefixes. The routines keep no state between calls and write to buffers
// the caller supplies, so the caller answers for the room wherever no length is passed. The
// hexadecimal digit test returns -1 for the terminating NUL as for other non-digits, which ends
// the loops built on it at the end of the text. Some outputs are filled while parsing, so they
// count only when the call succeeds.
INTN HexDigitValue(CHAR8 Char) {
  if (Char >= '0' && Char <= '9') {
    return Char - '0';
  }
  if (Char >= 'a' && Char <= 'f') {
    return Char - 'a' + 10;
  }
  if (Char >= 'A' && Char <= 'F') {
    return Char - 'A' + 10;
  }
  return -1;
}

BOOLEAN IsDecimalDigit(CHAR8 Char) {
  return Char >= '0' && Char <= '9';
}

}  // namespace

EFI_STATUS IScsiNormalizeName(IN OUT CHAR8 *Name, IN UINTN Len) {
  for (UINTN Index = 0; Index < Len; Index++) {
    // Lower-casing comes before the checks, so "IQN." passes; a name refused further on keeps the
    // letters already changed.
    if (Name[Index] >= 'A' && Name[Index] <= 'Z') {
      Name[Index] = (CHAR8)(Name[Index] - 'A' + 'a');
    }
    CHAR8 Char = Name[Index];
    if (!((Char >= 'a' && Char <= 'z') || IsDecimalDigit(Char) || Char == '-' || Char == '.' || Char == ':')) {
      return EFI_PROTOCOL_ERROR;
    }
  }
  // The length test must come first: it keeps the comparison inside the Len bytes and rejects an
  // empty name.
  if (Len < 4 || CompareMem(Name, "iqn.", 4) != 0) {
    return EFI_PROTOCOL_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS IScsiAsciiStrToLun(IN CONST CHAR8 *Str, OUT UINT8 *Lun) {
  ZeroMem(Lun, 8);
  UINTN Group = 0;
  UINTN Digits = 0;
  UINT32 Value = 0;
  for (CONST CHAR8 *At = Str; *At != '\0'; At++) {
    INTN Digit = HexDigitValue(*At);
    if (Digit >= 0) {
      if (Digits == 4 || Group == 4) {
        return EFI_INVALID_PARAMETER;
      }
      Value = Value * 16 + (UINT32)Digit;
      Digits++;
      // Both bytes are rewritten at each digit, so a short group is right-aligned: "12" gives 00
      // 01, then 00 12. Groups not in the text stay zero from the ZeroMem.
      Lun[2 * Group] = (UINT8)(Value >> 8);
      Lun[2 * Group + 1] = (UINT8)Value;
    } else if (*At == '-') {
      // Refuses an empty group, as in "1--2", and the start of a fifth.
      if (Digits == 0 || Group == 3) {
        return EFI_INVALID_PARAMETER;
      }
      Group++;
      Digits = 0;
      Value = 0;
    } else {
      return EFI_INVALID_PARAMETER;
    }
  }
  return EFI_SUCCESS;
}

VOID IScsiLunToUnicodeStr(IN CONST UINT8 *Lun, OUT CHAR16 *Str) {
  CHAR16 *At = Str;
  for (UINTN Group = 0; Group < 4; Group++) {
    UINT16 Value = (UINT16)((Lun[2 * Group] << 8) | Lun[2 * Group + 1]);
    if (Value == 0) {
      *At++ = u'0';
    } else {
      // Only the leading zeros go: trimming both ends would turn 4750 into 475.
      At += UnicodeSPrint(At, 5 * sizeof(CHAR16), u"%X", (UINT32)Value);
    }
    *At++ = u'-';
  }
  *--At = u'\0';
  UINTN Length = StrLen(Str);
  ASSERT(Length >= 1);
  // Trailing zero groups go, but the first group stays: "4752-3A4F-0-0" becomes "4752-3A4F" and
  // "0-0-0-0" becomes "0". IScsiAsciiStrToLun reads the missing groups back as zeros.
  while (Length > 2 && Str[Length - 2] == u'-' && Str[Length - 1] == u'0') {
    Length -= 2;
    Str[Length] = u'\0';
  }
}

VOID IScsiStrTrim(IN OUT CHAR16 *Str, IN CHAR16 CharC) {
  UINTN Length = StrLen(Str);
  UINTN First = 0;
  while (First < Length && Str[First] == CharC) {
    First++;
  }
  // Stopping at First makes a string of nothing but CharC come out empty.
  while (Length > First && Str[Length - 1] == CharC) {
    Length--;
  }
  CopyMem(Str, Str + First, (Length - First) * sizeof(CHAR16));
  Str[Length - First] = u'\0';
}

EFI_STATUS IScsiAsciiStrToIp(IN CONST CHAR8 *Str, OUT EFI_IPv4_ADDRESS *Ip) {
  UINTN Field = 0;
  UINT32 Value = 0;
  for (CONST CHAR8 *At = Str;; At++) {
    if (IsDecimalDigit(*At)) {
      Value = Value * 10 + (UINT32)(*At - '0');
      // Checked at each digit, so a long run of digits cannot overflow Value.
      if (Value > 255) {
        return EFI_INVALID_PARAMETER;
      }
      continue;
    }
    if (*At != '.' && *At != '\0') {
      return EFI_INVALID_PARAMETER;
    }
    if (Field == 4) {
      // One "." after the fourth field is accepted, nothing more.
      return (*At == '\0' && At[-1] == '.') ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    }
    Ip->Addr[Field++] = (UINT8)Value;
    Value = 0;
    if (*At == '\0') {
      // Text that ends before the fourth field, such as "10.0.1", is refused.
      return Field == 4 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    }
  }
}

VOID IScsiMacAddrToStr(IN CONST EFI_MAC_ADDRESS *Mac, IN UINT32 Len, IN UINT16 VlanId, OUT CHAR16 *Str) {
  CHAR16 *At = Str;
  for (UINT32 Index = 0; Index < Len && Index < 32; Index++) {
    UnicodeSPrint(At, 4 * sizeof(CHAR16), u"%02X-", Mac->Addr[Index]);
    At += 3;
  }
  // Steps back onto the last "-", so the VLAN part or the NUL overwrites it.
  if (Len > 0) {
    At--;
  }
  if (VlanId != 0) {
    UnicodeSPrint(At, 6 * sizeof(CHAR16), u"\\%04X", VlanId);
    At += 5;
  }
  *At = u'\0';
}

EFI_STATUS IScsiBinToHex(IN CONST UINT8 *BinBuffer, IN UINT32 BinLength, OUT CHAR8 *HexStr, IN OUT UINT32 *HexLength) {
  if (BinBuffer == NULL || HexStr == NULL || HexLength == NULL || BinLength == 0) {
    return EFI_INVALID_PARAMETER;
  }
  static constexpr CHAR8 kDigits[] = "0123456789ABCDEF";
  // Room for "0x", two digits a byte and the NUL: 16 bytes need 35. The 64-bit sum cannot wrap for
  // a large BinLength.
  UINT64 Needed = 2 * (UINT64)BinLength + 3;
  if (*HexLength < Needed) {
    *HexLength = (UINT32)Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *HexLength = (UINT32)Needed;
  HexStr[0] = '0';
  HexStr[1] = 'x';
  for (UINT32 Index = 0; Index < BinLength; Index++) {
    HexStr[2 + 2 * Index] = kDigits[BinBuffer[Index] >> 4];
    HexStr[3 + 2 * Index] = kDigits[BinBuffer[Index] & 0xF];
  }
  HexStr[2 + 2 * BinLength] = '\0';
  return EFI_SUCCESS;
}

EFI_STATUS IScsiHexToBin(OUT UINT8 *BinBuffer, IN OUT UINT32 *BinLength, IN CONST CHAR8 *HexStr) {
  if (HexStr[0] == '0' && (HexStr[1] == 'x' || HexStr[1] == 'X')) {
    HexStr += 2;
  }
  UINTN Digits = 0;
  while (HexDigitValue(HexStr[Digits]) >= 0) {
    Digits++;
  }
  // Rounds up for an odd last digit: "0xABC" has 3 digits and gives the 2 bytes AB 0C.
  UINTN Bytes = (Digits + 1) / 2;
  if (Bytes > *BinLength) {
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < Bytes; Index++) {
    UINTN High = 2 * Index;
    if (High + 1 < Digits) {
      BinBuffer[Index] = (UINT8)((HexDigitValue(HexStr[High]) << 4) | HexDigitValue(HexStr[High + 1]));
    } else {
      BinBuffer[Index] = (UINT8)HexDigitValue(HexStr[High]);
    }
  }
  *BinLength = (UINT32)Bytes;
  return EFI_SUCCESS;
}

EFI_STATUS IScsiGenRandom(OUT UINT8 *Rand, IN UINTN RandLength) {
  // Challenges must not be guessable, so only the platform's entropy source
  // will do; a time-seeded generator would repeat across boots.
  EFI_RNG_PROTOCOL *Rng = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiRngProtocolGuid, NULL, (VOID **)&Rng);
  if (EFI_ERROR(Status) || Rng == NULL) {
    return EFI_UNSUPPORTED;
  }
  return Rng->GetRNG(Rng, NULL, RandLength, Rand);
}

UINT8 IScsiGetSubnetMaskPrefixLength(IN CONST EFI_IPv4_ADDRESS *SubnetMask) {
  UINT32 Mask = ((UINT32)SubnetMask->Addr[0] << 24) | ((UINT32)SubnetMask->Addr[1] << 16) |
                ((UINT32)SubnetMask->Addr[2] << 8) | SubnetMask->Addr[3];
  UINT32 Rest = ~Mask;
  if ((Rest & (Rest + 1)) != 0) {
    return 0;
  }
  UINT8 Bits = 0;
  for (; Rest != 0; Rest >>= 1) {
    Bits++;
  }
  return (UINT8)(32 - Bits);
}

VOID IScsiAsciiStrToUnicodeStr(IN CONST CHAR8 *Source, OUT CHAR16 *Destination) {
  ASSERT_NOT_NULL(Destination);
  ASSERT_NOT_NULL(Source);
  // The cast to UINT8 keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes 0x00E9, not
  // 0xFFE9.
  while ((*Destination++ = (UINT8)*Source++) != u'\0') {
  }
}

VOID IScsiUnicodeStrToAsciiStr(IN CONST CHAR16 *Source, OUT CHAR8 *Destination) {
  ASSERT_NOT_NULL(Destination);
  ASSERT_NOT_NULL(Source);
  do {
    ASSERT(*Source < 0x100);
    *Destination++ = (CHAR8)*Source;
  } while (*Source++ != u'\0');
}

UINT64 EFIAPI AsciiStrHexToUint64(IN CONST CHAR8 *String) {
  ASSERT(AsciiStrSize(String) != 0);
  while (*String == ' ' || *String == '\t') {
    String++;
  }
  BOOLEAN SawZero = FALSE;
  // Leading zeros are skipped before the "x" test, so "0x1F" and "001F" both give 31.
  while (*String == '0') {
    SawZero = TRUE;
    String++;
  }
  if (*String == 'x' || *String == 'X') {
    if (!SawZero) {
      // Reported as a missing "0" before the "x"; the character before the
      // text is not read, since there may be none.
      ASSERT_REPORTING(SawZero, "*(String - 1) == '0'");
      return 0;
    }
    String++;
  }
  UINT64 Result = 0;
  for (INTN Digit = HexDigitValue(*String); Digit >= 0; Digit = HexDigitValue(*++String)) {
    // Holds while the shift by four loses no set bit, so the value may have up to 16 significant
    // digits.
    ASSERT_REPORTING(Result <= ((((UINT64)~0) - (UINT64)Digit) >> 4),
                     "Result <= RShiftU64 (((UINT64) ~0) - InternalHexCharToUintn (*String) , 4)");
    Result = (Result << 4) | (UINT64)Digit;
  }
  return Result;
}

EFI_STATUS IScsiAsciiStrToBoundedDecimal(IN CONST CHAR8 *Str, IN UINT64 Max, OUT UINT64 *Value) {
  if (*Str == '\0') {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Result = 0;
  for (; *Str != '\0'; Str++) {
    if (!IsDecimalDigit(*Str)) {
      return EFI_INVALID_PARAMETER;
    }
    Result = Result * 10 + (UINT64)(*Str - '0');
    // Testing after each digit keeps Result at or below Max before the next multiplication; with
    // Max 255, "256" fails at its last digit. *Value is written only on success.
    if (Result > Max) {
      return EFI_INVALID_PARAMETER;
    }
  }
  *Value = Result;
  return EFI_SUCCESS;
}

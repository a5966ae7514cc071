// The page's address texts: dotted-decimal addresses and space-separated
// lists of them, both ways.
#include "Ip4Config2Form.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ResourceOwners.h>

// Turns dotted-decimal text into EFI_IPv4_ADDRESS values and back, singly or as space-separated
// lists. Ip4Config2StringToAddressList cuts its text into tokens and passes them to
// Ip4Config2StringToAddress, which fills Address byte by byte and can leave it half written on an
// error. Ip4Config2AddressListToString goes the other way, through Ip4Config2AddressToString, into
// a buffer the caller provides. A parsed list is one pool block whose ownership passes to the
// caller. Ip4Config2GetMaskPrefixLength stands apart and turns a subnet mask into its prefix
// length.
EFI_STATUS Ip4Config2StringToAddress(const CHAR16 *Text, EFI_IPv4_ADDRESS *Address) {
  UINTN Part = 0;
  UINT32 Value = 0;
  for (;; Text++) {
    const CHAR16 Char = *Text;
    if (Char >= u'0' && Char <= u'9') {
      Value = Value * 10 + (Char - u'0');
      // Tested after each digit, so Value stays at 2559 or below and cannot wrap, however long the
      // run of digits.
      if (Value > 255) {
        return EFI_INVALID_PARAMETER;
      }
      continue;
    }
    if (Char != u'.' && Char != u'\0') {
      return EFI_INVALID_PARAMETER;
    }
    Address->Addr[Part++] = static_cast<UINT8>(Value);
    Value = 0;
    if (Char == u'\0') {
      break;
    }
    if (Part == 4) {
      // One dot may close the fourth part; nothing may follow it.
      if (Text[1] != u'\0') {
        return EFI_INVALID_PARAMETER;
      }
      break;
    }
  }
  return Part == 4 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS Ip4Config2StringToAddressList(const CHAR16 *Text, EFI_IPv4_ADDRESS **List, UINTN *Count) {
  *List = nullptr;
  *Count = 0;
  if (Text == nullptr) {
    return EFI_SUCCESS;
  }
  // A token starts at a non-space that opens the text or follows a space. This count sizes the
  // array, so it must agree with the way the second pass splits the text.
  UINTN Tokens = 0;
  for (const CHAR16 *Char = Text; *Char != u'\0'; Char++) {
    if (*Char != u' ' && (Char == Text || Char[-1] == u' ')) {
      Tokens++;
    }
  }
  if (Tokens == 0) {
    return EFI_SUCCESS;
  }
  Zel::PoolPtr<EFI_IPv4_ADDRESS> Addresses(
      static_cast<EFI_IPv4_ADDRESS *>(AllocateZeroPool(Tokens * sizeof(EFI_IPv4_ADDRESS))));
  if (!Addresses) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Index = 0;
  for (const CHAR16 *Char = Text; *Char != u'\0';) {
    if (*Char == u' ') {
      Char++;
      continue;
    }
    UINTN Length = 0;
    while (Char[Length] != u'\0' && Char[Length] != u' ') {
      Length++;
    }
    // No address text is longer than 15 characters.
    CHAR16 Token[IP4_CONFIG2_ADDRESS_CHARS + 1] = {};
    if (Length > IP4_CONFIG2_ADDRESS_CHARS) {
      return EFI_INVALID_PARAMETER;
    }
    CopyMem(Token, Char, Length * sizeof(CHAR16));
    if (EFI_ERROR(Ip4Config2StringToAddress(Token, &Addresses.Get()[Index]))) {
      return EFI_INVALID_PARAMETER;
    }
    Index++;
    Char += Length;
  }
  *List = Addresses.Take();
  *Count = Tokens;
  return EFI_SUCCESS;
}

// Text must have room for IP4_CONFIG2_ADDRESS_CHARS + 1 characters; UnicodeSPrint takes that size
// in bytes.
VOID Ip4Config2AddressToString(const EFI_IPv4_ADDRESS &Address, CHAR16 *Text) {
  UnicodeSPrint(Text, (IP4_CONFIG2_ADDRESS_CHARS + 1) * sizeof(CHAR16), u"%d.%d.%d.%d", Address.Addr[0],
                Address.Addr[1], Address.Addr[2], Address.Addr[3]);
}

VOID Ip4Config2AddressListToString(const EFI_IPv4_ADDRESS *List, UINTN Count, CHAR16 *Text, UINTN TextChars) {
  ASSERT(TextChars > 0);
  UINTN Used = 0;
  Text[0] = u'\0';
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16 One[IP4_CONFIG2_ADDRESS_CHARS + 1];
    Ip4Config2AddressToString(List[Index], One);
    const UINTN Length = StrLen(One);
    // Only whole servers: one that does not fit with its separator ends the text.
    const UINTN Separator = Used == 0 ? 0 : 1;
    if (Used + Separator + Length > TextChars - 1) {
      break;
    }
    if (Separator != 0) {
      Text[Used++] = u' ';
    }
    CopyMem(Text + Used, One, Length * sizeof(CHAR16));
    Used += Length;
    Text[Used] = u'\0';
  }
}

UINTN Ip4Config2GetMaskPrefixLength(const EFI_IPv4_ADDRESS &Mask) {
  const IP4_ADDR Host = Ip4FromEfi(Mask);
  const IP4_ADDR Inverse = ~Host;
  if (Host == 0 || (Inverse & (Inverse + 1)) != 0) {
    return 0;
  }
  UINTN Length = 0;
  for (IP4_ADDR Bits = Host; Bits != 0; Bits <<= 1) {
    Length++;
  }
  return Length;
}

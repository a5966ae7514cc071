// Text conversions and small routines of the iSCSI driver: iSCSI names, LUN
// text, dotted IPv4 text, the driver's MAC text, hexadecimal CHAP values,
// random bytes, subnet prefixes, trimming, widening and narrowing.
#pragma once

#include <Uefi.h>

#define ISCSI_LUN_STR_MAX_LEN 21  // four groups of four digits, three "-" and the NUL
#define ISCSI_MAX_MAC_STRING_LEN (32 * 3 + 5 + 1)

// Lower-cases the Len bytes of Name in place and checks that they form an
// iSCSI qualified name ("iqn." and then a-z, 0-9, "-", ".", ":").
EFI_STATUS IScsiNormalizeName(IN OUT CHAR8 *Name, IN UINTN Len);

// "4752-3A4F-6B7E-2F99" and shorter forms to the 8-byte LUN.
EFI_STATUS IScsiAsciiStrToLun(IN CONST CHAR8 *Str, OUT UINT8 *Lun);

// The 8-byte LUN as text; Str holds ISCSI_LUN_STR_MAX_LEN characters.
VOID IScsiLunToUnicodeStr(IN CONST UINT8 *Lun, OUT CHAR16 *Str);

// Removes every leading and trailing CharC.
VOID IScsiStrTrim(IN OUT CHAR16 *Str, IN CHAR16 CharC);

// Dotted-decimal IPv4 text; EFI_INVALID_PARAMETER when malformed.
EFI_STATUS IScsiAsciiStrToIp(IN CONST CHAR8 *Str, OUT EFI_IPv4_ADDRESS *Ip);

// "00-1A-2B-3C-4D-5E", with "\0064" for VLAN 100; Str holds
// ISCSI_MAX_MAC_STRING_LEN characters.
VOID IScsiMacAddrToStr(IN CONST EFI_MAC_ADDRESS *Mac, IN UINT32 Len, IN UINT16 VlanId, OUT CHAR16 *Str);

// "0x" and two upper-case digits per byte; *HexLength is the room in and
// the size needed (NUL included) out.
EFI_STATUS IScsiBinToHex(IN CONST UINT8 *BinBuffer, IN UINT32 BinLength, OUT CHAR8 *HexStr, IN OUT UINT32 *HexLength);

// Hexadecimal text with an optional "0x" to bytes, high nibble first (an odd
// last digit fills a byte of its own). *BinLength is the room in bytes in
// and the length out; text that needs more room is EFI_BUFFER_TOO_SMALL and
// writes nothing.
EFI_STATUS IScsiHexToBin(OUT UINT8 *BinBuffer, IN OUT UINT32 *BinLength, IN CONST CHAR8 *HexStr);

// Len bytes from the platform's RNG protocol; EFI_UNSUPPORTED when the
// platform has none.
EFI_STATUS IScsiGenRandom(OUT UINT8 *Rand, IN UINTN RandLength);

// Leading one bits of a contiguous mask, 0 for a non-contiguous one.
UINT8 IScsiGetSubnetMaskPrefixLength(IN CONST EFI_IPv4_ADDRESS *SubnetMask);

VOID IScsiAsciiStrToUnicodeStr(IN CONST CHAR8 *Source, OUT CHAR16 *Destination);
VOID IScsiUnicodeStrToAsciiStr(IN CONST CHAR16 *Source, OUT CHAR8 *Destination);

// The 8-bit twin of the base library's hexadecimal reader.
UINT64 EFIAPI AsciiStrHexToUint64(IN CONST CHAR8 *String);

// A decimal number that is all digits and at most Max; EFI_INVALID_PARAMETER
// for an empty text, any other character, or a larger value.
EFI_STATUS IScsiAsciiStrToBoundedDecimal(IN CONST CHAR8 *Str, IN UINT64 Max, OUT UINT64 *Value);

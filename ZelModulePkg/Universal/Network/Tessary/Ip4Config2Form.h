// The IPv4 configuration page of an interface (Ip4Config2Form.cpp) and its
// address texts (Ip4Config2Text.cpp).
#pragma once

#include "Ip4Impl.h"

#include <Ip4Config2PageForms.h>

inline constexpr EFI_GUID gIp4Config2FormSetGuid = {
    0x9b942747, 0x154e, 0x4d29, {0xa4, 0x36, 0xbf, 0x71, 0x00, 0xc8, 0xb5, 0x3b}};
inline constexpr CHAR16 IP4_CONFIG2_VARSTORE_NAME[] = u"IP4_CONFIG2_IFR_NVDATA";
inline constexpr UINTN IP4_CONFIG2_ADDRESS_CHARS = 15;
inline constexpr UINTN IP4_CONFIG2_DNS_CHARS = 255;

inline constexpr EFI_QUESTION_ID KEY_LOCAL_IP = 0x102;
inline constexpr EFI_QUESTION_ID KEY_SUBNET_MASK = 0x103;
inline constexpr EFI_QUESTION_ID KEY_GATE_WAY = 0x104;
inline constexpr EFI_QUESTION_ID KEY_DNS = 0x105;
inline constexpr EFI_QUESTION_ID KEY_SAVE_CHANGES = 0x106;

// Dotted decimal: four parts of digits below 256 (an empty part is 0), and
// one closing dot allowed.
EFI_STATUS Ip4Config2StringToAddress(const CHAR16 *Text, EFI_IPv4_ADDRESS *Address);
// Addresses separated by spaces; none gives NULL and 0.
EFI_STATUS Ip4Config2StringToAddressList(const CHAR16 *Text, EFI_IPv4_ADDRESS **List, UINTN *Count);
// Text holds at least 16 characters.
VOID Ip4Config2AddressToString(const EFI_IPv4_ADDRESS &Address, CHAR16 *Text);
// Writes the servers that fit whole into TextChars characters with the
// terminator, separated by single spaces.
VOID Ip4Config2AddressListToString(const EFI_IPv4_ADDRESS *List, UINTN Count, CHAR16 *Text, UINTN TextChars);
// The prefix length of a contiguous mask, else 0.
UINTN Ip4Config2GetMaskPrefixLength(const EFI_IPv4_ADDRESS &Mask);

EFI_STATUS Ip4Config2ConfigToFormData(IP4_CONFIG2_INSTANCE *Instance, IP4_CONFIG2_IFR_NVDATA *Form);
EFI_STATUS Ip4Config2FormDataToConfig(const IP4_CONFIG2_IFR_NVDATA *Form, IP4_CONFIG2_INSTANCE *Instance);

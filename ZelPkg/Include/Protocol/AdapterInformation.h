// Adapter information protocol (UEFI, section 11.12): typed blocks of
// information a network or storage adapter reports about itself.
#pragma once

#include <Uefi.h>

// Declares the interface for reading and changing typed blocks of adapter information. A GUID
// selects the block, and the buffer behind the VOID pointer then has the layout of the matching
// EFI_ADAPTER_INFO_ structure. GetSupportedTypes lists the GUIDs an adapter knows, so a caller
// asks it first and passes one of the answers to GetInformation or SetInformation.
inline EFI_GUID gEfiAdapterInformationProtocolGuid = {
    0xe5dd1403, 0xd622, 0xc24e, {0x84, 0x88, 0xc7, 0x1b, 0x17, 0xf5, 0xe8, 0x02}};

// The information types the UEFI specification defines.
inline EFI_GUID gEfiAdapterInfoMediaStateGuid = {
    0xd7c74207, 0xa831, 0x4a26, {0xb1, 0xf5, 0xd1, 0x93, 0x06, 0x5c, 0xe8, 0xb6}};
inline EFI_GUID gEfiAdapterInfoNetworkBootGuid = {
    0x1fbd2960, 0x4130, 0x41e5, {0x94, 0xac, 0xd2, 0xcf, 0x03, 0x7f, 0xb3, 0x7c}};
inline EFI_GUID gEfiAdapterInfoSanMacAddressGuid = {
    0x114da5ef, 0x2cf1, 0x4e12, {0x9b, 0xbb, 0xc4, 0x70, 0xb5, 0x52, 0x05, 0xd9}};
inline EFI_GUID gEfiAdapterInfoUndiIpv6SupportGuid = {
    0x4bd56be3, 0x4975, 0x4d8a, {0xa0, 0xad, 0xc4, 0x91, 0x20, 0x4b, 0x5d, 0x4d}};

struct EFI_ADAPTER_INFO_MEDIA_STATE {
  EFI_STATUS MediaState;
};
// EFI_STATUS is as wide as UINTN, so this size holds only in a 64-bit build; a 32-bit one stops
// here.
static_assert(sizeof(EFI_ADAPTER_INFO_MEDIA_STATE) == 8, "EFI_ADAPTER_INFO_MEDIA_STATE layout");

// Eight one-byte flags whose order is the layout: the first five tell what the adapter can do, the
// last three concern the individual boot methods.
struct EFI_ADAPTER_INFO_NETWORK_BOOT {
  BOOLEAN iScsiIpv4BootCapablity;
  BOOLEAN iScsiIpv6BootCapablity;
  BOOLEAN FCoeBootCapablity;
  BOOLEAN OffloadCapability;
  BOOLEAN iScsiMpioCapability;
  BOOLEAN iScsiIpv4Boot;
  BOOLEAN iScsiIpv6Boot;
  BOOLEAN FCoeBoot;
};
static_assert(sizeof(EFI_ADAPTER_INFO_NETWORK_BOOT) == 8, "EFI_ADAPTER_INFO_NETWORK_BOOT layout");

struct EFI_ADAPTER_INFO_SAN_MAC_ADDRESS {
  EFI_MAC_ADDRESS SanMacAddress;
};
// EFI_MAC_ADDRESS has a fixed 32 bytes whatever the address type; a 6-byte Ethernet address leaves
// the other 26 unused.
static_assert(sizeof(EFI_ADAPTER_INFO_SAN_MAC_ADDRESS) == 32, "EFI_ADAPTER_INFO_SAN_MAC_ADDRESS layout");

struct EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT {
  BOOLEAN Ipv6Support;
};
static_assert(sizeof(EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT) == 1, "EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT layout");

struct EFI_ADAPTER_INFORMATION_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_ADAPTER_INFO_GET_INFO)(IN EFI_ADAPTER_INFORMATION_PROTOCOL *This,
                                                      IN EFI_GUID *InformationType, OUT VOID **InformationBlock,
                                                      OUT UINTN *InformationBlockSize);
typedef EFI_STATUS(EFIAPI *EFI_ADAPTER_INFO_SET_INFO)(IN EFI_ADAPTER_INFORMATION_PROTOCOL *This,
                                                      IN EFI_GUID *InformationType, IN VOID *InformationBlock,
                                                      IN UINTN InformationBlockSize);
// InfoTypesBufferCount counts GUIDs, not bytes: a count of 2 goes with a 32-byte buffer.
typedef EFI_STATUS(EFIAPI *EFI_ADAPTER_INFO_GET_SUPPORTED_TYPES)(IN EFI_ADAPTER_INFORMATION_PROTOCOL *This,
                                                                 OUT EFI_GUID **InfoTypesBuffer,
                                                                 OUT UINTN *InfoTypesBufferCount);

struct EFI_ADAPTER_INFORMATION_PROTOCOL {
  EFI_ADAPTER_INFO_GET_INFO GetInformation;
  EFI_ADAPTER_INFO_SET_INFO SetInformation;
  EFI_ADAPTER_INFO_GET_SUPPORTED_TYPES GetSupportedTypes;
};
// Callers reach the functions by slot, so the three pointers must keep their number and order.
static_assert(sizeof(EFI_ADAPTER_INFORMATION_PROTOCOL) == 3 * sizeof(VOID *),
              "EFI_ADAPTER_INFORMATION_PROTOCOL layout");

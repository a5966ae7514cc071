// ARP protocol and its service binding (UEFI specification, section 29.1):
// address resolution and the cache shared by every child on one interface.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiArpServiceBindingProtocolGuid = {
    0xf44c00ee, 0x1f2c, 0x4a00, {0xaa, 0x09, 0x1c, 0x9f, 0x3e, 0x08, 0x00, 0xa3}};
inline EFI_GUID gEfiArpProtocolGuid = {0xf4b427bb, 0xba21, 0x4f16, {0xbc, 0x4e, 0x43, 0xe4, 0x16, 0xab, 0x61, 0x9c}};

struct EFI_ARP_PROTOCOL;

// A cache entry as Find returns it; its software and hardware addresses
// follow it in memory.
struct EFI_ARP_FIND_DATA {
  UINT32 Size;
  BOOLEAN DenyFlag;
  BOOLEAN StaticFlag;
  UINT16 HwAddressType;
  UINT16 SwAddressType;
  UINT8 HwAddressLength;
  UINT8 SwAddressLength;
};
static_assert(sizeof(EFI_ARP_FIND_DATA) == 12, "EFI_ARP_FIND_DATA layout");

struct EFI_ARP_CONFIG_DATA {
  UINT16 SwAddressType;
  UINT8 SwAddressLength;
  VOID *StationAddress;
  UINT32 EntryTimeOut;  // 100 ns units; 0 takes the driver's default
  UINT32 RetryCount;
  UINT32 RetryTimeOut;  // 100 ns units; 0 takes the driver's default
};

typedef EFI_STATUS(EFIAPI *EFI_ARP_CONFIGURE)(IN EFI_ARP_PROTOCOL *This, IN EFI_ARP_CONFIG_DATA *ConfigData OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_ARP_ADD)(IN EFI_ARP_PROTOCOL *This, IN BOOLEAN DenyFlag,
                                        IN VOID *TargetSwAddress OPTIONAL, IN VOID *TargetHwAddress OPTIONAL,
                                        IN UINT32 TimeoutValue, IN BOOLEAN Overwrite);
typedef EFI_STATUS(EFIAPI *EFI_ARP_FIND)(IN EFI_ARP_PROTOCOL *This, IN BOOLEAN BySwAddress,
                                         IN VOID *AddressBuffer OPTIONAL, OUT UINT32 *EntryLength OPTIONAL,
                                         OUT UINT32 *EntryCount OPTIONAL, OUT EFI_ARP_FIND_DATA **Entries OPTIONAL,
                                         IN BOOLEAN Refresh);
typedef EFI_STATUS(EFIAPI *EFI_ARP_DELETE)(IN EFI_ARP_PROTOCOL *This, IN BOOLEAN BySwAddress,
                                           IN VOID *AddressBuffer OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_ARP_FLUSH)(IN EFI_ARP_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_ARP_REQUEST)(IN EFI_ARP_PROTOCOL *This, IN VOID *TargetSwAddress OPTIONAL,
                                            IN EFI_EVENT ResolvedEvent OPTIONAL, OUT VOID *TargetHwAddress);
typedef EFI_STATUS(EFIAPI *EFI_ARP_CANCEL)(IN EFI_ARP_PROTOCOL *This, IN VOID *TargetSwAddress OPTIONAL,
                                           IN EFI_EVENT ResolvedEvent OPTIONAL);

struct EFI_ARP_PROTOCOL {
  EFI_ARP_CONFIGURE Configure;
  EFI_ARP_ADD Add;
  EFI_ARP_FIND Find;
  EFI_ARP_DELETE Delete;
  EFI_ARP_FLUSH Flush;
  EFI_ARP_REQUEST Request;
  EFI_ARP_CANCEL Cancel;
};

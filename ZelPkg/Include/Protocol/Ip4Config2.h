// IPv4 configuration protocol, second form (UEFI specification, section
// 28.5): the per-card policy, station address, gateways and DNS servers,
// each readable, settable and watchable through one typed data interface.
#pragma once

#include <Uefi.h>
#include <Protocol/Ip4.h>

inline EFI_GUID gEfiIp4Config2ProtocolGuid = {
    0x5b446ed1, 0xe30b, 0x4faa, {0x87, 0x1a, 0x36, 0x54, 0xec, 0xa3, 0x60, 0x80}};

struct EFI_IP4_CONFIG2_PROTOCOL;

enum EFI_IP4_CONFIG2_DATA_TYPE {
  Ip4Config2DataTypeInterfaceInfo,
  Ip4Config2DataTypePolicy,
  Ip4Config2DataTypeManualAddress,
  Ip4Config2DataTypeGateway,
  Ip4Config2DataTypeDnsServer,
  Ip4Config2DataTypeMaximum
};

inline constexpr UINTN EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE = 32;

struct EFI_IP4_CONFIG2_INTERFACE_INFO {
  CHAR16 Name[EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE];
  UINT8 IfType;
  UINT32 HwAddressSize;
  EFI_MAC_ADDRESS HwAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 RouteTableSize;
  EFI_IP4_ROUTE_TABLE *RouteTable;
};

enum EFI_IP4_CONFIG2_POLICY { Ip4Config2PolicyStatic, Ip4Config2PolicyDhcp, Ip4Config2PolicyMax };

struct EFI_IP4_CONFIG2_MANUAL_ADDRESS {
  EFI_IPv4_ADDRESS Address;
  EFI_IPv4_ADDRESS SubnetMask;
};

typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_SET_DATA)(IN EFI_IP4_CONFIG2_PROTOCOL *This,
                                                     IN EFI_IP4_CONFIG2_DATA_TYPE DataType, IN UINTN DataSize,
                                                     IN VOID *Data);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_GET_DATA)(IN EFI_IP4_CONFIG2_PROTOCOL *This,
                                                     IN EFI_IP4_CONFIG2_DATA_TYPE DataType, IN OUT UINTN *DataSize,
                                                     IN VOID *Data OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_REGISTER_NOTIFY)(IN EFI_IP4_CONFIG2_PROTOCOL *This,
                                                            IN EFI_IP4_CONFIG2_DATA_TYPE DataType, IN EFI_EVENT Event);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_UNREGISTER_NOTIFY)(IN EFI_IP4_CONFIG2_PROTOCOL *This,
                                                              IN EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                              IN EFI_EVENT Event);

struct EFI_IP4_CONFIG2_PROTOCOL {
  EFI_IP4_CONFIG2_SET_DATA SetData;
  EFI_IP4_CONFIG2_GET_DATA GetData;
  EFI_IP4_CONFIG2_REGISTER_NOTIFY RegisterDataNotify;
  EFI_IP4_CONFIG2_UNREGISTER_NOTIFY UnregisterDataNotify;
};

// Simple network protocol (UEFI specification, section 24.1).
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiSimpleNetworkProtocolGuid = {
    0xa19832b9, 0xac25, 0x11d3, {0x9a, 0x2d, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

struct EFI_SIMPLE_NETWORK_PROTOCOL;

#define EFI_SIMPLE_NETWORK_PROTOCOL_REVISION 0x00010000

#define MAX_MCAST_FILTER_CNT 16

// Values of the mode's State.
enum EFI_SIMPLE_NETWORK_STATE : UINT32 {
  EfiSimpleNetworkStopped,
  EfiSimpleNetworkStarted,
  EfiSimpleNetworkInitialized,
  EfiSimpleNetworkMaxState
};

#define EFI_SIMPLE_NETWORK_RECEIVE_UNICAST 0x01
#define EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST 0x02
#define EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST 0x04
#define EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS 0x08
#define EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST 0x10

#define EFI_SIMPLE_NETWORK_RECEIVE_INTERRUPT 0x01
#define EFI_SIMPLE_NETWORK_TRANSMIT_INTERRUPT 0x02
#define EFI_SIMPLE_NETWORK_COMMAND_INTERRUPT 0x04
#define EFI_SIMPLE_NETWORK_SOFTWARE_INTERRUPT 0x08

struct EFI_SIMPLE_NETWORK_MODE {
  UINT32 State;
  UINT32 HwAddressSize;
  UINT32 MediaHeaderSize;
  UINT32 MaxPacketSize;
  UINT32 NvRamSize;
  UINT32 NvRamAccessSize;
  UINT32 ReceiveFilterMask;
  UINT32 ReceiveFilterSetting;
  UINT32 MaxMCastFilterCount;
  UINT32 MCastFilterCount;
  EFI_MAC_ADDRESS MCastFilter[MAX_MCAST_FILTER_CNT];
  EFI_MAC_ADDRESS CurrentAddress;
  EFI_MAC_ADDRESS BroadcastAddress;
  EFI_MAC_ADDRESS PermanentAddress;
  UINT8 IfType;
  BOOLEAN MacAddressChangeable;
  BOOLEAN MultipleTxSupported;
  BOOLEAN MediaPresentSupported;
  BOOLEAN MediaPresent;
};
static_assert(OFFSET_OF(EFI_SIMPLE_NETWORK_MODE, ReceiveFilterMask) == 24, "EFI_SIMPLE_NETWORK_MODE layout");
static_assert(OFFSET_OF(EFI_SIMPLE_NETWORK_MODE, MCastFilterCount) == 36, "EFI_SIMPLE_NETWORK_MODE layout");
static_assert(OFFSET_OF(EFI_SIMPLE_NETWORK_MODE, MCastFilter) == 40, "EFI_SIMPLE_NETWORK_MODE layout");
static_assert(OFFSET_OF(EFI_SIMPLE_NETWORK_MODE, CurrentAddress) == 552, "EFI_SIMPLE_NETWORK_MODE layout");
static_assert(OFFSET_OF(EFI_SIMPLE_NETWORK_MODE, BroadcastAddress) == 584, "EFI_SIMPLE_NETWORK_MODE layout");
static_assert(OFFSET_OF(EFI_SIMPLE_NETWORK_MODE, PermanentAddress) == 616, "EFI_SIMPLE_NETWORK_MODE layout");
static_assert(OFFSET_OF(EFI_SIMPLE_NETWORK_MODE, IfType) == 648, "EFI_SIMPLE_NETWORK_MODE layout");
static_assert(OFFSET_OF(EFI_SIMPLE_NETWORK_MODE, MediaPresent) == 652, "EFI_SIMPLE_NETWORK_MODE layout");
static_assert(sizeof(EFI_SIMPLE_NETWORK_MODE) == 656, "EFI_SIMPLE_NETWORK_MODE layout");

struct EFI_NETWORK_STATISTICS {
  UINT64 RxTotalFrames;
  UINT64 RxGoodFrames;
  UINT64 RxUndersizeFrames;
  UINT64 RxOversizeFrames;
  UINT64 RxDroppedFrames;
  UINT64 RxUnicastFrames;
  UINT64 RxBroadcastFrames;
  UINT64 RxMulticastFrames;
  UINT64 RxCrcErrorFrames;
  UINT64 RxTotalBytes;
  UINT64 TxTotalFrames;
  UINT64 TxGoodFrames;
  UINT64 TxUndersizeFrames;
  UINT64 TxOversizeFrames;
  UINT64 TxDroppedFrames;
  UINT64 TxUnicastFrames;
  UINT64 TxBroadcastFrames;
  UINT64 TxMulticastFrames;
  UINT64 TxCrcErrorFrames;
  UINT64 TxTotalBytes;
  UINT64 Collisions;
  UINT64 UnsupportedProtocol;
  UINT64 RxDuplicatedFrames;
  UINT64 RxDecryptErrorFrames;
  UINT64 TxErrorFrames;
  UINT64 TxRetryFrames;
};
static_assert(OFFSET_OF(EFI_NETWORK_STATISTICS, TxTotalFrames) == 80, "EFI_NETWORK_STATISTICS layout");
static_assert(sizeof(EFI_NETWORK_STATISTICS) == 208, "EFI_NETWORK_STATISTICS layout");

typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_NETWORK_START)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_NETWORK_STOP)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_NETWORK_INITIALIZE)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This,
                                                          IN UINTN ExtraRxBufferSize OPTIONAL,
                                                          IN UINTN ExtraTxBufferSize OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_NETWORK_RESET)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This,
                                                     IN BOOLEAN ExtendedVerification);
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_NETWORK_SHUTDOWN)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_NETWORK_RECEIVE_FILTERS)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This, IN UINT32 Enable,
                                                               IN UINT32 Disable, IN BOOLEAN ResetMCastFilter,
                                                               IN UINTN MCastFilterCnt OPTIONAL,
                                                               IN EFI_MAC_ADDRESS *MCastFilter OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_NETWORK_STATION_ADDRESS)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This, IN BOOLEAN Reset,
                                                               IN EFI_MAC_ADDRESS *New OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_NETWORK_STATISTICS)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This, IN BOOLEAN Reset,
                                                          IN OUT UINTN *StatisticsSize OPTIONAL,
                                                          OUT EFI_NETWORK_STATISTICS *StatisticsTable OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_NETWORK_MCAST_IP_TO_MAC)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This, IN BOOLEAN IPv6,
                                                               IN EFI_IP_ADDRESS *IP, OUT EFI_MAC_ADDRESS *MAC);
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_NETWORK_NVDATA)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This, IN BOOLEAN ReadWrite,
                                                      IN UINTN Offset, IN UINTN BufferSize, IN OUT VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_NETWORK_GET_STATUS)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This,
                                                          OUT UINT32 *InterruptStatus OPTIONAL,
                                                          OUT VOID **TxBuf OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_NETWORK_TRANSMIT)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This, IN UINTN HeaderSize,
                                                        IN UINTN BufferSize, IN VOID *Buffer,
                                                        IN EFI_MAC_ADDRESS *SrcAddr OPTIONAL,
                                                        IN EFI_MAC_ADDRESS *DestAddr OPTIONAL,
                                                        IN UINT16 *Protocol OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_NETWORK_RECEIVE)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This,
                                                       OUT UINTN *HeaderSize OPTIONAL, IN OUT UINTN *BufferSize,
                                                       OUT VOID *Buffer, OUT EFI_MAC_ADDRESS *SrcAddr OPTIONAL,
                                                       OUT EFI_MAC_ADDRESS *DestAddr OPTIONAL,
                                                       OUT UINT16 *Protocol OPTIONAL);

struct EFI_SIMPLE_NETWORK_PROTOCOL {
  UINT64 Revision;
  EFI_SIMPLE_NETWORK_START Start;
  EFI_SIMPLE_NETWORK_STOP Stop;
  EFI_SIMPLE_NETWORK_INITIALIZE Initialize;
  EFI_SIMPLE_NETWORK_RESET Reset;
  EFI_SIMPLE_NETWORK_SHUTDOWN Shutdown;
  EFI_SIMPLE_NETWORK_RECEIVE_FILTERS ReceiveFilters;
  EFI_SIMPLE_NETWORK_STATION_ADDRESS StationAddress;
  EFI_SIMPLE_NETWORK_STATISTICS Statistics;
  EFI_SIMPLE_NETWORK_MCAST_IP_TO_MAC MCastIpToMac;
  EFI_SIMPLE_NETWORK_NVDATA NvData;
  EFI_SIMPLE_NETWORK_GET_STATUS GetStatus;
  EFI_SIMPLE_NETWORK_TRANSMIT Transmit;
  EFI_SIMPLE_NETWORK_RECEIVE Receive;
  EFI_EVENT WaitForPacket;
  EFI_SIMPLE_NETWORK_MODE *Mode;
};
static_assert(OFFSET_OF(EFI_SIMPLE_NETWORK_PROTOCOL, Start) == 8, "EFI_SIMPLE_NETWORK_PROTOCOL layout");
static_assert(OFFSET_OF(EFI_SIMPLE_NETWORK_PROTOCOL, GetStatus) == 8 + 10 * sizeof(VOID *),
              "EFI_SIMPLE_NETWORK_PROTOCOL layout");
static_assert(OFFSET_OF(EFI_SIMPLE_NETWORK_PROTOCOL, Mode) == 8 + 14 * sizeof(VOID *),
              "EFI_SIMPLE_NETWORK_PROTOCOL layout");

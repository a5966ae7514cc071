// MTFTP4 protocol and its service binding (UEFI specification, section
// 30.3): TFTP transfers (RFC 1350) with option negotiation (RFC 2347-2349)
// over a UDP4 child.
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiMtftp4ServiceBindingProtocolGuid = {
    0x2fe800be, 0x8f01, 0x4aa6, {0x94, 0x6b, 0xd7, 0x13, 0x88, 0xe1, 0x83, 0x3f}};
inline EFI_GUID gEfiMtftp4ProtocolGuid = {0x78247c57, 0x63db, 0x4708, {0x99, 0xc2, 0xa8, 0xb4, 0xa9, 0xa6, 0x1f, 0x6b}};

struct EFI_MTFTP4_PROTOCOL;
struct EFI_MTFTP4_TOKEN;

inline constexpr UINT16 EFI_MTFTP4_OPCODE_RRQ = 1;
inline constexpr UINT16 EFI_MTFTP4_OPCODE_WRQ = 2;
inline constexpr UINT16 EFI_MTFTP4_OPCODE_DATA = 3;
inline constexpr UINT16 EFI_MTFTP4_OPCODE_ACK = 4;
inline constexpr UINT16 EFI_MTFTP4_OPCODE_ERROR = 5;
inline constexpr UINT16 EFI_MTFTP4_OPCODE_OACK = 6;
inline constexpr UINT16 EFI_MTFTP4_OPCODE_DIR = 7;
inline constexpr UINT16 EFI_MTFTP4_OPCODE_DATA8 = 8;
inline constexpr UINT16 EFI_MTFTP4_OPCODE_ACK8 = 9;

inline constexpr UINT16 EFI_MTFTP4_ERRORCODE_NOT_DEFINED = 0;
inline constexpr UINT16 EFI_MTFTP4_ERRORCODE_FILE_NOT_FOUND = 1;
inline constexpr UINT16 EFI_MTFTP4_ERRORCODE_ACCESS_VIOLATION = 2;
inline constexpr UINT16 EFI_MTFTP4_ERRORCODE_DISK_FULL = 3;
inline constexpr UINT16 EFI_MTFTP4_ERRORCODE_ILLEGAL_OPERATION = 4;
inline constexpr UINT16 EFI_MTFTP4_ERRORCODE_UNKNOWN_TRANSFER_ID = 5;
inline constexpr UINT16 EFI_MTFTP4_ERRORCODE_FILE_ALREADY_EXISTS = 6;
inline constexpr UINT16 EFI_MTFTP4_ERRORCODE_NO_SUCH_USER = 7;
inline constexpr UINT16 EFI_MTFTP4_ERRORCODE_REQUEST_DENIED = 8;

// The packets as they travel; multi-byte fields in network order.
#pragma pack(push, 1)
struct EFI_MTFTP4_REQ_HEADER {
  UINT16 OpCode;
  UINT8 Filename[1];
};
struct EFI_MTFTP4_OACK_HEADER {
  UINT16 OpCode;
  UINT8 Data[1];
};
struct EFI_MTFTP4_DATA_HEADER {
  UINT16 OpCode;
  UINT16 Block;
  UINT8 Data[1];
};
struct EFI_MTFTP4_ACK_HEADER {
  UINT16 OpCode;
  UINT16 Block[1];
};
struct EFI_MTFTP4_DATA8_HEADER {
  UINT16 OpCode;
  UINT64 Block;
  UINT8 Data[1];
};
struct EFI_MTFTP4_ACK8_HEADER {
  UINT16 OpCode;
  UINT64 Block[1];
};
struct EFI_MTFTP4_ERROR_HEADER {
  UINT16 OpCode;
  UINT16 ErrorCode;
  UINT8 ErrorMessage[1];
};
union EFI_MTFTP4_PACKET {
  UINT16 OpCode;
  EFI_MTFTP4_REQ_HEADER Rrq;
  EFI_MTFTP4_REQ_HEADER Wrq;
  EFI_MTFTP4_OACK_HEADER Oack;
  EFI_MTFTP4_DATA_HEADER Data;
  EFI_MTFTP4_ACK_HEADER Ack;
  EFI_MTFTP4_DATA8_HEADER Data8;
  EFI_MTFTP4_ACK8_HEADER Ack8;
  EFI_MTFTP4_ERROR_HEADER Error;
};
#pragma pack(pop)
static_assert(OFFSET_OF(EFI_MTFTP4_DATA_HEADER, Data) == 4, "EFI_MTFTP4_DATA_HEADER layout");
static_assert(OFFSET_OF(EFI_MTFTP4_ERROR_HEADER, ErrorMessage) == 4, "EFI_MTFTP4_ERROR_HEADER layout");
static_assert(OFFSET_OF(EFI_MTFTP4_DATA8_HEADER, Data) == 10, "EFI_MTFTP4_DATA8_HEADER layout");

struct EFI_MTFTP4_CONFIG_DATA {
  BOOLEAN UseDefaultSetting;
  EFI_IPv4_ADDRESS StationIp;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT16 LocalPort;
  EFI_IPv4_ADDRESS GatewayIp;
  EFI_IPv4_ADDRESS ServerIp;
  UINT16 InitialServerPort;
  UINT16 TryCount;
  UINT16 TimeoutValue;  // seconds
};

struct EFI_MTFTP4_MODE_DATA {
  EFI_MTFTP4_CONFIG_DATA ConfigData;
  UINT8 SupportedOptionCount;
  UINT8 **SupportedOptoins;  // the specification's spelling
  UINT8 UnsupportedOptionCount;
  UINT8 **UnsupportedOptoins;
};

struct EFI_MTFTP4_OVERRIDE_DATA {
  EFI_IPv4_ADDRESS GatewayIp;
  EFI_IPv4_ADDRESS ServerIp;
  UINT16 ServerPort;
  UINT16 TryCount;
  UINT16 TimeoutValue;
};

struct EFI_MTFTP4_OPTION {
  UINT8 *OptionStr;
  UINT8 *ValueStr;
};

typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_CHECK_PACKET)(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_TOKEN *Token,
                                                    IN UINT16 PacketLen, IN EFI_MTFTP4_PACKET *Packet);
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_TIMEOUT_CALLBACK)(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_PACKET_NEEDED)(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_TOKEN *Token,
                                                     IN OUT UINT16 *Length, OUT VOID **Buffer);

struct EFI_MTFTP4_TOKEN {
  EFI_STATUS Status;
  EFI_EVENT Event;
  EFI_MTFTP4_OVERRIDE_DATA *OverrideData;
  UINT8 *Filename;
  UINT8 *ModeStr;
  UINT32 OptionCount;
  EFI_MTFTP4_OPTION *OptionList;
  UINT64 BufferSize;
  VOID *Buffer;
  VOID *Context;
  EFI_MTFTP4_CHECK_PACKET CheckPacket;
  EFI_MTFTP4_TIMEOUT_CALLBACK TimeoutCallback;
  EFI_MTFTP4_PACKET_NEEDED PacketNeeded;
};

typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_GET_MODE_DATA)(IN EFI_MTFTP4_PROTOCOL *This, OUT EFI_MTFTP4_MODE_DATA *ModeData);
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_CONFIGURE)(IN EFI_MTFTP4_PROTOCOL *This,
                                                 IN EFI_MTFTP4_CONFIG_DATA *MtftpConfigData OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_GET_INFO)(IN EFI_MTFTP4_PROTOCOL *This,
                                                IN EFI_MTFTP4_OVERRIDE_DATA *OverrideData OPTIONAL, IN UINT8 *Filename,
                                                IN UINT8 *ModeStr OPTIONAL, IN UINT8 OptionCount,
                                                IN EFI_MTFTP4_OPTION *OptionList OPTIONAL, OUT UINT32 *PacketLength,
                                                OUT EFI_MTFTP4_PACKET **Packet OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_PARSE_OPTIONS)(IN EFI_MTFTP4_PROTOCOL *This, IN UINT32 PacketLen,
                                                     IN EFI_MTFTP4_PACKET *Packet, OUT UINT32 *OptionCount,
                                                     OUT EFI_MTFTP4_OPTION **OptionList OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_READ_FILE)(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_WRITE_FILE)(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_READ_DIRECTORY)(IN EFI_MTFTP4_PROTOCOL *This, IN EFI_MTFTP4_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_MTFTP4_POLL)(IN EFI_MTFTP4_PROTOCOL *This);

struct EFI_MTFTP4_PROTOCOL {
  EFI_MTFTP4_GET_MODE_DATA GetModeData;
  EFI_MTFTP4_CONFIGURE Configure;
  EFI_MTFTP4_GET_INFO GetInfo;
  EFI_MTFTP4_PARSE_OPTIONS ParseOptions;
  EFI_MTFTP4_READ_FILE ReadFile;
  EFI_MTFTP4_WRITE_FILE WriteFile;
  EFI_MTFTP4_READ_DIRECTORY ReadDirectory;
  EFI_MTFTP4_POLL Poll;
};

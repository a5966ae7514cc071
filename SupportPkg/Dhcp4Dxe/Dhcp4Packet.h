// DHCP messages (RFC 2131) and their options (RFC 2132): the bounded walk
// every reader goes through, and Build and Parse as the protocol offers
// them. None of it needs a driver instance, so the fuzz target runs it alone.
#pragma once

#include <Uefi.h>
#include <Protocol/Dhcp4.h>

inline constexpr UINT8 DHCP4_TAG_PAD = 0;
inline constexpr UINT8 DHCP4_TAG_NETMASK = 1;
inline constexpr UINT8 DHCP4_TAG_ROUTER = 3;
inline constexpr UINT8 DHCP4_TAG_REQUEST_IP = 50;
inline constexpr UINT8 DHCP4_TAG_LEASE = 51;
inline constexpr UINT8 DHCP4_TAG_OVERLOAD = 52;
inline constexpr UINT8 DHCP4_TAG_MSG_TYPE = 53;
inline constexpr UINT8 DHCP4_TAG_SERVER_ID = 54;
inline constexpr UINT8 DHCP4_TAG_PARA_LIST = 55;
inline constexpr UINT8 DHCP4_TAG_T1 = 58;
inline constexpr UINT8 DHCP4_TAG_T2 = 59;
inline constexpr UINT8 DHCP4_TAG_CLIENT_ID = 61;
inline constexpr UINT8 DHCP4_TAG_END = 255;

inline constexpr UINT8 DHCP4_MSG_DISCOVER = 1;
inline constexpr UINT8 DHCP4_MSG_OFFER = 2;
inline constexpr UINT8 DHCP4_MSG_REQUEST = 3;
inline constexpr UINT8 DHCP4_MSG_DECLINE = 4;
inline constexpr UINT8 DHCP4_MSG_ACK = 5;
inline constexpr UINT8 DHCP4_MSG_NAK = 6;
inline constexpr UINT8 DHCP4_MSG_RELEASE = 7;

inline constexpr UINT8 DHCP4_OP_REQUEST = 1;
inline constexpr UINT8 DHCP4_OP_REPLY = 2;
// The header and the magic cookie.
inline constexpr UINT32 DHCP4_FIXED_LENGTH = sizeof(EFI_DHCP4_HEADER) + 4;
// Size and Length before the message in an EFI_DHCP4_PACKET.
inline constexpr UINT32 DHCP4_PACKET_PREFIX = 8;
inline constexpr UINT8 DHCP4_MAGIC[4] = {99, 130, 83, 99};

// Called for each option in order; FALSE ends the walk early.
typedef BOOLEAN (*DHCP4_OPTION_VISITOR)(CONST EFI_DHCP4_PACKET_OPTION *Option, VOID *Context);

// EFI_SUCCESS when Size and Length hold the fixed part and the magic
// cookie is there; EFI_INVALID_PARAMETER otherwise.
EFI_STATUS Dhcp4CheckPacket(CONST EFI_DHCP4_PACKET *Packet);
// Visits every option but pads and the end: the options field, then the
// file and server-name fields where the overload option gives them to
// options. EFI_INVALID_PARAMETER for a bad packet or an option that runs
// past its field.
EFI_STATUS Dhcp4WalkOptions(CONST EFI_DHCP4_PACKET *Packet, DHCP4_OPTION_VISITOR Visit, VOID *Context);
// The first option with Tag of a checked packet; NULL when there is none.
CONST EFI_DHCP4_PACKET_OPTION *Dhcp4FindOption(CONST EFI_DHCP4_PACKET *Packet, UINT8 Tag);
// The message type, 0 when the option is missing or malformed.
UINT8 Dhcp4MessageType(CONST EFI_DHCP4_PACKET *Packet);

// The protocol's Parse and Build on a packet.
EFI_STATUS Dhcp4ParsePacket(IN EFI_DHCP4_PACKET *Packet, IN OUT UINT32 *OptionCount,
                            OUT EFI_DHCP4_PACKET_OPTION *PacketOptionList[] OPTIONAL);
EFI_STATUS Dhcp4BuildPacket(IN EFI_DHCP4_PACKET *SeedPacket, IN UINT32 DeleteCount, IN UINT8 *DeleteList OPTIONAL,
                            IN UINT32 AppendCount, IN EFI_DHCP4_PACKET_OPTION *AppendList[] OPTIONAL,
                            OUT EFI_DHCP4_PACKET **NewPacket);

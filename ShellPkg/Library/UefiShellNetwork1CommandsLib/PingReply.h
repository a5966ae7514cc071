// The ICMP echo messages of ping: building a request and reading a reply.
#pragma once

#include <Uefi.h>
#include <Protocol/Ip4.h>

inline constexpr UINT32 PING_HEADER_SIZE = 12;  // type, code, checksum, identifier, sequence, time stamp
inline constexpr UINT32 PING_MIN_SIZE = 16;
inline constexpr UINT32 PING_MAX_SIZE = 32768;

struct PING_ECHO_ID {
  UINT16 SequenceNum;
  UINT32 TimeStamp;
};

// Fills a zeroed Message of Size bytes with an IPv4 echo request.
VOID PingFillEchoRequest(UINT8 *Message, UINT32 Size, UINT16 SequenceNum, UINT32 TimeStamp);

// The ones' complement of the ones'-complement sum of Length bytes.
UINT16 PingChecksum(CONST UINT8 *Buffer, UINT32 Length);

// Reads a received datagram as an echo reply to a request of Size bytes
// sent to Destination (network order): its sender must be Destination
// unless that is a multicast address, it must be type 0 code 0 of exactly
// Size bytes, and its first fragment must hold the whole header. FALSE for
// anything else.
BOOLEAN PingReadEchoReply(CONST EFI_IP4_RECEIVE_DATA *RxData, CONST EFI_IPv4_ADDRESS &Destination, UINT32 Size,
                          PING_ECHO_ID *Id);

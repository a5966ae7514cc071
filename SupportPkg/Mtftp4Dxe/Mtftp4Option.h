// TFTP options (RFC 2347): the option strings of an OACK or a request, and
// the three the driver negotiates: blksize (RFC 2348), timeout and tsize
// (RFC 2349). No instance needed, so the fuzz target runs it alone.
#pragma once

#include <Uefi.h>
#include <Protocol/Mtftp4.h>

inline constexpr UINT32 MTFTP4_DEFAULT_BLKSIZE = 512;
inline constexpr UINT32 MTFTP4_MIN_BLKSIZE = 8;
inline constexpr UINT32 MTFTP4_MAX_BLKSIZE = 65464;
inline constexpr UINT32 MTFTP4_MIN_TIMEOUT = 1;
inline constexpr UINT32 MTFTP4_MAX_TIMEOUT = 255;

inline constexpr UINT32 MTFTP4_BLKSIZE_EXIST = 0x01;
inline constexpr UINT32 MTFTP4_TIMEOUT_EXIST = 0x02;
inline constexpr UINT32 MTFTP4_TSIZE_EXIST = 0x04;

struct MTFTP4_OPTION {
  UINT32 Exist;  // MTFTP4_*_EXIST bits
  UINT32 BlkSize;
  UINT32 Timeout;
  UINT64 Tsize;
};

// Splits Length bytes of NUL-terminated name and value strings into
// pairs: the count, and up to Room pairs in List (pointing into Bytes).
// EFI_PROTOCOL_ERROR for a string without its terminator, a name without
// a value or an empty name.
EFI_STATUS Mtftp4SplitOptions(CONST UINT8 *Bytes, UINT32 Length, UINT32 *Count, EFI_MTFTP4_OPTION *List, UINT32 Room);
// ParseOptions on an OACK of PacketLen bytes: a pool array of the pairs.
EFI_STATUS Mtftp4ParseOptionsPacket(UINT32 PacketLen, CONST EFI_MTFTP4_PACKET *Packet, UINT32 *OptionCount,
                                    EFI_MTFTP4_OPTION **OptionList);
// A whole string of decimal digits within 64 bits.
BOOLEAN Mtftp4ParseDecimal(CONST UINT8 *Text, UINT64 *Value);
// Reads the known options of a list. An unknown name is EFI_UNSUPPORTED in
// a request (Request TRUE) and skipped in an answer; a value out of its
// range is EFI_INVALID_PARAMETER in a request, EFI_PROTOCOL_ERROR in an answer.
EFI_STATUS Mtftp4ReadOptions(CONST EFI_MTFTP4_OPTION *List, UINT32 Count, BOOLEAN Request, MTFTP4_OPTION *Out);
// Case-insensitive equality of two NUL-terminated ASCII strings.
BOOLEAN Mtftp4NameIs(CONST UINT8 *Name, CONST CHAR8 *Known);

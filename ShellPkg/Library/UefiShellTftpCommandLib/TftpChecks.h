// What the tftp command reads from the server: the announced size and the
// data packets it counts and draws as a progress bar.
#pragma once

#include <Uefi.h>

inline constexpr UINT32 TFTP_BAR_WIDTH = 40;
// "[", the bar, "]", " %7d Kb" and the terminating NUL, with room to spare.
inline constexpr UINT32 TFTP_PROGRESS_SIZE = 55;

struct TFTP_DOWNLOAD_CONTEXT {
  UINT64 FileSize;
  UINT64 DownloadedBytes;
  UINT64 LastReportedBytes;
};

// A tsize value of at most Length bytes, up to its terminating zero: plain
// decimal digits only, at least one, within 64 bits (a TFTP_TSIZE_READER).
BOOLEAN EFIAPI TftpParseTsize(IN CONST CHAR8 *Text, IN UINTN Length, OUT UINT64 *Size);

// Counts one received packet of PacketLen bytes into Context. Returns TRUE
// when the bar moved on; Progress (TFTP_PROGRESS_SIZE characters) then holds
// the bar and its counter to draw. Packets other than DATA, and any shorter
// than their header, change nothing.
BOOLEAN TftpCountPacket(TFTP_DOWNLOAD_CONTEXT *Context, CONST UINT8 *Packet, UINT32 PacketLen, BOOLEAN *First,
                        CHAR16 *Progress);

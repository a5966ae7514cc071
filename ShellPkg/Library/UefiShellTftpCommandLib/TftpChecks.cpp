/*
 * Parses a server's size answer and turns received data packets into a text progress bar, leaving
 * the printing to the caller. The running counts live in the caller's context: the downloaded
 * bytes grow with each data packet, while the last reported bytes move only when a bar is built.
 * Both are converted to bar steps, so a new bar appears only after a gain of at least one step.
 */
#include "TftpChecks.h"

#include <Library/BaseLib.h>
#include <Library/PrintLib.h>

namespace {

constexpr UINT32 kDataHeaderSize = 4;  // opcode and block number
constexpr UINT16 kOpcodeData = 3;

// Steps of the bar for Bytes of the file, never past its end.
UINT64 StepsFor(UINT64 Bytes, UINT64 FileSize) {
  if (FileSize == 0) {
    return 0;
  }
  // For example, 500 of 1000 bytes give 500 x 40 / 1000 = 20 steps.
  const UINT64 Clamped = Bytes > FileSize ? FileSize : Bytes;
  // Bytes x 40 cannot overflow once Bytes is below 2^58; a larger size
  // divides first.
  return Clamped < (1ULL << 58) ? Clamped * TFTP_BAR_WIDTH / FileSize : Clamped / (FileSize / TFTP_BAR_WIDTH);
}

}  // namespace

BOOLEAN EFIAPI TftpParseTsize(IN CONST CHAR8 *Text, IN UINTN Length, OUT UINT64 *Size) {
  if (Text == nullptr || Length == 0 || *Text == 0) {
    return FALSE;
  }
  UINT64 Value = 0;
  for (UINTN At = 0; At < Length && Text[At] != 0; At++) {
    if (Text[At] < '0' || Text[At] > '9') {
      return FALSE;
    }
    const UINT64 Digit = static_cast<UINT64>(Text[At] - '0');
    // Tests before multiplying, so Value * 10 + Digit cannot wrap: 18446744073709551615 passes,
    // and a final 6 is refused.
    if (Value > (MAX_UINT64 - Digit) / 10) {
      return FALSE;
    }
    Value = Value * 10 + Digit;
  }
  *Size = Value;
  return TRUE;
}

BOOLEAN TftpCountPacket(TFTP_DOWNLOAD_CONTEXT *Context, CONST UINT8 *Packet, UINT32 PacketLen, BOOLEAN *First,
                        CHAR16 *Progress) {
  *First = FALSE;
  // The opcode is in network order, high byte first.
  if (Packet == nullptr || PacketLen < kDataHeaderSize || (Packet[0] << 8 | Packet[1]) != kOpcodeData) {
    return FALSE;
  }
  *First = Context->DownloadedBytes == 0;
  Context->DownloadedBytes += PacketLen - kDataHeaderSize;
  const UINT64 Last = StepsFor(Context->LastReportedBytes, Context->FileSize);
  const UINT64 Now = StepsFor(Context->DownloadedBytes, Context->FileSize);
  if (Now <= Last) {
    return FALSE;
  }
  Progress[0] = u'[';
  for (UINT32 Index = 1; Index <= TFTP_BAR_WIDTH; Index++) {
    // With Now at 3 the bar starts "==>" and 37 spaces follow.
    Progress[Index] = Index < Now ? u'=' : Index == Now ? u'>' : u' ';
  }
  Progress[TFTP_BAR_WIDTH + 1] = u']';
  UnicodeSPrint(Progress + TFTP_BAR_WIDTH + 2, (TFTP_PROGRESS_SIZE - TFTP_BAR_WIDTH - 2) * sizeof(CHAR16), u" %7ld Kb",
                Context->DownloadedBytes / 1024);
  Context->LastReportedBytes = Context->DownloadedBytes;
  return TRUE;
}

// The progress display of a TFTP download: a 40-step slider when the server
// announced the size, else a running count refreshed every 50 KiB.
#include <Library/BdsLib.h>

#include <Library/BaseLib.h>
#include <Library/PrintLib.h>

namespace {

// Turns each TFTP data packet into the text that updates the progress line. The context carries
// the running byte count and the count at the last redraw; both must start at zero for a transfer.
// Other packets, and data that crosses no step, give an empty string.
constexpr UINT16 kTftpOpcodeData = 3;
constexpr UINTN kTftpDataHeaderSize = 4;
constexpr UINT64 kSteps = 40;
constexpr UINT64 kUnsizedRefresh = 50 * 1024;
// Width of the line to be overwritten: a 42-character frame plus 11 for " %7ld Kb".
constexpr UINTN kSliderBackspaces = 53;
constexpr UINTN kCountBackspaces = 10;
constexpr CHAR16 kFrame[] = u"[                                        ]";
static_assert(sizeof(kFrame) / sizeof(CHAR16) - 1 == kSteps + 2);

UINTN Backspaces(CHAR16 *Text, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    Text[Index] = u'\b';
  }
  return Count;
}

}  // namespace

VOID EFIAPI BdsTftpProgressText(IN OUT BDS_TFTP_CONTEXT *Context, IN CONST UINT8 *Packet, IN UINTN PacketLength,
                                OUT CHAR16 Text[BDS_TFTP_PROGRESS_TEXT_LENGTH]) {
  Text[0] = 0;
  // The length test comes first so that the two opcode bytes, high byte first, exist.
  if (PacketLength < kTftpDataHeaderSize || (((UINT16)Packet[0] << 8) | Packet[1]) != kTftpOpcodeData) {
    return;
  }
  UINTN Length = 0;
  if (Context->DownloadedNbOfBytes == 0) {
    Length = Context->FileSize != 0
                 ? UnicodeSPrint(Text, BDS_TFTP_PROGRESS_TEXT_LENGTH * sizeof(CHAR16), u"%s       0 Kb", kFrame)
                 : UnicodeSPrint(Text, BDS_TFTP_PROGRESS_TEXT_LENGTH * sizeof(CHAR16), u"    0 Kb");
  }
  Context->DownloadedNbOfBytes += PacketLength - kTftpDataHeaderSize;
  UINT64 Kb = Context->DownloadedNbOfBytes / 1024;
  CHAR16 *Line = Text + Length;
  UINTN Room = BDS_TFTP_PROGRESS_TEXT_LENGTH - Length;
  if (Context->FileSize != 0) {
    UINT64 LastStep = MultU64x64(Context->LastReportedNbOfBytes, kSteps) / Context->FileSize;
    UINT64 Step = MultU64x64(Context->DownloadedNbOfBytes, kSteps) / Context->FileSize;
    // A file may outgrow its announced size; without the cap the arrow would land beyond the
    // frame.
    if (Step > kSteps) {
      Step = kSteps;
    }
    // Room for 53 backspaces, 53 characters and the terminator.
    if (Step > LastStep && Room > kSliderBackspaces + 55) {
      UINTN At = Backspaces(Line, kSliderBackspaces);
      StrCpyS(Line + At, Room - At, kFrame);
      // Index 0 is the bracket, so step 3 draws "==>".
      for (UINT64 Index = 1; Index < Step; Index++) {
        Line[At + Index] = u'=';
      }
      Line[At + Step] = u'>';
      UnicodeSPrint(Line + At + kSteps + 2, (Room - At - kSteps - 2) * sizeof(CHAR16), u" %7ld Kb", Kb);
      Context->LastReportedNbOfBytes = Context->DownloadedNbOfBytes;
    }
  } else if (Context->DownloadedNbOfBytes / kUnsizedRefresh > Context->LastReportedNbOfBytes / kUnsizedRefresh &&
             Room > kCountBackspaces + 12) {
    UINTN At = Backspaces(Line, kCountBackspaces);
    UnicodeSPrint(Line + At, (Room - At) * sizeof(CHAR16), u"%7ld Kb", Kb);
    Context->LastReportedNbOfBytes = Context->DownloadedNbOfBytes;
  }
}

// The PL011 UART: line set-up and polled transmit.
#include <Library/IoLib.h>
#include <Library/PL011UartLib.h>

#include "PL011UartRegisters.h"

namespace {

constexpr UINT64 kDefaultBaudRate = 115200;

// Revisions above 2 have 32-entry FIFOs, earlier ones 16.
UINT32 HardwareFifoDepth(UINTN UartBase) {
  UINT32 Revision = (MmioRead32(UartBase + UARTPID2) >> PL011_PID2_REVISION_SHIFT) & PL011_PID2_REVISION_MASK;
  return Revision > 2 ? 32 : 16;
}

}  // namespace

RETURN_STATUS EFIAPI UartInitializePort(IN UINTN UartBase, IN UINT32 UartClkInHz, IN OUT UINT64 *BaudRate,
                                        IN OUT UINT32 *ReceiveFifoDepth, IN OUT EFI_PARITY_TYPE *Parity,
                                        IN OUT UINT8 *DataBits, IN OUT EFI_STOP_BITS_TYPE *StopBits) {
  // Every setting is checked before the first register write, so a refused
  // one leaves the UART exactly as it was.
  UINT32 LineControl;
  UINT32 FifoDepth = HardwareFifoDepth(UartBase);
  if (*ReceiveFifoDepth == 0 || *ReceiveFifoDepth >= FifoDepth) {
    LineControl = PL011_UARTLCR_H_FEN;
    *ReceiveFifoDepth = FifoDepth;
  } else {
    LineControl = 0;
    *ReceiveFifoDepth = 1;
  }

  // With stick parity the even-parity bit selects the level: set sends a
  // 0 (space), clear sends a 1 (mark).
  switch (*Parity) {
    case DefaultParity:
      *Parity = NoParity;
      break;
    case NoParity:
      break;
    case EvenParity:
      LineControl |= PL011_UARTLCR_H_PEN | PL011_UARTLCR_H_EPS;
      break;
    case OddParity:
      LineControl |= PL011_UARTLCR_H_PEN;
      break;
    case MarkParity:
      LineControl |= PL011_UARTLCR_H_PEN | PL011_UARTLCR_H_SPS;
      break;
    case SpaceParity:
      LineControl |= PL011_UARTLCR_H_PEN | PL011_UARTLCR_H_EPS | PL011_UARTLCR_H_SPS;
      break;
    default:
      return RETURN_INVALID_PARAMETER;
  }

  switch (*DataBits) {
    case 0:
      *DataBits = 8;
      LineControl |= PL011_UARTLCR_H_WLEN_8;
      break;
    case 8:
      LineControl |= PL011_UARTLCR_H_WLEN_8;
      break;
    case 7:
      LineControl |= PL011_UARTLCR_H_WLEN_7;
      break;
    case 6:
      LineControl |= PL011_UARTLCR_H_WLEN_6;
      break;
    case 5:
      LineControl |= PL011_UARTLCR_H_WLEN_5;
      break;
    default:
      return RETURN_INVALID_PARAMETER;
  }

  switch (*StopBits) {
    case DefaultStopBits:
      *StopBits = OneStopBit;
      break;
    case OneStopBit:
      break;
    case TwoStopBits:
      LineControl |= PL011_UARTLCR_H_STP2;
      break;
    default:
      // One and a half stop bits is not a PL011 setting.
      return RETURN_INVALID_PARAMETER;
  }

  if (*BaudRate == 0) {
    *BaudRate = kDefaultBaudRate;
  }
  if (UartClkInHz == 0) {
    return RETURN_INVALID_PARAMETER;
  }

  // Baud divisor in 1/64ths: clock / (16 x baud) x 64.
  UINT32 Divisor = (UINT32)((UINT32)(UartClkInHz * 4) / *BaudRate);
  UINT32 Integer = Divisor >> 6;
  UINT32 Fractional = Divisor & 0x3F;

  // A UART left running with these settings (by an earlier image) is not
  // reset, so its output goes on without a break in the line.
  if ((MmioRead32(UartBase + UARTCR) & PL011_UARTCR_UARTEN) != 0 && MmioRead32(UartBase + UARTLCR_H) == LineControl &&
      MmioRead32(UartBase + UARTIBRD) == Integer && MmioRead32(UartBase + UARTFBRD) == Fractional) {
    return RETURN_SUCCESS;
  }

  // Let what is still queued go out with the old settings.
  while ((MmioRead32(UartBase + UARTFR) & PL011_UARTFR_TXFE) == 0) {
  }
  MmioWrite32(UartBase + UARTCR, 0);
  MmioWrite32(UartBase + UARTIBRD, Integer);
  MmioWrite32(UartBase + UARTFBRD, Fractional);
  MmioWrite32(UartBase + UARTLCR_H, LineControl);
  MmioWrite32(UartBase + UARTECR, 0);
  MmioWrite32(UartBase + UARTCR, PL011_UARTCR_UARTEN | PL011_UARTCR_TXE | PL011_UARTCR_RXE);
  return RETURN_SUCCESS;
}

UINTN EFIAPI UartWrite(IN UINTN UartBase, IN UINT8 *Buffer, IN UINTN NumberOfBytes) {
  for (UINTN Index = 0; Index < NumberOfBytes; Index++) {
    while ((MmioRead32(UartBase + UARTFR) & PL011_UARTFR_TXFF) != 0) {
    }
    MmioWrite8(UartBase + UARTDR, Buffer[Index]);
  }
  return NumberOfBytes;
}

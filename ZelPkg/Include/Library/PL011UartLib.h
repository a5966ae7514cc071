// The PL011 UART routines under the serial-port library.
#pragma once

#include <Base.h>
#include <Protocol/SerialIo.h>

// Programs the UART at UartBase for the given line settings. Zero values
// ask for the defaults, and every in/out value receives what was used. A
// refused setting returns RETURN_INVALID_PARAMETER and leaves the UART
// untouched; a UART that already runs with these settings is left alone.
RETURN_STATUS EFIAPI UartInitializePort(IN UINTN UartBase, IN UINT32 UartClkInHz, IN OUT UINT64 *BaudRate,
                                        IN OUT UINT32 *ReceiveFifoDepth, IN OUT EFI_PARITY_TYPE *Parity,
                                        IN OUT UINT8 *DataBits, IN OUT EFI_STOP_BITS_TYPE *StopBits);

// Sends the bytes in order, each once the transmit FIFO has room; returns
// NumberOfBytes.
UINTN EFIAPI UartWrite(IN UINTN UartBase, IN UINT8 *Buffer, IN UINTN NumberOfBytes);

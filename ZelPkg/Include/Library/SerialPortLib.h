// The serial port that carries every image's debug output.
#pragma once

#include <Base.h>

// Sets the port up with the image's serial build settings.
RETURN_STATUS EFIAPI SerialPortInitialize(VOID);

// Sends NumberOfBytes bytes, waiting for room as needed; returns
// NumberOfBytes.
UINTN EFIAPI SerialPortWrite(IN UINT8 *Buffer, IN UINTN NumberOfBytes);

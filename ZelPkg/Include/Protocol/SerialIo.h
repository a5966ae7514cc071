// Serial I/O protocol (UEFI specification, Serial I/O Protocol) and its
// line settings; the UART library takes its parity and stop-bit codes in
// this form too.
#pragma once

#include <Uefi.h>

// Presents a serial port as a byte stream with adjustable line settings. SetAttributes and
// SetControl change the port, Mode points to the settings in force, and Read and Write move bytes
// under the timeout set there.
inline EFI_GUID gEfiSerialIoProtocolGuid = {
    0xbb25cf6f, 0xf1d4, 0x11d2, {0x9a, 0x0c, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0xfd}};

#define EFI_SERIAL_IO_PROTOCOL_REVISION 0x00010000
#define EFI_SERIAL_IO_PROTOCOL_REVISION1p1 0x00010001

// The values follow from the order, 0 for DefaultParity up to 5 for SpaceParity, and are stored as
// plain numbers in EFI_SERIAL_IO_MODE.Parity, so new entries must not shift them.
enum EFI_PARITY_TYPE : UINT32 { DefaultParity, NoParity, EvenParity, OddParity, MarkParity, SpaceParity };
static_assert(sizeof(EFI_PARITY_TYPE) == 4, "EFI_PARITY_TYPE is an enumeration of 32 bits");

// The value is a code and not a count: one stop bit is 1, one and a half is 2, and two is 3.
enum EFI_STOP_BITS_TYPE : UINT32 { DefaultStopBits, OneStopBit, OneFiveStopBits, TwoStopBits };
static_assert(sizeof(EFI_STOP_BITS_TYPE) == 4, "EFI_STOP_BITS_TYPE is an enumeration of 32 bits");

// Control bits of SetControl and GetControl.
#define EFI_SERIAL_CLEAR_TO_SEND 0x00000010
#define EFI_SERIAL_DATA_SET_READY 0x00000020
#define EFI_SERIAL_RING_INDICATE 0x00000040
#define EFI_SERIAL_CARRIER_DETECT 0x00000080
#define EFI_SERIAL_INPUT_BUFFER_EMPTY 0x00000100
#define EFI_SERIAL_OUTPUT_BUFFER_EMPTY 0x00000200
// Unlike the input signals and buffer states above, this bit and those below can be set through
// SetControl.
#define EFI_SERIAL_REQUEST_TO_SEND 0x00000002
#define EFI_SERIAL_DATA_TERMINAL_READY 0x00000001
#define EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE 0x00001000
#define EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE 0x00002000
#define EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE 0x00004000

struct EFI_SERIAL_IO_MODE {
  UINT32 ControlMask;
  UINT32 Timeout;  // microseconds
  UINT64 BaudRate;
  UINT32 ReceiveFifoDepth;
  UINT32 DataBits;
  UINT32 Parity;    // EFI_PARITY_TYPE
  UINT32 StopBits;  // EFI_STOP_BITS_TYPE
};

struct EFI_SERIAL_IO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_SERIAL_RESET)(IN EFI_SERIAL_IO_PROTOCOL *This);
// Zero for a number, or the Default enumerator for parity and stop bits, selects the device's
// default.
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_SET_ATTRIBUTES)(IN EFI_SERIAL_IO_PROTOCOL *This, IN UINT64 BaudRate,
                                                      IN UINT32 ReceiveFifoDepth, IN UINT32 Timeout,
                                                      IN EFI_PARITY_TYPE Parity, IN UINT8 DataBits,
                                                      IN EFI_STOP_BITS_TYPE StopBits);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_SET_CONTROL_BITS)(IN EFI_SERIAL_IO_PROTOCOL *This, IN UINT32 Control);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_GET_CONTROL_BITS)(IN EFI_SERIAL_IO_PROTOCOL *This, OUT UINT32 *Control);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_WRITE)(IN EFI_SERIAL_IO_PROTOCOL *This, IN OUT UINTN *BufferSize,
                                             IN VOID *Buffer);
// BufferSize holds the capacity on entry and the bytes actually read on return, which can be fewer
// when the timeout expires.
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_READ)(IN EFI_SERIAL_IO_PROTOCOL *This, IN OUT UINTN *BufferSize,
                                            OUT VOID *Buffer);

struct EFI_SERIAL_IO_PROTOCOL {
  UINT32 Revision;
  EFI_SERIAL_RESET Reset;
  EFI_SERIAL_SET_ATTRIBUTES SetAttributes;
  EFI_SERIAL_SET_CONTROL_BITS SetControl;
  EFI_SERIAL_GET_CONTROL_BITS GetControl;
  EFI_SERIAL_WRITE Write;
  EFI_SERIAL_READ Read;
  EFI_SERIAL_IO_MODE *Mode;
  // Check Revision against EFI_SERIAL_IO_PROTOCOL_REVISION1p1 before reading this, because a 1.0
  // table ends at Mode.
  CONST EFI_GUID *DeviceTypeGuid;  // revision 1.1
};

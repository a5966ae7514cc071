// The debug serial port: the PL011 at the image's serial build settings.
#include <Library/PL011UartLib.h>
#include <Library/PcdLib.h>
#include <Library/SerialPortLib.h>

RETURN_STATUS EFIAPI SerialPortInitialize(VOID) {
  // The UART call takes these five settings by address, so each needs a local variable. Whatever
  // it leaves in them is dropped on return; the caller gets only the status.
  UINT64 BaudRate = PcdGet64(PcdSerialBaudRate);
  UINT32 ReceiveFifoDepth = PcdGet32(PcdSerialReceiveFifoDepth);
  EFI_PARITY_TYPE Parity = (EFI_PARITY_TYPE)PcdGet8(PcdSerialParity);
  UINT8 DataBits = PcdGet8(PcdSerialDataBits);
  EFI_STOP_BITS_TYPE StopBits = (EFI_STOP_BITS_TYPE)PcdGet8(PcdSerialStopBits);
  return UartInitializePort((UINTN)PcdGet64(PcdSerialRegisterBase), PcdGet32(PcdSerialClockRate), &BaudRate,
                            &ReceiveFifoDepth, &Parity, &DataBits, &StopBits);
}

// Keeps no state between calls: the register base is read from its setting each time, and the port
// is not initialized here.
UINTN EFIAPI SerialPortWrite(IN UINT8 *Buffer, IN UINTN NumberOfBytes) {
  return UartWrite((UINTN)PcdGet64(PcdSerialRegisterBase), Buffer, NumberOfBytes);
}

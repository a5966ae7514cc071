// The first constructor of every image: the UART is ready before any other
// constructor's checks can report.
#include <Library/SerialPortLib.h>

RETURN_STATUS EFIAPI BaseDebugLibSerialPortConstructor(VOID) {
  return SerialPortInitialize();
}

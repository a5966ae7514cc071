// A UART with the serial I/O protocol, on a handle of its own at
// Acpi(PNP0501,Uid)/Uart(...), whose line is a host pseudo-terminal: what
// firmware writes, a host program reads from the terminal's slave side, and
// the line settings firmware chooses are the slave's terminal settings.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/SerialIo.h>

#include <string>
#include <vector>

namespace Host {

class SerialPort {
 public:
  static constexpr UINT64 kDefaultBaudRate = 115200;
  static constexpr UINT32 kFifoDepth = 16;            // a 16550's FIFO
  static constexpr UINT32 kDefaultTimeout = 1000000;  // microseconds
  static constexpr UINT32 kMaxTimeout = 100000000;

  SerialPort(Machine &Owner, UINT32 Uid);
  ~SerialPort();
  SerialPort(const SerialPort &) = delete;
  SerialPort &operator=(const SerialPort &) = delete;

  // Opens the terminal and installs the handle.
  void Start();

  EFI_HANDLE Handle() const { return Handle_; }
  UINT32 Uid() const { return Uid_; }
  // The slave side, for `stty -F` and for a host program on the line.
  const std::string &TerminalPath() const { return TerminalPath_; }
  const EFI_SERIAL_IO_MODE &Mode() const { return Mode_; }

 private:
  struct Interface {
    EFI_SERIAL_IO_PROTOCOL Protocol;
    SerialPort *Self;
  };
  static SerialPort *From(EFI_SERIAL_IO_PROTOCOL *This);

  EFI_STATUS Apply(UINT64 BaudRate, UINT32 FifoDepth, UINT32 Timeout, EFI_PARITY_TYPE Parity, UINT8 DataBits,
                   EFI_STOP_BITS_TYPE StopBits);
  void UpdatePath();

  static EFI_STATUS EFIAPI Reset(EFI_SERIAL_IO_PROTOCOL *This);
  static EFI_STATUS EFIAPI SetAttributes(EFI_SERIAL_IO_PROTOCOL *This, UINT64 BaudRate, UINT32 ReceiveFifoDepth,
                                         UINT32 Timeout, EFI_PARITY_TYPE Parity, UINT8 DataBits,
                                         EFI_STOP_BITS_TYPE StopBits);
  static EFI_STATUS EFIAPI SetControl(EFI_SERIAL_IO_PROTOCOL *This, UINT32 Control);
  static EFI_STATUS EFIAPI GetControl(EFI_SERIAL_IO_PROTOCOL *This, UINT32 *Control);
  static EFI_STATUS EFIAPI Write(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
  static EFI_STATUS EFIAPI Read(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);

  Machine &Machine_;
  UINT32 Uid_;
  int Master_ = -1;
  // Held open so that the line stays up, and its settings are the ones
  // the firmware chose, while no host program has the terminal open.
  int Slave_ = -1;
  std::string TerminalPath_;
  EFI_HANDLE Handle_ = nullptr;
  Interface Interface_{};
  EFI_SERIAL_IO_MODE Mode_{};
  std::vector<UINT8> Path_;
};

}  // namespace Host

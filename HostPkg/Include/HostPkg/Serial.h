// The PL011 UART model behind the HostMmio hooks, writing the serial log.
#pragma once

#include <HostPkg/Machine.h>
#include <HostPkg/Mmio.h>
#include <HostPkg/SerialPort.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Host {

class SerialDevice final : public MmioDevice {
 public:
  static constexpr UINT64 kBase = 0x7FF80000;
  static constexpr UINT64 kSize = 0x1000;

  explicit SerialDevice(Machine &Owner);
  ~SerialDevice() override;
  SerialDevice(const SerialDevice &) = delete;
  SerialDevice &operator=(const SerialDevice &) = delete;

  // Claims the UART's registers, opens the serial log and starts the
  // configured serial I/O ports.
  void Start();

  // The UARTs with the serial I/O protocol, by UID.
  const std::vector<std::unique_ptr<SerialPort>> &Ports() const { return Ports_; }

  // Every byte the UART sent in this run, in order: debug messages and
  // assertion reports.
  const std::string &Log() const { return Log_; }

  bool MmioRead(UINT64 Offset, unsigned Width, UINT64 &Value) override;
  bool MmioWrite(UINT64 Offset, unsigned Width, UINT64 Value) override;

 private:
  void Send(UINT8 Byte);
  void FlushOutput();

  Machine &Machine_;
  std::unique_ptr<MmioRegion> Region_;
  std::FILE *Output_ = nullptr;
  bool OwnsOutput_ = false;
  std::string Log_;
  std::vector<std::unique_ptr<SerialPort>> Ports_;

  // Registers that keep what firmware wrote; reset values of a PL011.
  UINT32 IrdaLowPower_ = 0;
  UINT32 IntegerBaud_ = 0;
  UINT32 FractionalBaud_ = 0;
  UINT32 LineControl_ = 0;
  UINT32 Control_ = 0x0300;
  UINT32 FifoLevel_ = 0x12;
  UINT32 InterruptMask_ = 0;
  UINT32 DmaControl_ = 0;
};

}  // namespace Host

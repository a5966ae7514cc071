// The PL011 UART at 0x7FF80000: what the firmware's serial-port library
// programs and writes its debug output to. Transmission is instant, so the
// transmit FIFO always reads empty; nothing is ever received.
#include <HostPkg/Serial.h>

#include <cerrno>
#include <cstring>

namespace Host {

namespace {

enum Register : UINT64 {
  kData = 0x000,
  kReceiveStatus = 0x004,  // read: receive status; write: error clear
  kFlags = 0x018,
  kIrdaLowPower = 0x020,
  kIntegerBaud = 0x024,
  kFractionalBaud = 0x028,
  kLineControl = 0x02C,
  kControl = 0x030,
  kFifoLevel = 0x034,
  kInterruptMask = 0x038,
  kRawInterrupt = 0x03C,
  kMaskedInterrupt = 0x040,
  kInterruptClear = 0x044,
  kDmaControl = 0x048,
  kPeripheralId0 = 0xFE0,
};

constexpr UINT32 kFlagReceiveFifoEmpty = BIT4;
constexpr UINT32 kFlagTransmitFifoEmpty = BIT7;
constexpr UINT32 kControlEnable = BIT0;
constexpr UINT32 kControlTransmitEnable = BIT8;

// Peripheral and cell identification at 0xFE0-0xFFC. Revision 3 in
// identification 2 (bits 4-7) tells the driver the FIFOs are 32 deep.
constexpr UINT8 kIdentification[8] = {0x11, 0x10, 0x34, 0x00, 0x0D, 0xF0, 0x05, 0xB1};

}  // namespace

SerialDevice::SerialDevice(Machine &Owner) : Machine_(Owner) {}

SerialDevice::~SerialDevice() {
  FlushOutput();
  if (OwnsOutput_) {
    std::fclose(Output_);
  }
}

void SerialDevice::Start() {
  const std::string &Path = Machine_.Config().SerialFile;
  if (Path == "stdio") {
    Output_ = stdout;
  } else if (!Path.empty()) {
    Output_ = std::fopen(Path.c_str(), "wb");
    if (Output_ == nullptr) {
      Machine_.Terminate(1, "serial log " + Path + ": " + std::strerror(errno));
    }
    OwnsOutput_ = true;
  }
  Machine_.AddShutdownHook([this] { FlushOutput(); });
  Region_ = std::make_unique<MmioRegion>(kBase, kSize, *this);
  for (UINT32 Uid = 0; Uid < Machine_.Config().SerialPorts; Uid++) {
    Ports_.push_back(std::make_unique<SerialPort>(Machine_, Uid));
    Ports_.back()->Start();
  }
  for (UINT32 Uid : Machine_.Config().SerialUids) {
    Ports_.push_back(std::make_unique<SerialPort>(Machine_, Uid));
    Ports_.back()->Start();
  }
}

void SerialDevice::FlushOutput() {
  if (Output_ != nullptr) {
    std::fflush(Output_);
  }
}

void SerialDevice::Send(UINT8 Byte) {
  if ((Control_ & (kControlEnable | kControlTransmitEnable)) != (kControlEnable | kControlTransmitEnable)) {
    return;
  }
  Log_.push_back(static_cast<char>(Byte));
  if (Output_ != nullptr) {
    std::fputc(Byte, Output_);
    // Whole lines reach the log even if the run is killed.
    if (Byte == '\n') {
      FlushOutput();
    }
  }
}

// Registers are 32 bits wide at word offsets; byte and half-word accesses
// reach the low bits, 64-bit ones are not decoded by the peripheral bus.
bool SerialDevice::MmioRead(UINT64 Offset, unsigned Width, UINT64 &Value) {
  if (Width == 8 || Offset % 4 != 0) {
    return false;
  }
  UINT32 Register = 0;
  if (Offset >= kPeripheralId0 && Offset < kSize) {
    Register = kIdentification[(Offset - kPeripheralId0) / 4];
  } else {
    switch (Offset) {
      case kData:
      case kReceiveStatus:
      case kRawInterrupt:
      case kMaskedInterrupt:
        Register = 0;
        break;
      case kFlags:
        Register = kFlagReceiveFifoEmpty | kFlagTransmitFifoEmpty;
        break;
      case kIrdaLowPower:
        Register = IrdaLowPower_;
        break;
      case kIntegerBaud:
        Register = IntegerBaud_;
        break;
      case kFractionalBaud:
        Register = FractionalBaud_;
        break;
      case kLineControl:
        Register = LineControl_;
        break;
      case kControl:
        Register = Control_;
        break;
      case kFifoLevel:
        Register = FifoLevel_;
        break;
      case kInterruptMask:
        Register = InterruptMask_;
        break;
      case kDmaControl:
        Register = DmaControl_;
        break;
      default:
        return false;
    }
  }
  Value = Width == 4 ? Register : Register & ((1u << (Width * 8)) - 1);
  return true;
}

bool SerialDevice::MmioWrite(UINT64 Offset, unsigned Width, UINT64 Value) {
  if (Width == 8 || Offset % 4 != 0) {
    return false;
  }
  UINT32 Bits = static_cast<UINT32>(Value);
  switch (Offset) {
    case kData:
      Send(static_cast<UINT8>(Bits));
      return true;
    case kReceiveStatus:
    case kInterruptClear:
      // Nothing is ever received, so there is no error or interrupt to clear.
      return true;
    case kFlags:
    case kRawInterrupt:
    case kMaskedInterrupt:
      return true;  // read-only: writes are ignored
    case kIrdaLowPower:
      IrdaLowPower_ = Bits & 0xFF;
      return true;
    case kIntegerBaud:
      IntegerBaud_ = Bits & 0xFFFF;
      return true;
    case kFractionalBaud:
      FractionalBaud_ = Bits & 0x3F;
      return true;
    case kLineControl:
      LineControl_ = Bits & 0xFF;
      return true;
    case kControl:
      Control_ = Bits & 0xFFFF;
      return true;
    case kFifoLevel:
      FifoLevel_ = Bits & 0x3F;
      return true;
    case kInterruptMask:
      InterruptMask_ = Bits & 0x7FF;
      return true;
    case kDmaControl:
      DmaControl_ = Bits & 0x7;
      return true;
    default:
      // Identification registers are read-only; anything else is not there.
      return Offset >= kPeripheralId0 && Offset < kSize;
  }
}

}  // namespace Host

// The serial I/O protocol of a UART on a host pseudo-terminal. SetAttributes
// takes only what a 16550-class UART can do and leaves the line as it was
// otherwise; the accepted settings become the terminal's.
#include <HostPkg/SerialPort.h>

#include <HostPkg/DevicePathBytes.h>

#include <Protocol/DevicePath.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace Host {

namespace {

// The rates a UART's divisor reaches from its usual clocks, with the
// terminal's codes for them; any other rate is refused.
struct BaudRateCode {
  // Bits per second, matched exactly against the BaudRate a caller asks for.
  UINT64 Rate;
  // The termios constant for the same rate. It need not equal the number itself, so Rate cannot be
  // passed to cfsetispeed or cfsetospeed in its place.
  speed_t Code;
};
constexpr BaudRateCode kBaudRates[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
};

// Gives a pointer into the constant table, which stays valid for the whole run, or null for a rate
// without an exact entry. Nothing is rounded: 9600 is found, 9601 is not.
const BaudRateCode *FindBaudRate(UINT64 Rate) {
  for (const BaudRateCode &Entry : kBaudRates) {
    if (Entry.Rate == Rate) {
      return &Entry;
    }
  }
  return nullptr;
}

// Apply has already refused anything outside 5 to 8, so the default case stands for 8 data bits
// there.
tcflag_t CharacterSize(UINT8 DataBits) {
  switch (DataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

// Parity bits of the terminal; mark and space are the stick parities.
tcflag_t ParityFlags(EFI_PARITY_TYPE Parity) {
  switch (Parity) {
    case EvenParity:
      return PARENB;
    case OddParity:
      return PARENB | PARODD;
    // CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark (1),
    // clear for space (0).
    case MarkParity:
      return PARENB | PARODD | CMSPAR;
    case SpaceParity:
      return PARENB | CMSPAR;
    default:
      return 0;
  }
}

// The bits a caller may set. Status bits such as clear-to-send are worked out by GetControl, and
// one bit outside this mask makes SetControl refuse the whole request.
constexpr UINT32 kSettableControl = EFI_SERIAL_REQUEST_TO_SEND | EFI_SERIAL_DATA_TERMINAL_READY |
                                    EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE | EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE;

}  // namespace

// Only fills in the protocol table; the terminal is opened and the protocols are installed in
// Start. Self leads the static protocol members back to this object, so the object must stay at
// its address while the protocol is in use.
SerialPort::SerialPort(Machine &Owner, UINT32 Uid) : Machine_(Owner), Uid_(Uid) {
  EFI_SERIAL_IO_PROTOCOL &P = Interface_.Protocol;
  P.Revision = EFI_SERIAL_IO_PROTOCOL_REVISION;
  P.Reset = Reset;
  P.SetAttributes = SetAttributes;
  P.SetControl = SetControl;
  P.GetControl = GetControl;
  P.Write = Write;
  P.Read = Read;
  // Callers read the mode through this pointer, so what Apply, SetControl and Reset store in Mode_
  // is visible at once.
  P.Mode = &Mode_;
  Interface_.Self = this;
}

// Takes the protocols off the handle before closing the terminal, so nobody can find a port whose
// descriptors are gone. Boot services must still be usable here if Start succeeded; a null Handle_
// means there is nothing to uninstall.
SerialPort::~SerialPort() {
  if (Handle_ != nullptr) {
    EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
    BootServices->UninstallProtocolInterface(Handle_, &gEfiSerialIoProtocolGuid, &Interface_.Protocol);
    BootServices->UninstallProtocolInterface(Handle_, &gEfiDevicePathProtocolGuid, Path_.data());
  }
  if (Slave_ >= 0) {
    close(Slave_);
  }
  if (Master_ >= 0) {
    close(Master_);
  }
}

// Order matters: open both ends of the terminal, apply the default line settings, build the device
// path, then install the protocols, so the port is complete when the firmware first sees it. A
// failing step throws, and descriptors opened so far stay in the members for the destructor to
// close.
void SerialPort::Start() {
  Master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Master_ < 0 || grantpt(Master_) != 0 || unlockpt(Master_) != 0 || ptsname(Master_) == nullptr) {
    throw std::runtime_error(std::string("serial port: no pseudo-terminal: ") + std::strerror(errno));
  }
  // Copied because ptsname returns a static buffer that a later call may overwrite.
  TerminalPath_ = ptsname(Master_);
  // This end stays open for the port's life. Apply sets the line through it, and it keeps the
  // master from reporting a hang-up whenever a host program closes its own side.
  Slave_ = open(TerminalPath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Slave_ < 0) {
    throw std::runtime_error("serial port: cannot open " + TerminalPath_ + ": " + std::strerror(errno));
  }
  // Zeros and default types select the default settings. Path_ is still empty at this point, so
  // the UpdatePath call inside Apply changes nothing.
  if (Apply(0, 0, 0, DefaultParity, 0, DefaultStopBits) != EFI_SUCCESS) {
    throw std::runtime_error("serial port: cannot set up " + TerminalPath_);
  }
  ACPI_HID_DEVICE_PATH Acpi{};
  Acpi.HID = EISA_PNP_ID(0x0501);
  // Ports share the same HID, so the UID is what tells their paths apart.
  Acpi.UID = Uid_;
  AppendNode(Path_, ACPI_DEVICE_PATH, ACPI_DP, Acpi);
  AppendNode(Path_, MESSAGING_DEVICE_PATH, MSG_UART_DP, UART_DEVICE_PATH{});
  AppendEnd(Path_);
  // Fills the blank Uart node from Mode_, which the first Apply could not do because the node did
  // not exist yet.
  UpdatePath();
  // The handle database keeps the raw pointer to the path bytes, so Path_ must not grow or be
  // reallocated from here on.
  if (Machine_.BootServices()->InstallMultipleProtocolInterfaces(&Handle_, &gEfiDevicePathProtocolGuid, Path_.data(),
                                                                 &gEfiSerialIoProtocolGuid, &Interface_.Protocol,
                                                                 nullptr) != EFI_SUCCESS) {
    // Keeps the destructor from uninstalling protocols that were not installed.
    Handle_ = nullptr;
    throw std::runtime_error("serial port: cannot install its protocols");
  }
}

// The cast from the protocol to Interface works only while Protocol is the first member of
// Interface. Null is passed on as null, which the callers turn into EFI_INVALID_PARAMETER.
SerialPort *SerialPort::From(EFI_SERIAL_IO_PROTOCOL *This) {
  return This == nullptr ? nullptr : reinterpret_cast<Interface *>(This)->Self;
}

// The Uart node tells the line settings in force; it is changed in place,
// so the handle keeps its one path.
void SerialPort::UpdatePath() {
  // True during the first Apply in Start, before the nodes are appended.
  if (Path_.size() < sizeof(ACPI_HID_DEVICE_PATH) + sizeof(UART_DEVICE_PATH)) {
    return;
  }
  // Works on a copy, as the node sits in a plain byte vector with no promised alignment. Reading
  // it first keeps the node header as it was.
  UART_DEVICE_PATH Uart;
  std::memcpy(&Uart, Path_.data() + sizeof(ACPI_HID_DEVICE_PATH), sizeof(Uart));
  Uart.BaudRate = Mode_.BaudRate;
  Uart.DataBits = static_cast<UINT8>(Mode_.DataBits);
  Uart.Parity = static_cast<UINT8>(Mode_.Parity);
  Uart.StopBits = static_cast<UINT8>(Mode_.StopBits);
  std::memcpy(Path_.data() + sizeof(ACPI_HID_DEVICE_PATH), &Uart, sizeof(Uart));
}

// Zero and the default types ask for the defaults: 115200 baud, 16-byte
// FIFO, one second, no parity, 8 data bits, one stop bit. A UART sends 5
// to 8 data bits, 1.5 stop bits only with 5 of them and 2 only with more.
EFI_STATUS SerialPort::Apply(UINT64 BaudRate, UINT32 FifoDepth, UINT32 Timeout, EFI_PARITY_TYPE Parity, UINT8 DataBits,
                             EFI_STOP_BITS_TYPE StopBits) {
  // Defaults are put in before the checks, so Mode_ and the device path report real values, not
  // the zeros that were passed in.
  BaudRate = BaudRate == 0 ? kDefaultBaudRate : BaudRate;
  FifoDepth = FifoDepth == 0 ? kFifoDepth : FifoDepth;
  Timeout = Timeout == 0 ? kDefaultTimeout : Timeout;
  Parity = Parity == DefaultParity ? NoParity : Parity;
  DataBits = DataBits == 0 ? 8 : DataBits;
  StopBits = StopBits == DefaultStopBits ? OneStopBit : StopBits;
  const BaudRateCode *Rate = FindBaudRate(BaudRate);
  // Everything is checked before the terminal is touched. For example, 8 data bits with 1.5 stop
  // bits and 5 data bits with 2 are both refused, while 5 with 1.5 passes.
  if (Rate == nullptr || FifoDepth > kFifoDepth || Timeout > kMaxTimeout || Parity > SpaceParity || DataBits < 5 ||
      DataBits > 8 || StopBits > TwoStopBits || (StopBits == OneFiveStopBits && DataBits != 5) ||
      (StopBits == TwoStopBits && DataBits == 5)) {
    return EFI_INVALID_PARAMETER;
  }
  termios Settings{};
  if (tcgetattr(Slave_, &Settings) != 0) {
    return EFI_DEVICE_ERROR;
  }
  // Raw mode stops the terminal from echoing, editing lines or translating line ends, so bytes
  // pass unchanged. It also sets a character size and parity of its own, so the requested ones
  // must be put in afterwards.
  cfmakeraw(&Settings);
  Settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  // CSTOPB serves both longer stop settings: with 5 data bits it means 1.5, with more it means 2.
  // Seven data bits, even parity and one stop bit give CS7 | PARENB.
  Settings.c_cflag |= CharacterSize(DataBits) | ParityFlags(Parity) | (StopBits == OneStopBit ? 0 : CSTOPB);
  if (cfsetispeed(&Settings, Rate->Code) != 0 || cfsetospeed(&Settings, Rate->Code) != 0 ||
      tcsetattr(Slave_, TCSANOW, &Settings) != 0) {
    return EFI_DEVICE_ERROR;
  }
  // Reached only once the terminal has taken the settings, so after an error Mode_ and the path
  // still show the previous ones.
  Mode_.BaudRate = BaudRate;
  Mode_.ReceiveFifoDepth = FifoDepth;
  Mode_.Timeout = Timeout;
  Mode_.Parity = Parity;
  Mode_.DataBits = DataBits;
  Mode_.StopBits = StopBits;
  UpdatePath();
  return EFI_SUCCESS;
}

// Clears the control bits and drops bytes queued in either direction. Baud rate, framing and
// timeout stay as they are.
EFI_STATUS EFIAPI SerialPort::Reset(EFI_SERIAL_IO_PROTOCOL *This) {
  SerialPort *Port = From(This);
  if (Port == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Port->Mode_.ControlMask = 0;
  return tcflush(Port->Master_, TCIOFLUSH) == 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI SerialPort::SetAttributes(EFI_SERIAL_IO_PROTOCOL *This, UINT64 BaudRate, UINT32 ReceiveFifoDepth,
                                            UINT32 Timeout, EFI_PARITY_TYPE Parity, UINT8 DataBits,
                                            EFI_STOP_BITS_TYPE StopBits) {
  SerialPort *Port = From(This);
  if (Port == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Port->Apply(BaudRate, ReceiveFifoDepth, Timeout, Parity, DataBits, StopBits);
}

EFI_STATUS EFIAPI SerialPort::SetControl(EFI_SERIAL_IO_PROTOCOL *This, UINT32 Control) {
  SerialPort *Port = From(This);
  if (Port == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Control & ~kSettableControl) != 0) {
    return EFI_UNSUPPORTED;
  }
  // Replaces the previous bits instead of adding to them: a caller that wants to keep one must
  // pass it again. They are recorded for GetControl, and the terminal is not changed.
  Port->Mode_.ControlMask = Control;
  return EFI_SUCCESS;
}

// The far end is always there and sending is instant; input is pending
// while the host side has written bytes not yet read.
EFI_STATUS EFIAPI SerialPort::GetControl(EFI_SERIAL_IO_PROTOCOL *This, UINT32 *Control) {
  SerialPort *Port = From(This);
  if (Port == nullptr || Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A zero timeout makes this a look at the queue that neither waits nor consumes anything.
  pollfd Waiting{Port->Master_, POLLIN, 0};
  const bool Pending = poll(&Waiting, 1, 0) == 1 && (Waiting.revents & POLLIN) != 0;
  *Control = Port->Mode_.ControlMask | EFI_SERIAL_CLEAR_TO_SEND | EFI_SERIAL_DATA_SET_READY |
             EFI_SERIAL_CARRIER_DETECT | EFI_SERIAL_OUTPUT_BUFFER_EMPTY | (Pending ? 0 : EFI_SERIAL_INPUT_BUFFER_EMPTY);
  return EFI_SUCCESS;
}

// Sends through the master end, so the bytes turn up as input on the terminal the host program has
// open. A null Buffer is accepted only with a size of zero, which succeeds without a write.
EFI_STATUS EFIAPI SerialPort::Write(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  SerialPort *Port = From(This);
  if (Port == nullptr || BufferSize == nullptr || (Buffer == nullptr && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Sent = 0;
  // One write may take only part of the buffer, so the loop goes on from Sent. An interrupted call
  // is repeated; another failure stores the count sent so far in *BufferSize.
  while (Sent < *BufferSize) {
    const ssize_t Done = ::write(Port->Master_, static_cast<const UINT8 *>(Buffer) + Sent, *BufferSize - Sent);
    if (Done < 0 && errno == EINTR) {
      continue;
    }
    if (Done <= 0) {
      *BufferSize = Sent;
      return EFI_DEVICE_ERROR;
    }
    Sent += static_cast<UINTN>(Done);
  }
  return EFI_SUCCESS;
}

// Waits up to the port's timeout for each byte; fewer bytes than asked for
// is a timeout with the count of those that came.
EFI_STATUS EFIAPI SerialPort::Read(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  SerialPort *Port = From(This);
  if (Port == nullptr || BufferSize == nullptr || (Buffer == nullptr && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Got = 0;
  // The timeout is in microseconds and poll takes milliseconds, so it is rounded up: 1500 becomes
  // 2 ms, and 1 becomes 1 ms instead of no wait at all.
  const int WaitMs = static_cast<int>((Port->Mode_.Timeout + 999) / 1000);
  while (Got < *BufferSize) {
    pollfd Waiting{Port->Master_, POLLIN, 0};
    // The full wait starts afresh after each batch of bytes, so a long read may take far longer
    // than one timeout in total.
    const int Ready = poll(&Waiting, 1, WaitMs);
    if (Ready < 0 && errno == EINTR) {
      continue;
    }
    if (Ready <= 0 || (Waiting.revents & POLLIN) == 0) {
      break;
    }
    const ssize_t Done = ::read(Port->Master_, static_cast<UINT8 *>(Buffer) + Got, *BufferSize - Got);
    if (Done <= 0) {
      break;
    }
    Got += static_cast<UINTN>(Done);
  }
  // Compared before *BufferSize is overwritten with the count. Asking for 10 bytes and getting 4
  // leaves 4 there and returns EFI_TIMEOUT; asking for none succeeds at once.
  const bool Complete = Got == *BufferSize;
  *BufferSize = Got;
  return Complete ? EFI_SUCCESS : EFI_TIMEOUT;
}

}  // namespace Host

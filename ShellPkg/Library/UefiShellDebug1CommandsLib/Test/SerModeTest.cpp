// sermode in-process over the machine's UARTs on host pseudo-terminals: the
// list, settings as `stty -F` reports them on the terminal, what the UART
// refuses, and the argument errors that touch no port.
#include <gmock/gmock.h>

#include <HostPkg/Serial.h>

#include <Library/HandleParsingLib.h>
#include <Protocol/DevicePath.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "Debug1CommandTest.h"

using ::testing::HasSubstr;

namespace Debug1Test {
namespace {

class SerModeTest : public Debug1CommandTest {
 protected:
  // Two ports, so that a test can change one and check that the other kept its settings.
  SerModeTest() : Debug1CommandTest({.SerialPorts = 2}) {}

  struct Listed {
    std::string Number;  // shell handle number, hexadecimal
    // The list shows eight hexadecimal digits for the handle, so comparisons use the low 32 bits
    // of the pointer.
    UINT32 HandleLow;
    std::string Line;  // "(baud, parity, databits, stopbits)"
  };
  std::vector<Listed> ListedPorts(const std::string &Output) {
    std::vector<Listed> Ports;
    // A line such as "A3(7F001234) - (115200, N, 8, 1)" gives the number "A3", the handle and the
    // settings with their parentheses. Lines of any other form are passed over, so an empty result
    // means no port was listed.
    static const std::regex Line(R"(([0-9A-Fa-f]+)\(([0-9A-Fa-f]{8})\) - (\(\d+, [A-Z], \d+, [^)]+\)))");
    for (std::sregex_iterator It(Output.begin(), Output.end(), Line), End; It != End; ++It) {
      Ports.push_back({(*It)[1], static_cast<UINT32>(std::stoul((*It)[2], nullptr, 16)), (*It)[3]});
    }
    return Ports;
  }
  const Host::SerialPort &Port(size_t Index) { return *Machine.Machine().Serial().Ports().at(Index); }
  // The shell handle number of port Index, from the list.
  std::u16string NumberOf(size_t Index) {
    // This runs sermode itself and so replaces what Output() returns; call it before the command
    // whose output is to be checked.
    EXPECT_EQ(RunStatus(u"sermode"), u"0x0");
    for (const Listed &Shown : ListedPorts(Output())) {
      if (Shown.HandleLow == static_cast<UINT32>(reinterpret_cast<UINTN>(Port(Index).Handle()))) {
        return std::u16string(Shown.Number.begin(), Shown.Number.end());
      }
    }
    ADD_FAILURE() << "port " << Index << " not listed:\n" << Output();
    // The failure is already recorded; the value just lets the caller carry on.
    return u"0";
  }
  // The terminal's settings as stty shows them: speed, stop bits and the
  // parity kind. The pseudo-terminal driver keeps these but always reports
  // 8 data bits and parity off, so data bits and parity enable are checked
  // through the port's mode and device path instead.
  std::string Stty(size_t Index) {
    const std::string All = Host::HostCommandOutput("stty -F " + Port(Index).TerminalPath() + " -a");
    std::smatch Speed;
    EXPECT_TRUE(std::regex_search(All, Speed, std::regex(R"(speed (\d+) baud)"))) << All;
    std::string Flags = Speed.empty() ? "" : Speed[1].str();
    // The lookahead leaves the space after a flag unread, so it can serve as the space before the
    // next one; otherwise the second of two neighbouring flags would be missed. Flags are kept in
    // the order stty prints them, giving for example "115200 -parodd -cmspar -cstopb".
    static const std::regex Flag(R"((^|\s)(-?(parodd|cmspar|cstopb))(?=\s))");
    for (std::sregex_iterator It(All.begin(), All.end(), Flag), End; It != End; ++It) {
      Flags += " " + (*It)[2].str();
    }
    return Flags;
  }
  // A handle number as the messages show it: at least two digits.
  static std::string TwoDigits(const std::u16string &Number) {
    // "A" becomes "0A", while "A3" and longer numbers stay as they are.
    return (Number.size() < 2 ? "0" : "") + ShellTest::Narrow(Number);
  }
  UART_DEVICE_PATH UartNode(size_t Index) {
    VOID *Path = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(Port(Index).Handle(), &gEfiDevicePathProtocolGuid, &Path), EFI_SUCCESS);
    UART_DEVICE_PATH Uart{};
    if (Path != nullptr) {
      // The UART node follows the ACPI node at the start of the path. It is copied out because
      // nodes in a device path are packed and need not be aligned. Without a path the result stays
      // all zeros.
      std::memcpy(&Uart, static_cast<UINT8 *>(Path) + sizeof(ACPI_HID_DEVICE_PATH), sizeof(Uart));
    }
    return Uart;
  }
};

TEST_F(SerModeTest, ListsEveryPortWithItsSettings) {
  EXPECT_EQ(RunStatus(u"sermode"), u"0x0");
  const std::vector<Listed> Shown = ListedPorts(Output());
  ASSERT_EQ(Shown.size(), 2u) << Output();
  for (size_t Index = 0; Index < Shown.size(); Index++) {
    // The list has to be in the order of the machine's ports, not merely contain them.
    EXPECT_EQ(Shown[Index].HandleLow, static_cast<UINT32>(reinterpret_cast<UINTN>(Port(Index).Handle())));
    EXPECT_EQ(Shown[Index].Line, "(115200, N, 8, 1)");
  }
  const std::u16string Second = NumberOf(1);
  EXPECT_EQ(RunStatus(u"sermode " + Second), u"0x0");
  const std::vector<Listed> One = ListedPorts(Output());
  ASSERT_EQ(One.size(), 1u) << Output();
  // With a handle number as its one argument, sermode shows that port alone.
  EXPECT_EQ(std::u16string(One[0].Number.begin(), One[0].Number.end()), Second);
  EXPECT_EQ(Stty(0), "115200 -parodd -cmspar -cstopb");
}

// What sermode sets is what the terminal then has, what the port's mode
// and device path say, and what the list shows.
TEST_F(SerModeTest, SettingsReachTheTerminal) {
  // Parity shows in two flags: cmspar is on for mark and space, parodd for odd and mark. The last
  // two rows use default values: parity d comes back as N, stop bits 0 as 1 and baud rate 0 as
  // 115200. Since the row before set 50 baud, the final 115200 cannot be a rate that was simply
  // left in place.
  const struct {
    const char16_t *Settings;
    const char *Stty;
    const char *Listed;
    UINT8 Parity;
    UINT8 DataBits;
  } Cases[] = {
      {u"9600 e 8 1", "9600 -parodd -cmspar -cstopb", "(9600, E, 8, 1)", EvenParity, 8},
      {u"19200 O 7 2", "19200 parodd -cmspar cstopb", "(19200, O, 7, 2)", OddParity, 7},
      {u"300 m 7 1", "300 parodd cmspar -cstopb", "(300, M, 7, 1)", MarkParity, 7},
      {u"460800 s 8 2", "460800 -parodd cmspar cstopb", "(460800, S, 8, 2)", SpaceParity, 8},
      {u"50 d 8 0", "50 -parodd -cmspar -cstopb", "(50, N, 8, 1)", NoParity, 8},
      {u"0 n 8 1", "115200 -parodd -cmspar -cstopb", "(115200, N, 8, 1)", NoParity, 8},
  };
  const std::u16string Number = NumberOf(1);
  for (const auto &Case : Cases) {
    SCOPED_TRACE(ShellTest::Narrow(Case.Settings));
    EXPECT_EQ(RunStatus(u"sermode " + Number + u" " + Case.Settings), u"0x0");
    EXPECT_THAT(Output(), HasSubstr("Mode set on handle " + TwoDigits(Number) + " successfully."));
    EXPECT_EQ(Stty(1), Case.Stty);
    // sermode takes no argument for FIFO depth or timeout, so after each change both have to be at
    // the port's defaults.
    EXPECT_EQ(Port(1).Mode().ReceiveFifoDepth, Host::SerialPort::kFifoDepth);
    EXPECT_EQ(Port(1).Mode().Timeout, Host::SerialPort::kDefaultTimeout);
    const UART_DEVICE_PATH Uart = UartNode(1);
    // The baud rate, parity and data bits are held both in the mode and in the device path node,
    // and the two must not drift apart.
    EXPECT_EQ(Uart.BaudRate, Port(1).Mode().BaudRate);
    EXPECT_EQ(Uart.Parity, Case.Parity);
    EXPECT_EQ(Uart.DataBits, Case.DataBits);
    EXPECT_EQ(Port(1).Mode().Parity, Case.Parity);
    EXPECT_EQ(Port(1).Mode().DataBits, Case.DataBits);
    EXPECT_EQ(RunStatus(u"sermode " + Number), u"0x0");
    EXPECT_THAT(Output(), HasSubstr(Case.Listed));
  }
  EXPECT_EQ(Stty(0), "115200 -parodd -cmspar -cstopb") << "the other port is untouched";
}

// Settings no UART can do: the port refuses them and the line is unchanged.
TEST_F(SerModeTest, TheUartRefusesWhatItCannotDo) {
  const std::u16string Number = NumberOf(0);
  // Starting from 2400 baud, which is not the default, tells a port left alone from one that was
  // reset to 115200.
  ASSERT_EQ(RunStatus(u"sermode " + Number + u" 2400 e 7 1"), u"0x0");
  const std::string Before = Stty(0);
  // Two baud rates the port does not take, a data bit count below its range, and 1.5 stop bits
  // (written 15) with 7 and 8 data bits. The command lets all of these through, so the refusal
  // with status 0x3 is the port's.
  for (const char16_t *Settings : {u"12345 n 8 1", u"921600 n 8 1", u"9600 n 4 1", u"9600 n 7 15", u"9600 n 8 15"}) {
    SCOPED_TRACE(ShellTest::Narrow(Settings));
    EXPECT_EQ(RunStatus(u"sermode " + Number + u" " + Settings), u"0x3");
    EXPECT_THAT(Output(), HasSubstr("sermode: One or more of the new settings is not supported on handle " +
                                    TwoDigits(Number) + "."));
    EXPECT_EQ(Stty(0), Before);
    EXPECT_EQ(Port(0).Mode().BaudRate, 2400u);
  }
}

TEST_F(SerModeTest, ArgumentErrorsTouchNoPort) {
  const std::u16string Number = NumberOf(0);
  // A handle that is there but no serial port.
  char Text[16];
  // The number is formatted twice: as typed on the command line, and with at least two digits as
  // the messages show it. Text is reused, so Console takes its copy before the second call.
  std::snprintf(Text, sizeof(Text), "%X", static_cast<unsigned>(HandleParsingHandleToIndex(gST->ConsoleOutHandle)));
  const std::u16string Console(Text, Text + std::strlen(Text));
  std::snprintf(Text, sizeof(Text), "%02X", static_cast<unsigned>(HandleParsingHandleToIndex(gST->ConsoleOutHandle)));
  const std::string ConsoleTwoDigits = Text;
  // Data bits 5 and 6 are turned down by the command, although the port accepts them when asked
  // directly. The console handle gives two results: with settings it is an invalid argument, while
  // alone it is a list request that finds no port.
  const struct {
    std::u16string Line;
    const char16_t *Status;
    std::string Message;
  } Cases[] = {
      {Number + u" 9600 ev 8 1", u"0x2", "sermode: Invalid argument - 'ev'"},
      {Number + u" 9600 x 8 1", u"0x2", "sermode: Invalid argument - 'x'"},
      {Number + u" 9600 e 5 1", u"0x2", "sermode: Invalid argument - '5'"},
      {Number + u" 9600 e 6 1", u"0x2", "sermode: Invalid argument - '6'"},
      {Number + u" 9600 e 8 3", u"0x2", "sermode: Invalid argument - '3'"},
      {Number + u" fast e 8 1", u"0x2", "sermode: Invalid argument - 'fast'"},
      {Number + u" 9600 e 8 one", u"0x2", "sermode: Invalid argument - 'one'"},
      {Number + u" 9600 e 8", u"0x2", "sermode: Too few arguments."},
      {Number + u" 9600", u"0x2", "sermode: Too few arguments."},
      {Number + u" 9600 e 8 1 1", u"0x2", "sermode: Too many arguments."},
      {u"zz", u"0x2", "sermode: Invalid argument - 'zz'"},
      {Console + u" 9600 e 8 1", u"0x2", "sermode: Handle " + ConsoleTwoDigits + " is not a serial device handle."},
      {Console, u"0xE", "sermode: No serial port or specified serial port found."},
      {u"FFFF 9600 e 8 1", u"0x2", "sermode: Handle FFFF is not a serial device handle."},
      {u"-x", u"0x2", "sermode: Unknown flag - '-x'"},
  };
  const std::string Before = Stty(0);
  for (const auto &Case : Cases) {
    SCOPED_TRACE(ShellTest::Narrow(Case.Line));
    EXPECT_EQ(RunStatus(u"sermode " + Case.Line), Case.Status);
    EXPECT_THAT(Output(), HasSubstr(Case.Message));
    // Compared after every line, so the one that changed the terminal is named by the trace.
    EXPECT_EQ(Stty(0), Before);
  }
}

// The port's own judgement, below what sermode lets through: what a
// 16550-class UART does is taken, anything else leaves the mode as it was.
TEST_F(SerModeTest, SetAttributesTakesWhatAUartDoes) {
  EFI_SERIAL_IO_PROTOCOL *Serial = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(Port(0).Handle(), &gEfiSerialIoProtocolGuid, reinterpret_cast<VOID **>(&Serial)),
            EFI_SUCCESS);
  // The rows sit on both sides of each limit: FIFO depth 16 and 17, the longest timeout and one
  // more, data bits 4 and 9 outside 5 to 8. Stop bits depend on data bits: 1.5 is taken with 5
  // bits but not with 6, and 2 with 6 bits but not with 5. Parity and stop bits are plain integers
  // so that a value past the last enumerator can be written.
  const struct {
    UINT64 Baud;
    UINT32 Fifo;
    UINT32 Timeout;
    UINT32 Parity;
    UINT8 DataBits;
    UINT32 StopBits;
    EFI_STATUS Expected;
  } Cases[] = {
      {1200, 1, 1, OddParity, 5, OneFiveStopBits, EFI_SUCCESS},
      {2400, 16, Host::SerialPort::kMaxTimeout, EvenParity, 6, TwoStopBits, EFI_SUCCESS},
      {4800, 0, 0, SpaceParity, 5, OneStopBit, EFI_SUCCESS},
      {9600, 17, 0, NoParity, 8, OneStopBit, EFI_INVALID_PARAMETER},
      {9600, 0, Host::SerialPort::kMaxTimeout + 1, NoParity, 8, OneStopBit, EFI_INVALID_PARAMETER},
      {9600, 0, 0, SpaceParity + 1, 8, OneStopBit, EFI_INVALID_PARAMETER},
      {9600, 0, 0, NoParity, 4, OneStopBit, EFI_INVALID_PARAMETER},
      {9600, 0, 0, NoParity, 9, OneStopBit, EFI_INVALID_PARAMETER},
      {9600, 0, 0, NoParity, 5, TwoStopBits, EFI_INVALID_PARAMETER},
      {9600, 0, 0, NoParity, 6, OneFiveStopBits, EFI_INVALID_PARAMETER},
      {9600, 0, 0, NoParity, 8, TwoStopBits + 1, EFI_INVALID_PARAMETER},
      {7200, 0, 0, NoParity, 8, OneStopBit, EFI_INVALID_PARAMETER},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Baud);
    // Before has to be a copy. A reference, like After below, would follow the port and compare
    // the mode with itself.
    const EFI_SERIAL_IO_MODE Before = Port(0).Mode();
    EXPECT_EQ(
        Serial->SetAttributes(Serial, Case.Baud, Case.Fifo, Case.Timeout, static_cast<EFI_PARITY_TYPE>(Case.Parity),
                              Case.DataBits, static_cast<EFI_STOP_BITS_TYPE>(Case.StopBits)),
        Case.Expected);
    const EFI_SERIAL_IO_MODE &After = Port(0).Mode();
    if (Case.Expected != EFI_SUCCESS) {
      EXPECT_EQ(std::memcmp(&Before, &After, sizeof(Before)), 0);
      continue;
    }
    EXPECT_EQ(After.BaudRate, Case.Baud);
    // A depth or timeout of 0 asks for the port's default, so the mode shows that default and not
    // 0.
    EXPECT_EQ(After.ReceiveFifoDepth, Case.Fifo == 0 ? Host::SerialPort::kFifoDepth : Case.Fifo);
    EXPECT_EQ(After.Timeout, Case.Timeout == 0 ? Host::SerialPort::kDefaultTimeout : Case.Timeout);
    EXPECT_EQ(After.Parity, Case.Parity);
    EXPECT_EQ(After.DataBits, Case.DataBits);
    EXPECT_EQ(After.StopBits, Case.StopBits);
  }
}

// Bytes written to the port come out of the terminal, and bytes a host
// program sends are read back, with a timeout when fewer came.
TEST_F(SerModeTest, TheLineCarriesBytesBothWays) {
  EFI_SERIAL_IO_PROTOCOL *Serial = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(Port(0).Handle(), &gEfiSerialIoProtocolGuid, reinterpret_cast<VOID **>(&Serial)),
            EFI_SUCCESS);
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int Terminal = open(Port(0).TerminalPath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(Terminal, 0);
  char Out[] = "ping\n";
  // Five bytes: the terminating zero of the array is not sent.
  UINTN Size = 5;
  EXPECT_EQ(Serial->Write(Serial, &Size, Out), EFI_SUCCESS);
  char Got[8] = {};
  EXPECT_EQ(read(Terminal, Got, sizeof(Got)), 5);
  EXPECT_EQ(std::string(Got, 5), "ping\n");
  ASSERT_EQ(write(Terminal, "pong", 4), 4);
  // Only the timeout is set to a chosen value, 1000 microseconds; zeros and the default
  // enumerators ask for defaults elsewhere. It keeps the wait for the missing bytes below short.
  ASSERT_EQ(Serial->SetAttributes(Serial, 0, 0, 1000, DefaultParity, 0, DefaultStopBits), EFI_SUCCESS);
  char In[8] = {};
  Size = sizeof(In);
  // Eight bytes are asked for and four are there. The read times out, yet it delivers what came
  // and sets Size to 4, so a timeout does not mean the buffer is empty.
  EXPECT_EQ(Serial->Read(Serial, &Size, In), EFI_TIMEOUT);
  EXPECT_EQ(std::string(In, Size), "pong");
  close(Terminal);
}

// A machine without serial ports.
using SerModeWithoutPortsTest = Debug1CommandTest;

TEST_F(SerModeWithoutPortsTest, SaysThereAreNone) {
  // The plain list fails with 0x2 when the machine has no port at all, unlike the 0xE given for a
  // handle that is no serial port.
  EXPECT_EQ(RunStatus(u"sermode"), u"0x2");
  EXPECT_THAT(Output(), HasSubstr("sermode: No serial ports found."));
}

}  // namespace
}  // namespace Debug1Test

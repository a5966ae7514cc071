// The PL011 model, driven through the exported MMIO hooks as the firmware's
// serial-port library drives it.
#include <HostPkg/TestFolder.h>
#include <HostPkg/Machine.h>
#include <HostPkg/Serial.h>
#include <HostMmio.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Drives the serial port model through register reads and writes at the UART's base address, and
// checks what reaches the in-memory log, the log file or standard output. NewMachine builds the
// machine that answers these accesses, so one must be alive before a register is touched. Send
// plays the firmware's part, polling the flag register before each byte, and FileText reads the
// log back from the host. The tests cover the programming sequence, the enable bits, the
// identification registers and a log that cannot be opened.
constexpr UINTN kUart = 0x7FF80000;
constexpr UINTN kData = kUart + 0x00;
constexpr UINTN kErrorClear = kUart + 0x04;
constexpr UINTN kFlags = kUart + 0x18;
constexpr UINTN kIntegerBaud = kUart + 0x24;
constexpr UINTN kFractionalBaud = kUart + 0x28;
constexpr UINTN kLineControl = kUart + 0x2C;
constexpr UINTN kControl = kUart + 0x30;
constexpr UINT32 kTransmitFull = BIT5;
constexpr UINT32 kTransmitEmpty = BIT7;

std::unique_ptr<Host::Machine> NewMachine(const std::string &SerialFile = "") {
  Host::MachineConfig Config;
  Config.SerialFile = SerialFile;
  Config.VirtualClock = true;
  auto Machine = std::make_unique<Host::Machine>(Config);
  Machine->ThrowOnTerminate = true;
  return Machine;
}

std::string FileText(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

// The guard restarts for each byte and fails on the 1000th poll that finds the FIFO full, so a
// stuck model cannot hang the run. That ASSERT leaves only Send; the calling test continues.
void Send(const std::string &Text) {
  for (char Byte : Text) {
    int Guard = 0;
    while ((HostMmioRead32(kFlags) & kTransmitFull) != 0) {
      ASSERT_LT(++Guard, 1000) << "the transmit FIFO never drains";
    }
    HostMmioWrite8(kData, static_cast<UINT8>(Byte));
  }
}

TEST(Serial, TheLibraryProgrammingSequenceEnablesTheLog) {
  const Host::TestFolder Scratch("zel-serial");
  const std::filesystem::path &Folder = Scratch.Path();
  const std::string Log = (Folder / "serial.log").string();
  auto M = NewMachine(Log);

  // After reset the UART is off, and its FIFOs are 32 deep.
  EXPECT_EQ(HostMmioRead32(kControl) & BIT0, 0u);
  EXPECT_EQ((HostMmioRead32(kUart + 0xFE8) >> 4) & 0xF, 3u);
  // These bytes must vanish: the log is later compared with Report alone, so anything kept from
  // here would show up.
  Send("lost: the UART is off\n");

  // 115200 baud from 7.3728 MHz, 8 data bits, no parity, one stop bit, FIFOs on.
  EXPECT_NE(HostMmioRead32(kFlags) & kTransmitEmpty, 0u);
  // The UART is turned off before its baud rate and line control change, and on again only as the
  // last write.
  HostMmioWrite32(kControl, 0);
  // 7372800 / (16 * 115200) = 4 exactly, so the fractional divisor is 0.
  HostMmioWrite32(kIntegerBaud, 4);
  HostMmioWrite32(kFractionalBaud, 0);
  HostMmioWrite32(kLineControl, 0x70);
  HostMmioWrite32(kErrorClear, 0);
  HostMmioWrite32(kControl, 0x301);

  // A later image checks these before deciding to leave the UART alone.
  EXPECT_EQ(HostMmioRead32(kIntegerBaud), 4u);
  EXPECT_EQ(HostMmioRead32(kFractionalBaud), 0u);
  EXPECT_EQ(HostMmioRead32(kLineControl), 0x70u);
  EXPECT_EQ(HostMmioRead32(kControl), 0x301u);

  const std::string Report = "ASSERT [Shell] ShellPkg/Application/Shell/Shell.c(42): Status == 0\n";
  Send(Report);
  EXPECT_EQ(M->Serial().Log(), Report);
  EXPECT_EQ(FileText(Log), Report) << "a whole line reaches the file at once";
  M.reset();
}

TEST(Serial, OnlyAnEnabledTransmitterSends) {
  struct Case {
    UINT32 Control;
    bool Sent;
  };
  // Sending needs both bit 0 (UART) and bit 8 (transmitter): 0x300 lacks the first and 0x201 the
  // second, while 0x101 has both.
  const Case Cases[] = {{0x000, false}, {0x001, false}, {0x100, false}, {0x300, false},
                        {0x101, true},  {0x301, true},  {0x201, false}};
  auto M = NewMachine();
  std::string Expected;
  for (const Case &C : Cases) {
    HostMmioWrite32(kControl, C.Control);
    // Gives the two sent bytes letters that no refused row uses: 0x101 yields 'A' + 1 + 1 = 'C'
    // and 0x301 yields 'A' + 1 + 3 = 'E', so a wrongly sent byte is visible in the log.
    char Byte = static_cast<char>('A' + (C.Control & 0x1F) + (C.Control >> 8));
    HostMmioWrite8(kData, static_cast<UINT8>(Byte));
    if (C.Sent) {
      Expected += Byte;
    }
    EXPECT_EQ(M->Serial().Log(), Expected) << "control 0x" << std::hex << C.Control;
  }
}

TEST(Serial, IdentificationRegistersReadAsAPl011) {
  struct Case {
    UINTN Offset;
    UINT32 Value;
  };
  const Case Cases[] = {{0xFE0, 0x11}, {0xFE4, 0x10}, {0xFE8, 0x34}, {0xFEC, 0x00},
                        {0xFF0, 0x0D}, {0xFF4, 0xF0}, {0xFF8, 0x05}, {0xFFC, 0xB1}};
  auto M = NewMachine();
  for (const Case &C : Cases) {
    EXPECT_EQ(HostMmioRead32(kUart + C.Offset), C.Value) << "offset 0x" << std::hex << C.Offset;
    // Writes a value that differs from all the expected ones, then reads back with a byte access,
    // which covers the narrower width as well.
    HostMmioWrite32(kUart + C.Offset, 0xFF);
    EXPECT_EQ(HostMmioRead8(kUart + C.Offset), C.Value) << "read-only";
  }
}

TEST(Serial, StdioSendsToStandardOutput) {
  auto M = NewMachine("stdio");
  HostMmioWrite32(kControl, 0x301);
  testing::internal::CaptureStdout();
  Send("to the terminal\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the terminal\n");
}

TEST(SerialDeathTest, ALogThatCannotBeOpenedEndsTheRun) {
  // The statement runs in a child process, which must exit with code 1 inside NewMachine and print
  // this text to standard error.
  EXPECT_EXIT(NewMachine("/nonexistent-folder/serial.log"), testing::ExitedWithCode(1),
              "zelhost: serial log /nonexistent-folder/serial.log: No such file or directory");
}

}  // namespace

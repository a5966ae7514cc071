// UartInitializePort: the line settings as register values, the refusals
// that must leave the UART alone, the FIFO depth, and the re-initialisation
// an image makes of a UART an earlier image already set up.
#include <Library/IoLib.h>
#include <Library/PL011UartLib.h>
#include <Library/SerialPortLib.h>

#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>
#include "RecordingUart.h"

namespace {

// The offsets are spelled out here and not taken from PL011UartRegisters.h, so a changed constant
// there fails these tests.
constexpr UINT64 LCR_H = 0x2C, IBRD = 0x24, FBRD = 0x28, CR = 0x30, ECR = 0x04;
// This is the machine's own UART, at a different address from RecordingUart::kBase, so both can be
// addressed in one test.
constexpr UINTN kMachineUart = 0x7FF80000;

// The defaults come out as whole numbers: 7,372,800 x 4 / 115,200 = 256 sixty-fourths, an integer
// divisor of 4 and a fraction of 0. A FifoDepth of 0 asks for the full hardware depth. The tables
// below use designated initialisers, which must follow the order of these fields.
struct Settings {
  UINT32 Clock = 7372800;
  UINT64 BaudRate = 115200;
  UINT32 FifoDepth = 0;
  EFI_PARITY_TYPE Parity = NoParity;
  UINT8 DataBits = 8;
  EFI_STOP_BITS_TYPE StopBits = OneStopBit;
};

// Every field but the clock is passed by address, so the call overwrites Line with the settings
// actually chosen. Callers with a const table entry must copy it first.
RETURN_STATUS Initialize(UINTN Base, Settings &Line) {
  return UartInitializePort(Base, Line.Clock, &Line.BaudRate, &Line.FifoDepth, &Line.Parity, &Line.DataBits,
                            &Line.StopBits);
}

}  // namespace

// Checks both results of a successful call: the exact sequence of register writes and the values
// handed back through the in/out arguments.
TEST(UartInitializePort, ProgramsTheLineSettingsInOrder) {
  struct Case {
    const char *Name;
    Settings In;
    UINT32 LineControl, Integer, Fractional;
    Settings Out;  // what the in/out arguments hold afterwards
  };
  // LineControl is the sum of the line control bits. For "even, 7 bits, 2 stop bits" that is 0x40
  // (7 bits) + 0x10 (FIFOs on) + 0x08 (two stop bits) + 0x04 (even) + 0x02 (parity on) = 0x5E. Out
  // repeats each setting that differs from the defaults, because the fields left out of it are
  // compared too.
  const Case Cases[] = {
      {"this system", {}, 0x70, 4, 0, {.FifoDepth = 32}},
      {"all defaults",
       {.BaudRate = 0, .Parity = DefaultParity, .DataBits = 0, .StopBits = DefaultStopBits},
       0x70,
       4,
       0,
       {.FifoDepth = 32}},
      {"even, 7 bits, 2 stop bits",
       {.Parity = EvenParity, .DataBits = 7, .StopBits = TwoStopBits},
       0x5E,
       4,
       0,
       {.FifoDepth = 32, .Parity = EvenParity, .DataBits = 7, .StopBits = TwoStopBits}},
      {"odd, 6 bits",
       {.Parity = OddParity, .DataBits = 6},
       0x32,
       4,
       0,
       {.FifoDepth = 32, .Parity = OddParity, .DataBits = 6}},
      // Stick parity sends the inverse of the even-parity bit: mark (1)
      // leaves it clear, space (0) sets it.
      {"mark, 5 bits",
       {.Parity = MarkParity, .DataBits = 5},
       0x92,
       4,
       0,
       {.FifoDepth = 32, .Parity = MarkParity, .DataBits = 5}},
      {"space", {.Parity = SpaceParity}, 0xF6, 4, 0, {.FifoDepth = 32, .Parity = SpaceParity}},
      // 96,000,000 / 9600 = 10000 sixty-fourths: 156 and 16/64.
      {"24 MHz clock, 9600 baud",
       {.Clock = 24000000, .BaudRate = 9600},
       0x70,
       156,
       16,
       {.Clock = 24000000, .BaudRate = 9600, .FifoDepth = 32}},
      {"FIFOs off", {.FifoDepth = 4}, 0x60, 4, 0, {.FifoDepth = 1}},
  };
  FirmwareTestMachine Machine;
  for (const Case &Line : Cases) {
    // A new UART for each case starts with its control register at 0, so it counts as not running
    // and the early return for matching settings cannot hide the writes. Revision 3 gives the
    // 32-entry FIFO that the Out values expect.
    RecordingUart Uart(3);
    Settings Actual = Line.In;
    ASSERT_EQ(Initialize(RecordingUart::kBase, Actual), RETURN_SUCCESS) << Line.Name;
    std::vector<std::pair<UINT64, UINT64>> Written;
    for (const RecordingUart::Write &Access : Uart.Writes) {
      Written.push_back({Access.Offset, Access.Value});
    }
    // The UART is disabled before its settings change and enabled last; 0x301 is enable, transmit
    // and receive. Line control must follow both divisors, since a PL011 takes up new divisor
    // values only on a line control write.
    std::vector<std::pair<UINT64, UINT64>> Expected = {
        {CR, 0}, {IBRD, Line.Integer}, {FBRD, Line.Fractional}, {LCR_H, Line.LineControl}, {ECR, 0}, {CR, 0x301}};
    EXPECT_EQ(Written, Expected) << Line.Name;
    EXPECT_EQ(Actual.BaudRate, Line.Out.BaudRate) << Line.Name;
    EXPECT_EQ(Actual.FifoDepth, Line.Out.FifoDepth) << Line.Name;
    EXPECT_EQ(Actual.Parity, Line.Out.Parity) << Line.Name;
    EXPECT_EQ(Actual.DataBits, Line.Out.DataBits) << Line.Name;
    EXPECT_EQ(Actual.StopBits, Line.Out.StopBits) << Line.Name;
  }
}

// Only the registers are checked here. The in/out arguments may already have changed by the time a
// setting is refused: the FIFO depth, for one, is settled before parity is looked at.
TEST(UartInitializePort, RefusedSettingsWriteNoRegister) {
  struct Case {
    const char *Name;
    Settings In;
  };
  // The values sit mostly just outside the accepted ones: 4 and 9 around 5 to 8 data bits, 6 after
  // SpaceParity and 4 after TwoStopBits. Zero is missing for these three because it selects a
  // default; only a zero clock is refused.
  const Case Cases[] = {
      {"parity 6", {.Parity = static_cast<EFI_PARITY_TYPE>(6)}},
      {"data bits 9", {.DataBits = 9}},
      {"data bits 4", {.DataBits = 4}},
      {"data bits 1", {.DataBits = 1}},
      {"one and a half stop bits", {.StopBits = OneFiveStopBits}},
      {"stop bits 4", {.StopBits = static_cast<EFI_STOP_BITS_TYPE>(4)}},
      {"no clock", {.Clock = 0}},
  };
  FirmwareTestMachine Machine;
  for (const Case &Bad : Cases) {
    RecordingUart Uart(3);
    Settings Line = Bad.In;
    EXPECT_EQ(Initialize(RecordingUart::kBase, Line), RETURN_INVALID_PARAMETER) << Bad.Name;
    EXPECT_TRUE(Uart.Writes.empty()) << Bad.Name << ": " << Uart.Writes.size() << " registers written";
  }
}

// Covers both sides of each limit. Revision 2 still has 16 entries and revision 3 has 32; asking
// for 0 or at least the full depth turns the FIFOs on, while one entry less (31 or 15) turns them
// off and reports a depth of 1.
TEST(UartInitializePort, ReceiveFifoDepthFollowsTheRevision) {
  struct Case {
    UINT32 Revision, Asked, Depth;
    bool FifosOn;
  };
  const Case Cases[] = {
      {3, 0, 32, true}, {3, 64, 32, true}, {3, 32, 32, true}, {3, 31, 1, false}, {3, 4, 1, false},
      {2, 0, 16, true}, {2, 64, 16, true}, {2, 16, 16, true}, {2, 15, 1, false}, {2, 4, 1, false},
  };
  FirmwareTestMachine Machine;
  for (const Case &Fifo : Cases) {
    RecordingUart Uart(Fifo.Revision);
    Settings Line{.FifoDepth = Fifo.Asked};
    ASSERT_EQ(Initialize(RecordingUart::kBase, Line), RETURN_SUCCESS);
    EXPECT_EQ(Line.FifoDepth, Fifo.Depth) << "revision " << Fifo.Revision << ", asked " << Fifo.Asked;
    EXPECT_EQ((Uart.Get(LCR_H) & 0x10) != 0, Fifo.FifosOn) << "revision " << Fifo.Revision << ", asked " << Fifo.Asked;
  }
}

// The recording UART keeps what was written, so the second call finds it enabled with line control
// 0x70 and divisors 4 and 0, and returns before its first write. Again is a fresh Settings whose
// depth of 0 resolves to the same 32.
TEST(UartInitializePort, ASecondIdenticalInitialisationTouchesNothing) {
  FirmwareTestMachine Machine;
  RecordingUart Uart(3);
  Settings First;
  ASSERT_EQ(Initialize(RecordingUart::kBase, First), RETURN_SUCCESS);
  Uart.Writes.clear();
  Settings Again;
  EXPECT_EQ(Initialize(RecordingUart::kBase, Again), RETURN_SUCCESS);
  EXPECT_TRUE(Uart.Writes.empty());
}

TEST(UartInitializePort, ADifferentBaudRateWaitsForTheFifoToDrainThenReprograms) {
  FirmwareTestMachine Machine;
  RecordingUart Uart(3);
  Settings First;
  ASSERT_EQ(Initialize(RecordingUart::kBase, First), RETURN_SUCCESS);
  Uart.Writes.clear();
  // The first call already used one flag read. Without this reset only four of the five busy reads
  // set up below would be left for the second call.
  Uart.FlagReads = 0;
  Uart.FlagsFor(5, 0x00);  // five reads with bytes still queued
  Settings Slower{.BaudRate = 9600};
  ASSERT_EQ(Initialize(RecordingUart::kBase, Slower), RETURN_SUCCESS);
  ASSERT_FALSE(Uart.Writes.empty());
  EXPECT_EQ(Uart.Writes.front().Offset, CR);
  EXPECT_EQ(Uart.Writes.front().Value, 0u);
  // Five busy reads and the sixth that shows the FIFO empty must all come before the disabling
  // write.
  EXPECT_EQ(Uart.Writes.front().FlagReadsBefore, 6u) << "disabled before the FIFO showed empty";
  EXPECT_EQ(Uart.Get(IBRD), 3072u / 64);  // 29,491,200 / 9600 = 3072
  EXPECT_EQ(Uart.Get(CR), 0x301u);
}

TEST(UartInitializePort, TheMachinesUartIsLeftAloneWhenItAlreadyRunsWithTheseSettings) {
  // The constructors have programmed the machine's UART, as an earlier image
  // would have. A bit the initialisation would clear marks whether it ran.
  FirmwareTestMachine Machine;
  // These four values are the precondition of the test: the initialisation below is skipped only
  // if the running UART matches them.
  ASSERT_EQ(MmioRead32(kMachineUart + CR), 0x301u);
  ASSERT_EQ(MmioRead32(kMachineUart + LCR_H), 0x70u);
  ASSERT_EQ(MmioRead32(kMachineUart + IBRD), 4u);
  ASSERT_EQ(MmioRead32(kMachineUart + FBRD), 0u);
  // 0x381 is 0x301 plus bit 7. The check for a running UART looks at the enable bit alone, so the
  // extra bit does not stop the settings from matching, while a full set-up would write 0x301 over
  // it.
  MmioWrite32(kMachineUart + CR, 0x381);

  EXPECT_EQ(SerialPortInitialize(), RETURN_SUCCESS);
  EXPECT_EQ(MmioRead32(kMachineUart + CR), 0x381u);

  // The counter-check: a new baud rate forces the full set-up, which removes the marker bit. The
  // divisor is 29,491,200 / 9600 = 3072 sixty-fourths, or 48.
  Settings Slower{.BaudRate = 9600};
  EXPECT_EQ(Initialize(kMachineUart, Slower), RETURN_SUCCESS);
  EXPECT_EQ(MmioRead32(kMachineUart + CR), 0x301u);
  EXPECT_EQ(MmioRead32(kMachineUart + IBRD), 48u);
}

/*
 * Checks polled transmit at two levels: UartWrite against a recording UART whose FIFO starts out
 * full, and SerialPortWrite through to the machine's serial log.
 */
#include <Library/PL011UartLib.h>
#include <Library/SerialPortLib.h>

#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>
#include "RecordingUart.h"

TEST(UartWrite, SendsEachByteInOrderOnceTheFifoHasRoom) {
  FirmwareTestMachine Machine;
  RecordingUart Uart(3);
  Uart.FlagsFor(3, 0x20);  // transmit FIFO full for three reads
  UINT8 Text[] = {'a', 'b', 'c'};
  EXPECT_EQ(UartWrite(RecordingUart::kBase, Text, sizeof(Text)), sizeof(Text));
  ASSERT_EQ(Uart.Writes.size(), 3u);
  for (size_t Index = 0; Index < 3; Index++) {
    EXPECT_EQ(Uart.Writes[Index].Offset, 0u);
    EXPECT_EQ(Uart.Writes[Index].Value, Text[Index]);
  }
  // Three reads show the FIFO full and the fourth shows room, so the first byte may go out only
  // after four.
  EXPECT_EQ(Uart.Writes[0].FlagReadsBefore, 4u) << "written while the FIFO was full";
}

TEST(SerialPortWrite, ReachesTheMachinesSerialLog) {
  FirmwareTestMachine Machine;
  UINT8 Text[] = "debug line\n";
  // The length leaves out the string's terminator, which must not reach the log.
  EXPECT_EQ(SerialPortWrite(Text, sizeof(Text) - 1), sizeof(Text) - 1);
  EXPECT_EQ(Machine.SerialOutput(), "debug line\n");
}

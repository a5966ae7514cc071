// The architected timer over the machine's generic-timer model.
#include <Library/ArmArchTimerLib.h>
#include <Library/ArmLib.h>
#include <Library/PcdLib.h>

#include <HostPkg/Clock.h>
#include <HostPkg/SystemRegisters.h>
#include <HostSystemRegisters.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <HostPkg/FirmwareTestMachine.h>

using ::testing::HasSubstr;

// Two of the readers go through ArchTimerReadRegister. The virtual count calls its register reader
// directly, so the register itself is seen to move as well.
TEST(ArchTimer, SuccessiveCounterReadsNeverDecrease) {
  FirmwareTestMachine Machine;
  struct Case {
    const char *Name;
    std::function<UINT64()> Read;
  };
  const Case Cases[] = {
      {"TimerGetPerformanceCounter", [] { return TimerGetPerformanceCounter(); }},
      {"GenericTimerReadPhysicalCount", [] { return GenericTimerReadPhysicalCount(); }},
      {"the virtual count", [] { return (UINT64)ArchTimerReadCntvCt(); }},
  };
  for (const Case &Counter : Cases) {
    // The first read is only the baseline. Each later read is compared with the one just before
    // it, so a single stalled or backward step fails.
    UINT64 Previous = Counter.Read();
    for (int Read = 0; Read < 1000; Read++) {
      UINT64 Now = Counter.Read();
      // Reads cost time on the virtual clock, so the count always moves on.
      EXPECT_GT(Now, Previous) << Counter.Name;
      Previous = Now;
    }
  }
}

// The frequency has two possible sources, the register and the platform setting, and this test
// shows which one the library reports.
TEST(ArchTimer, ThePropertiesGiveTheRegistersFrequencyNotTheFixedSetting) {
  FirmwareTestMachine Machine;
  // If both sources held the same number, the checks below would pass whichever was used, so the
  // test stops here in that case.
  ASSERT_NE(Host::kGenericTimerFrequency, (UINT64)PcdGet32(PcdArmArchTimerFreqInHz));
  // Starting at 1, which is neither expected result, proves that both outputs are written.
  UINT64 Start = 1, End = 1;
  EXPECT_EQ(TimerGetPerformanceCounterProperties(&Start, &End), Host::kGenericTimerFrequency);
  EXPECT_EQ(Start, 0u);
  EXPECT_EQ(End, 0xFFFFFFFFFFFFFFFFULL);
  // Both outputs are optional, and the frequency must come back without them.
  EXPECT_EQ(TimerGetPerformanceCounterProperties(nullptr, nullptr), Host::kGenericTimerFrequency);
  EXPECT_EQ(ArmGenericTimerGetTimerFreq(), Host::kGenericTimerFrequency);
  EXPECT_TRUE(GenericTimerPresent());
}

TEST(ArchTimer, EachRegisterReadsThroughItsOwnReader) {
  FirmwareTestMachine Machine;
  // The machine never programs a timer: controls, compare values and the
  // virtual offset read 0.
  struct Case {
    UINT32 Register;
    UINTN Expected;
  };
  // These registers have a value known in advance. The moving counts and the timer values derived
  // from them are checked separately below.
  const Case Fixed[] = {
      {CntFrq, Host::kGenericTimerFrequency},
      {CntkCtl, 0},
      {CntpCtl, 0},
      {CntvCtl, 0},
      {CntpCval, 0},
      {CntvCval, 0},
      {CntvOff, 0},
  };
  for (const Case &Read : Fixed) {
    // A nonzero filler tells a register that reads 0 from a read that was refused and left Value
    // alone.
    UINTN Value = 0x5A5A;
    ArchTimerReadRegister(Read.Register, &Value);
    EXPECT_EQ(Value, Read.Expected) << "register " << Read.Register;
  }
  // Counts lie between the counts read around them; a timer value is the
  // low 32 bits of the compare value (0) minus the count.
  for (UINT32 Register : {CntPct, CntvCt, CntpTval, CntvTval}) {
    UINT64 Before = TimerGetPerformanceCounter();
    UINTN Value = 0;
    ArchTimerReadRegister(Register, &Value);
    UINT64 After = TimerGetPerformanceCounter();
    bool IsTimerValue = Register == CntpTval || Register == CntvTval;
    // Negating a timer value gives back the count. At count 1000 the register holds 0xFFFFFC18,
    // and the low 32 bits of 0 - 0xFFFFFC18 are 0x3E8, which is 1000.
    UINT64 Count = IsTimerValue ? (UINT32)(0 - Value) : Value;
    if (IsTimerValue) {
      EXPECT_LE(Value, 0xFFFFFFFFu) << "register " << Register;
      // A timer value carries just the low 32 bits of the count, so the bounds are cut to the same
      // width before comparing.
      Before = (UINT32)Before;
      After = (UINT32)After;
    }
    // Both bounds are strict because every counter read moves the virtual clock on, so the middle
    // read cannot equal either neighbour.
    EXPECT_GT(Count, Before) << "register " << Register;
    EXPECT_LT(Count, After) << "register " << Register;
  }
}

TEST(ArchTimer, HypervisorAndUnknownRegistersAreRefusedAndTheValueKept) {
  FirmwareTestMachine Machine;
  struct Case {
    UINT32 Register;
    std::string Message;
  };
  const std::string Hypervisor = "The register is related to Hypervisor Mode. Can't perform requested operation\n ";
  // The cases cover the four hypervisor registers, the first number past them and one far outside
  // the enum. RegMaximum is 15, which %x prints as F.
  const Case Cases[] = {
      {CnthCtl, Hypervisor},
      {CnthpTval, Hypervisor},
      {CnthpCtl, Hypervisor},
      {CnthpCval, Hypervisor},
      {RegMaximum, "Unknown ARM Generic Timer register F. \n "},
      {0x1234, "Unknown ARM Generic Timer register 1234. \n "},
  };
  for (const Case &Refused : Cases) {
    // The log is compared whole, so each case has to start from a fresh mark or it would also see
    // the messages of the cases before it.
    Machine.Mark();
    UINTN Value = 0xC0FFEE;
    ArchTimerReadRegister(Refused.Register, &Value);
    EXPECT_EQ(Value, 0xC0FFEEu) << "register " << Refused.Register;
    std::string Log = Machine.SerialOutput();
    // The serial port turns each line feed into a carriage return and a line feed.
    std::string Expected = Refused.Message;
    // Replacing one line feed is enough because each message holds exactly one, followed by a
    // space that stays at the end.
    Expected.replace(Expected.find('\n'), 1, "\r\n");
    EXPECT_EQ(Log, Expected) << "register " << Refused.Register;
  }
}

TEST(ArchTimer, ADelayLoopOnTheCounterMovesTheVirtualClockOn) {
  FirmwareTestMachine Machine;
  Host::Clock &Clock = Machine.Machine().Time();
  // The upper bound below holds only on the virtual clock. On a real one, the host's scheduling
  // could stretch the wait.
  ASSERT_TRUE(Clock.IsVirtual());
  for (UINT64 Microseconds : {1ULL, 250ULL, 5000ULL}) {
    UINT64 StartTime = Clock.Now();
    // Dividing first gives whole ticks per microsecond. At 100 MHz, for example, that is 100, so
    // 250 microseconds take 25000 ticks.
    UINT64 Ticks = ArmGenericTimerGetTimerFreq() / 1000000 * Microseconds;
    UINT64 Start = TimerGetPerformanceCounter();
    UINT64 Reads = 0;
    // Unsigned subtraction gives the elapsed ticks even if the counter wraps between Start and the
    // current read.
    while (TimerGetPerformanceCounter() - Start < Ticks) {
      // The limit turns a stuck counter into a test failure instead of an endless loop.
      ASSERT_LT(++Reads, 10000000u) << "the counter does not move";
    }
    // The clock counts nanoseconds, hence the factor 1000: a wait of 250 microseconds must last at
    // least 250000.
    EXPECT_GE(Clock.Now() - StartTime, Microseconds * 1000) << Microseconds;
    // Reads are cheap but not free: the wait took about what it asked.
    EXPECT_LE(Clock.Now() - StartTime, Microseconds * 1000 + 3 * Host::kCounterReadNanoseconds) << Microseconds;
  }
}

// The encodings go straight to the machine's hook, since ArchTimerReadRegister would refuse these
// registers before any read took place.
TEST(ArchTimer, TheMachineRefusesToReadTheHypervisorTimer) {
  FirmwareTestMachine Machine;
  const UINT32 Refused[] = {
      HOST_SYSTEM_REGISTER(3, 4, 14, 1, 0),  // CNTHCTL_EL2
      HOST_SYSTEM_REGISTER(3, 4, 14, 2, 0),  // CNTHP_TVAL_EL2
      HOST_SYSTEM_REGISTER(3, 4, 14, 2, 1),  // CNTHP_CTL_EL2
      HOST_SYSTEM_REGISTER(3, 4, 14, 2, 2),  // CNTHP_CVAL_EL2
  };
  for (UINT32 Encoding : Refused) {
    // The read has to stop the machine. LastStop then holds the reason, which is checked on the
    // next line.
    Machine.ExpectStop([&] { HostSystemRegisterRead(Encoding); });
    EXPECT_THAT(Machine.LastStop, HasSubstr("undefined instruction")) << Encoding;
  }
}

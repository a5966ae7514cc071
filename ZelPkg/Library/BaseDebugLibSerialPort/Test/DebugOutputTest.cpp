// Debug messages and assertion reports as they reach the serial log of the
// machine's UART, and the machine stopping after an assertion. This program
// has the system's own settings: PcdDebugFeatureMask 0x2F, print level
// 0x8000000F. The print engine sends each line feed of a format as
// carriage return and line feed, so that is what the log holds.
#include <Library/DebugLib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <HostPkg/FirmwareTestMachine.h>

using ::testing::HasSubstr;

namespace {

std::string Line(int Number) {
  return std::string(__FILE__) + "(" + std::to_string(Number) + "): ";
}

struct TEST_RECORD {
  UINT32 Signature;
  UINT32 Value;
  LIST_ENTRY Link;
};
constexpr UINT32 kTestRecordSignature = SIGNATURE_32('T', 'r', 'e', 'c');

}  // namespace

TEST(DebugPrint, OnlyLevelsSharingABitWithThePrintLevelArePrinted) {
  struct Case {
    UINTN Level;
    const char *Output;
  };
  const Case Cases[] = {
      {DEBUG_INFO, ""},  // 0x40 AND 0x8000000F is 0
      {DEBUG_VERBOSE, ""},
      {DEBUG_ERROR, "level 80000000\r\n"},
      {DEBUG_WARN, "level 2\r\n"},
      {DEBUG_INFO | DEBUG_LOAD, "level 44\r\n"},
  };
  FirmwareTestMachine Machine;
  for (const Case &Message : Cases) {
    Machine.Mark();
    DebugPrint(Message.Level, "level %x\n", (UINT32)Message.Level);
    EXPECT_EQ(Machine.SerialOutput(), Message.Output);
    Machine.Mark();
    DEBUG((Message.Level, "level %x\n", (UINT32)Message.Level));
    EXPECT_EQ(Machine.SerialOutput(), Message.Output);
  }
}

TEST(DebugPrint, OutputLongerThanTheBufferIsCutAt255Characters) {
  FirmwareTestMachine Machine;
  std::string Long(300, 'x');
  DebugPrint(DEBUG_ERROR, "%a", Long.c_str());
  EXPECT_EQ(Machine.SerialOutput(), std::string(255, 'x'));
}

TEST(DebugAssert, ReportsModuleFileLineAndExpressionThenStopsTheMachine) {
  FirmwareTestMachine Machine;
  UINTN Value = 1;
  int Site = 0;
  std::string Report = Machine.ExpectStop([&] {
    // clang-format off
    Site = __LINE__; ASSERT(Value == 2);
    // clang-format on
  });
  EXPECT_EQ(Report, "ASSERT [BaseDebugLibSerialPortTests] " + Line(Site) + "Value == 2\r\n");
  EXPECT_THAT(Machine.LastStop, HasSubstr("dead loop"));
}

TEST(DebugAssert, AStatusAssertionPrintsTheStatusFirst) {
  FirmwareTestMachine Machine;
  EFI_STATUS Status = EFI_NOT_FOUND;
  int Site = 0;
  std::string Report = Machine.ExpectStop([&] {
    // clang-format off
    Site = __LINE__; ASSERT_EFI_ERROR(Status);
    // clang-format on
  });
  EXPECT_EQ(Report, "\r\nASSERT_EFI_ERROR (Status = Not Found)\r\nASSERT [BaseDebugLibSerialPortTests] " + Line(Site) +
                        "!EFI_ERROR (Status)\r\n");
}

TEST(DebugAssert, SuccessAndWarningsAreNoStatusAssertion) {
  FirmwareTestMachine Machine;
  for (EFI_STATUS Status : {(EFI_STATUS)EFI_SUCCESS, (EFI_STATUS)EFI_WARN_BUFFER_TOO_SMALL}) {
    ASSERT_EFI_ERROR(Status);
  }
  EXPECT_EQ(Machine.SerialOutput(), "");
}

TEST(DebugAssert, ALongReportIsCutLikeAMessage) {
  FirmwareTestMachine Machine;
  std::string Description(300, 'd');
  std::string Report = Machine.ExpectStop([&] { DebugAssert("f.c", 7, Description.c_str()); });
  std::string Head = "ASSERT [BaseDebugLibSerialPortTests] f.c(7): ";
  EXPECT_EQ(Report, Head + std::string(255 - Head.size(), 'd'));
}

TEST(SignedRecord, FindsTheRecordOfAField) {
  FirmwareTestMachine Machine;
  TEST_RECORD Record = {kTestRecordSignature, 42, {}};
  TEST_RECORD *Found = Zel::SignedRecord<&TEST_RECORD::Link>(&Record.Link, kTestRecordSignature);
  EXPECT_EQ(Found, &Record);
  EXPECT_EQ(Found->Value, 42u);
  EXPECT_EQ(CR(&Record.Link, TEST_RECORD, Link, kTestRecordSignature), &Record);
  EXPECT_EQ(Machine.SerialOutput(), "");
}

TEST(SignedRecord, AForeignPointerIsABadSignatureAtTheCaller) {
  FirmwareTestMachine Machine;
  TEST_RECORD Record = {SIGNATURE_32('o', 't', 'h', 'r'), 0, {}};
  int Site = 0;
  std::string Report = Machine.ExpectStop([&] {
    // clang-format off
    Site = __LINE__; Zel::SignedRecord<&TEST_RECORD::Link>(&Record.Link, kTestRecordSignature);
    // clang-format on
  });
  EXPECT_EQ(Report, "ASSERT [BaseDebugLibSerialPortTests] " + Line(Site) + "CR has Bad Signature\r\n");
}

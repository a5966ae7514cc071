// Status codes reported to the machine's recording status-code protocol.
#include <Library/ReportStatusCodeLib.h>

#include <HostPkg/StatusCode.h>
#include <Library/UefiBootServicesTableLib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <HostPkg/FirmwareTestMachine.h>

using ::testing::HasSubstr;

namespace {

// Both GUIDs are passed explicitly in some cases, so a record carrying the library's defaults
// instead would fail the comparison.
constexpr EFI_GUID kCaller = {0x2f6b8d14, 0x5a03, 0x4c9e, {0x87, 0x1d, 0x6e, 0x40, 0xb2, 0x95, 0x0c, 0x3a}};
constexpr EFI_GUID kDataType = {0x9c5e0a47, 0x1b82, 0x4e36, {0xad, 0x14, 0x77, 0x03, 0xe9, 0x5c, 0x21, 0x68}};
constexpr EFI_STATUS_CODE_VALUE kValue = 0x03051001;

bool Same(const EFI_GUID &A, const EFI_GUID &B) {
  return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0;
}

// Gives 1, 8, 15 and so on, wrapping at 256: index 36 holds 253 and index 37 holds 4. Neighbouring
// bytes differ, so data copied from or to a shifted position does not compare equal.
std::vector<UINT8> Pattern(size_t Size) {
  std::vector<UINT8> Bytes(Size);
  for (size_t Index = 0; Index < Size; Index++) {
    Bytes[Index] = static_cast<UINT8>(Index * 7 + 1);
  }
  return Bytes;
}

// The reference points into the machine's own list, so it must not outlive Machine.
const std::vector<Host::StatusCodeRecord> &Records(FirmwareTestMachine &Machine) {
  return Machine.Machine().StatusCode().Records();
}

}  // namespace

// Needs a build whose property mask enables all three kinds. The last two types are refused by the
// switch on the kind, not by the mask.
TEST(ReportStatusCode, EachEnabledKindReachesTheProtocolFromTheDefaultCaller) {
  struct Case {
    EFI_STATUS_CODE_TYPE Type;
    bool Reported;
  };
  const Case Cases[] = {
      {EFI_PROGRESS_CODE, true},
      {EFI_ERROR_CODE | EFI_ERROR_MAJOR, true},
      {EFI_DEBUG_CODE, true},
      {0x00, false},  // no kind
      {0x04, false},  // no kind this library knows
  };
  for (const Case &Code : Cases) {
    // A new machine for each case starts with an empty record list, so the expected count is one
    // or zero and not a running total.
    FirmwareTestMachine Machine;
    EXPECT_EQ(ReportStatusCodeValue(Code.Type, kValue), Code.Reported ? EFI_SUCCESS : EFI_UNSUPPORTED) << Code.Type;
    // ASSERT rather than EXPECT, because index 0 is read below and must exist.
    ASSERT_EQ(Records(Machine).size(), Code.Reported ? 1u : 0u) << Code.Type;
    if (Code.Reported) {
      const Host::StatusCodeRecord &Record = Records(Machine)[0];
      // Type arrives whole, severity bits included: the library masks it only to decide whether to
      // report.
      EXPECT_EQ(Record.Type, Code.Type);
      EXPECT_EQ(Record.Value, kValue);
      EXPECT_EQ(Record.Instance, 0u);
      ASSERT_TRUE(Record.CallerId.has_value());
      EXPECT_TRUE(Same(*Record.CallerId, gBrindleFileGuid));
      // ReportStatusCodeValue passes no data record, so there is no data type to see.
      EXPECT_FALSE(Record.DataType.has_value());
      EXPECT_THAT(Machine.SerialOutput(), HasSubstr("STATUS CODE: type 0x"));
    }
  }
}

// Covers the retry after a failed lookup: the same call that is refused while the device is
// stopped succeeds once it is started, with no other step between.
TEST(ReportStatusCode, WithoutTheProtocolNothingIsReportedUntilItIsInstalled) {
  FirmwareTestMachine Machine;
  Host::StatusCodeDevice &Device = Machine.Machine().StatusCode();
  Device.Stop();
  const UINT8 Data[4] = {1, 2, 3, 4};
  EXPECT_EQ(ReportStatusCodeValue(EFI_PROGRESS_CODE, kValue), EFI_UNSUPPORTED);
  // The extended path builds its record first and meets the absent protocol only when sending it,
  // yet gives the same status as the plain path.
  EXPECT_EQ(ReportStatusCodeWithExtendedData(EFI_ERROR_CODE, kValue, 1, nullptr, nullptr, Data, sizeof(Data)),
            EFI_UNSUPPORTED);
  EXPECT_TRUE(Records(Machine).empty());
  Device.Start();
  EXPECT_EQ(ReportStatusCodeValue(EFI_PROGRESS_CODE, kValue), EFI_SUCCESS);
  EXPECT_EQ(Records(Machine).size(), 1u);
}

TEST(ReportStatusCode, ExtendedDataTravelsBehindItsHeader) {
  struct Case {
    const char *Name;
    const EFI_GUID *CallerId;
    const EFI_GUID *DataGuid;
    size_t Size;
    EFI_TPL Tpl;
  };
  // The first four run at or below TPL_NOTIFY and so ask for pool, with TPL_NOTIFY itself the
  // highest level that may. The last must use the stack, where 512 - 20 = 492 bytes is the exact
  // limit.
  const Case Cases[] = {
      {"defaults, small", nullptr, nullptr, 3, TPL_APPLICATION},
      {"own caller and type", &kCaller, &kDataType, 40, TPL_CALLBACK},
      {"larger than the stack record, from pool", nullptr, &kDataType, 4000, TPL_NOTIFY},
      {"the most a record can say", nullptr, nullptr, 0xFFFF, TPL_APPLICATION},
      {"the most the stack record holds, high level", &kCaller, nullptr, 492, TPL_HIGH_LEVEL},
  };
  for (const Case &Report : Cases) {
    FirmwareTestMachine Machine;
    std::vector<UINT8> Data = Pattern(Report.Size);
    EFI_TPL Old = gBS->RaiseTPL(Report.Tpl);
    EFI_STATUS Status = ReportStatusCodeWithExtendedData(EFI_ERROR_CODE, kValue, 7, Report.CallerId, Report.DataGuid,
                                                         Data.data(), Data.size());
    // The level is restored before any check, since a failing ASSERT returns from the test and
    // would leave it raised.
    gBS->RestoreTPL(Old);
    EXPECT_EQ(Status, EFI_SUCCESS) << Report.Name;
    ASSERT_EQ(Records(Machine).size(), 1u) << Report.Name;
    const Host::StatusCodeRecord &Record = Records(Machine)[0];
    EXPECT_EQ(Record.Instance, 7u);
    EXPECT_TRUE(Same(*Record.CallerId, Report.CallerId ? *Report.CallerId : gBrindleFileGuid)) << Report.Name;
    ASSERT_TRUE(Record.DataType.has_value());
    EXPECT_TRUE(Same(*Record.DataType, Report.DataGuid ? *Report.DataGuid : gEfiStatusCodeSpecificDataGuid))
        << Report.Name;
    // Compares length as well as bytes, so a Size cut short or a copy from the wrong offset shows
    // up.
    EXPECT_EQ(Record.Data, Data) << Report.Name;
  }
}

TEST(ReportStatusCode, DataTheRecordCannotHoldIsRefusedWithAMessage) {
  struct Case {
    const char *Name;
    size_t Size;
    EFI_TPL Tpl;
  };
  // Each case passes one limit by a single byte: 493 against 492 on the stack, and 0x10000 against
  // 0xFFFF. Cut to 16 bits, 0x10000 would become a size of 0, so it has to be refused although
  // pool is allowed at this level.
  const Case Cases[] = {
      {"one byte past the stack record at high level", 493, TPL_HIGH_LEVEL},
      {"more than the 16-bit size field says", 0x10000, TPL_APPLICATION},
  };
  for (const Case &Report : Cases) {
    FirmwareTestMachine Machine;
    std::vector<UINT8> Data = Pattern(Report.Size);
    EFI_TPL Old = gBS->RaiseTPL(Report.Tpl);
    EFI_STATUS Status =
        ReportStatusCodeWithExtendedData(EFI_ERROR_CODE, kValue, 0, nullptr, nullptr, Data.data(), Data.size());
    gBS->RestoreTPL(Old);
    EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES) << Report.Name;
    EXPECT_TRUE(Records(Machine).empty()) << Report.Name;
    // The library's message ends in a bare newline; the serial output shows it as carriage return
    // and newline.
    EXPECT_THAT(Machine.SerialOutput(), HasSubstr("Status code extended data is too large to be reported!\r\n"))
        << Report.Name;
  }
}

TEST(ReportStatusCode, WithoutBootServicesExtendedDataIsUnsupported) {
  FirmwareTestMachine Machine;
  const UINT8 Data[2] = {1, 2};
  EFI_BOOT_SERVICES *Saved = gBS;
  gBS = nullptr;
  EFI_STATUS Status = ReportStatusCodeWithExtendedData(EFI_ERROR_CODE, kValue, 0, nullptr, nullptr, Data, 2);
  // gBS is a global that other code here relies on, so it is put back straight after the call and
  // before the checks.
  gBS = Saved;
  EXPECT_EQ(Status, EFI_UNSUPPORTED);
  EXPECT_TRUE(Records(Machine).empty());
}

// Each case trips one of the two ASSERTs at the top of the function: the first a size with a NULL
// pointer, the second a pointer with size 0.
TEST(ReportStatusCode, DataAndItsSizeComeTogether) {
  struct Case {
    const char *Name;
    const VOID *Data;
    UINTN Size;
  };
  UINT8 Byte = 0;
  const Case Cases[] = {
      {"size without data", nullptr, 4},
      {"data without size", &Byte, 0},
  };
  for (const Case &Mismatch : Cases) {
    FirmwareTestMachine Machine;
    // ExpectStop runs the call and hands back the text of the stop, which is matched below.
    std::string Report = Machine.ExpectStop([&] {
      ReportStatusCodeWithExtendedData(EFI_ERROR_CODE, kValue, 0, nullptr, nullptr, Mismatch.Data, Mismatch.Size);
    });
    // The pattern leaves the line number open and ends where the two conditions still read alike,
    // so it fits both cases.
    EXPECT_THAT(Report, ::testing::ContainsRegex(R"(ReportStatusCodeLib\.cpp\([0-9]+\): !\(\(ExtendedData)"))
        << Mismatch.Name;
  }
}

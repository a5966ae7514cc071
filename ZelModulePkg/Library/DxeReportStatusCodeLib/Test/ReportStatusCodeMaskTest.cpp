// Built with progress codes masked off: they are refused before the
// protocol is even looked for, while the other kinds find it once.
#include <Library/ReportStatusCodeLib.h>

#include <HostPkg/StatusCode.h>
#include <Library/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

namespace {

int gLookups = 0;
EFI_LOCATE_PROTOCOL gMachineLocateProtocol = nullptr;

// The machine's LocateProtocol, counted.
EFI_STATUS EFIAPI CountedLocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  gLookups++;
  return gMachineLocateProtocol(Protocol, Registration, Interface);
}

}  // namespace

TEST(ReportStatusCodeMask, AMaskedKindIsUnsupportedWithoutLookingForTheProtocol) {
  FirmwareTestMachine Machine;
  EXPECT_FALSE(StatusCodeProgressEnabled());
  EXPECT_TRUE(StatusCodeErrorEnabled());
  EXPECT_TRUE(StatusCodeDebugEnabled());
  gLookups = 0;
  gMachineLocateProtocol = gBS->LocateProtocol;
  gBS->LocateProtocol = CountedLocateProtocol;
  EXPECT_EQ(ReportStatusCodeValue(EFI_PROGRESS_CODE, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(gLookups, 0);
  EXPECT_EQ(ReportStatusCodeValue(EFI_ERROR_CODE, 2), EFI_SUCCESS);
  EXPECT_EQ(ReportStatusCodeValue(EFI_DEBUG_CODE, 3), EFI_SUCCESS);
  EXPECT_EQ(gLookups, 1);  // found once, then remembered
  gBS->LocateProtocol = gMachineLocateProtocol;
  const auto &Records = Machine.Machine().StatusCode().Records();
  ASSERT_EQ(Records.size(), 2u);
  EXPECT_EQ(Records[0].Value, 2u);
  EXPECT_EQ(Records[1].Value, 3u);
}

// The DXE services table the constructor finds, and its refusal to go on
// without one.
#include <Library/DxeServicesTableLib.h>

#include <HostPkg/DxeServices.h>
#include <Library/UefiBootServicesTableLib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

TEST(DxeServicesTableLib, TheConstructorFindsTheMachinesTable) {
  FirmwareTestMachine Machine;
  ASSERT_EQ(gDS, Machine.Machine().DxeServices().Table());
  EXPECT_EQ(gDS->Hdr.Signature, DXE_SERVICES_SIGNATURE);
  EXPECT_EQ(gDS->Hdr.HeaderSize, sizeof(EFI_DXE_SERVICES));
  // The machine has no firmware volumes: nothing is ever left to dispatch.
  EXPECT_EQ(gDS->Dispatch(), EFI_NOT_FOUND);
  UINTN Count = 0;
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Map = nullptr;
  EXPECT_EQ(gDS->GetMemorySpaceMap(&Count, &Map), EFI_UNSUPPORTED);
  EXPECT_EQ(gDS->ProcessFirmwareVolume(nullptr, 0, nullptr), EFI_UNSUPPORTED);
}

TEST(DxeServicesTableLib, AMissingTableFailsTheConstructorsAssertion) {
  FirmwareTestMachine Machine;
  ASSERT_EQ(gBS->InstallConfigurationTable(&gEfiDxeServicesTableGuid, nullptr), EFI_SUCCESS);
  std::string Report = Machine.ExpectStop([] { DxeServicesTableLibConstructor(gImageHandle, gST); });
  EXPECT_THAT(Report, ::testing::HasSubstr("ASSERT_EFI_ERROR (Status = Not Found)"));
  EXPECT_THAT(Report, ::testing::ContainsRegex(R"(DxeServicesTableLib\.cpp\([0-9]+\): !EFI_ERROR \(Status\))"));
}

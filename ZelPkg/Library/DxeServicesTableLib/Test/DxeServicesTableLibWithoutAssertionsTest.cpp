// Built without assertions: a missing table leaves gDS NULL and the
// constructor's status says why.
#include <Library/DxeServicesTableLib.h>

#include <Library/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

TEST(DxeServicesTableLibWithoutAssertions, AMissingTableIsNotFoundAndLeavesNoTable) {
  FirmwareTestMachine Machine;
  ASSERT_NE(gDS, nullptr);
  ASSERT_EQ(gBS->InstallConfigurationTable(&gEfiDxeServicesTableGuid, nullptr), EFI_SUCCESS);
  EXPECT_EQ(DxeServicesTableLibConstructor(gImageHandle, gST), EFI_NOT_FOUND);
  EXPECT_EQ(gDS, nullptr);
}

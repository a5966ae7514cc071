// Built without assertions: a missing HOB list leaves the library with no
// list, and every walk finds nothing instead of reading through NULL.
#include <Library/HobLib.h>

#include <Guid/HobList.h>
#include <Guid/MemoryTypeInformation.h>
#include <Library/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

TEST(HobLibWithoutAssertions, AMissingListIsNotFoundAndWalksFindNothing) {
  FirmwareTestMachine Machine;
  ASSERT_NE(FindFirstGuidHob(&gEfiMemoryTypeInformationGuid), nullptr);
  ASSERT_EQ(gBS->InstallConfigurationTable(&gEfiHobListGuid, nullptr), EFI_SUCCESS);
  EXPECT_EQ(HobLibConstructor(gImageHandle, gST), EFI_NOT_FOUND);
  EXPECT_EQ(GetHobList(), nullptr);
  EXPECT_EQ(FindFirstGuidHob(&gEfiMemoryTypeInformationGuid), nullptr);
  EXPECT_EQ(GetBootModeHob(), (EFI_BOOT_MODE)BOOT_WITH_FULL_CONFIGURATION);
}

// With both component-name settings on, the installer publishes the driver
// binding alone, whatever names it is given.
#include <Library/UefiLib.h>

#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

#include "DriverModelFixture.h"

TEST(DriverModelWithoutNames, OnlyTheBindingIsInstalled) {
  FirmwareTestMachine Machine;
  TestDriver Driver;
  ASSERT_EQ(InstallDriverBindingAndComponentNames(Machine.ImageHandle(), Machine.SystemTable(), &Driver.Binding,
                                                  Machine.ImageHandle(), &Driver.Name, &Driver.Name2),
            EFI_SUCCESS);
  EXPECT_EQ(Driver.Binding.DriverBindingHandle, Machine.ImageHandle());
  EXPECT_EQ(Driver.Find(&gEfiDriverBindingProtocolGuid), &Driver.Binding);
  EXPECT_EQ(Driver.Find(&gEfiComponentNameProtocolGuid), nullptr);
  EXPECT_EQ(Driver.Find(&gEfiComponentName2ProtocolGuid), nullptr);
}

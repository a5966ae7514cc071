// Driver-health repair before a boot, on the machine's sample driver.
#include "../InternalBm.h"

#include <HostPkg/FirmwareTestMachine.h>
#include <HostPkg/HealthDriver.h>

#include <gtest/gtest.h>

using Trouble = Host::HealthDriver::Trouble;

TEST(DriverHealth, WithoutDriversNothingIsAsked) {
  FirmwareTestMachine Machine;
  // Starts at a wrong value, so the zero below proves that the count is written even when nothing
  // is found.
  UINTN Count = 7;
  EXPECT_EQ(EfiBootManagerGetDriverHealthInfo(&Count), nullptr);
  EXPECT_EQ(Count, 0u);
  // Has no result to check; it must simply return when there is no driver to ask.
  BmRepairAllControllers();
}

TEST(DriverHealth, EachTroubleGetsItsRemedyAndEveryLoopEnds) {
  struct Case {
    const char *What;
    Trouble Kind;
    EFI_DRIVER_HEALTH_STATUS After;
    UINTN Repairs;
    UINTN Starts;
  };
  // A repair that never helps is tried ten times and then given up, with the trouble still
  // reported. Reconnecting needs no repair but starts the driver a second time.
  const Case Cases[] = {
      {"repaired", Trouble::Repair, EfiDriverHealthStatusHealthy, 1, 1},
      {"repair that never helps, bounded", Trouble::NeverRepaired, EfiDriverHealthStatusRepairRequired, 10, 1},
      {"configuration without a form browser is skipped", Trouble::Configure,
       EfiDriverHealthStatusConfigurationRequired, 0, 1},
      {"reconnected", Trouble::Reconnect, EfiDriverHealthStatusHealthy, 0, 2},
  };
  for (const Case &C : Cases) {
    FirmwareTestMachine Machine;
    // Machine and driver are new for each case, so the counters start from zero. The driver is
    // declared second and is thus destroyed before the machine it refers to.
    Host::HealthDriver Driver(Machine.Machine(), C.Kind);
    Driver.Start();
    BmRepairAllControllers();
    EXPECT_EQ(Driver.Status(), C.After) << C.What;
    EXPECT_EQ(Driver.Repairs(), C.Repairs) << C.What;
    EXPECT_EQ(Driver.Starts(), C.Starts) << C.What;
  }
}

TEST(DriverHealth, AHealthyDriverGivesOneDriverWideAnswer) {
  FirmwareTestMachine Machine;
  Host::HealthDriver Driver(Machine.Machine(), Trouble::Repair);
  Driver.Start();
  UINTN Count = 0;
  // While there is trouble the entry names the controller concerned. Once repaired, the single
  // entry has a null controller and speaks for the driver as a whole.
  EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO *Before = EfiBootManagerGetDriverHealthInfo(&Count);
  ASSERT_EQ(Count, 1u);
  EXPECT_EQ(Before[0].ControllerHandle, Driver.Controller());
  EXPECT_EQ(Before[0].HealthStatus, UINT32(EfiDriverHealthStatusRepairRequired));
  // The list is freed with the count it came with, before Count is overwritten by the second
  // query.
  EfiBootManagerFreeDriverHealthInfo(Before, Count);
  BmRepairAllControllers();
  EFI_BOOT_MANAGER_DRIVER_HEALTH_INFO *After = EfiBootManagerGetDriverHealthInfo(&Count);
  ASSERT_EQ(Count, 1u);
  EXPECT_EQ(After[0].ControllerHandle, nullptr);
  EXPECT_EQ(After[0].DriverHealthHandle, Driver.ImageHandle());
  EXPECT_EQ(After[0].HealthStatus, UINT32(EfiDriverHealthStatusHealthy));
  EfiBootManagerFreeDriverHealthInfo(After, Count);
}

TEST(DriverHealth, ADriverThatNeedsARebootGetsAWarmReset) {
  FirmwareTestMachine Machine;
  Host::HealthDriver Driver(Machine.Machine(), Trouble::Reboot);
  Driver.Start();
  // A reset of the test machine arrives as an exception, so control never gets past the call when
  // the reset happens. Returning normally is the failure.
  try {
    BmRepairAllControllers();
    ADD_FAILURE() << "no reset";
  } catch (const Host::MachineTerminated &Reset) {
    EXPECT_EQ(Reset.ExitCode, 11) << "a warm reset";
  }
}

// A test machine whose HII configuration routing is the firmware's, not
// the machine's stand-in: the routing is installed as a driver's entry
// would install it, before the test program's library constructors look
// for it.
#pragma once

#include <Library/HiiConfigRoutingLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <gtest/gtest.h>

class HiiRoutingTestMachine : public FirmwareTestMachine {
 public:
  HiiRoutingTestMachine() : FirmwareTestMachine(kConstructorsLater, {.StandInConfigRouting = false}) {
    // What the boot-services constructor sets, which has not run yet.
    gBS = SystemTable()->BootServices;
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(HiiConfigRoutingInstall(&Handle), EFI_SUCCESS);
    RunConstructors();
  }
};

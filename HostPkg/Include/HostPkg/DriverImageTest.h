// Module tests of support drivers: HostPkg/DriverImages.h with the test
// failing when a driver did not start.
#pragma once

#include <HostPkg/DriverImages.h>

#include <gtest/gtest.h>

namespace Host {

inline void StartDrivers(TestMachine &Machine, const std::vector<std::string> &Names) {
  const std::string Failed = StartDriverImages(Machine, Names);
  EXPECT_EQ(Failed, "") << "did not start";
}

}  // namespace Host

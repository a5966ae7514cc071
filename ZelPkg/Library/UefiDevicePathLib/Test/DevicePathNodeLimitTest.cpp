// A build whose device paths may have at most three nodes, the end node
// included: a longer path is invalid for every routine that measures it.
#include <HostPkg/DevicePathTestBytes.h>

#include <HostPkg/FirmwareTestMachine.h>

#include <Library/DevicePathLib.h>

#include <gtest/gtest.h>

namespace {

using namespace DevicePathTest;

TEST(DevicePathNodeLimit, PathsAboveTheLimitAreInvalid) {
  FirmwareTestMachine Machine;
  const struct {
    const char *Name;
    Bytes Path;
    bool Valid;
  } Cases[] = {
      {"end node alone", End(), true},
      {"two nodes and the end", Path({Pci(1, 0), Controller(1)}), true},
      {"an End-Instance counts", Join({Pci(1, 0), EndInstance(), Controller(1), End()}), false},
      {"three nodes and the end", Path({Pci(1, 0), Controller(1), Controller(2)}), false},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(IsDevicePathValid(AsPath(C.Path), C.Path.size()), C.Valid ? TRUE : FALSE);
    EXPECT_EQ(GetDevicePathSize(AsPath(C.Path)), C.Valid ? C.Path.size() : 0u);
  }
}

}  // namespace

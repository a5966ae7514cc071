// What PcdDebugFeatureMask switches on. This source is built into programs
// with different masks; each checks the behaviour its own mask asks for.
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {
constexpr UINT8 kMask = FixedPcdGet8(PcdDebugFeatureMask);
}  // namespace

TEST(DebugSwitches, AnAssertionEndsAsTheFeatureMaskSays) {
  FirmwareTestMachine Machine;
  int Evaluated = 0;
  auto Condition = [&] {
    Evaluated++;
    return false;
  };
  bool Returned = false;
  std::string Stop;
  try {
    ASSERT(Condition());
    Returned = true;
  } catch (const Host::MachineTerminated &Terminated) {
    Stop = Terminated.what();
  }

  if ((kMask & 0x01) == 0) {
    // Assertions off: the condition is not even evaluated.
    EXPECT_EQ(Evaluated, 0);
    EXPECT_TRUE(Returned);
    EXPECT_EQ(Machine.SerialOutput(), "");
    return;
  }
  EXPECT_EQ(Evaluated, 1);
  EXPECT_THAT(Machine.SerialOutput(), StartsWith("ASSERT [" + std::string(gEfiCallerBaseName) + "] "));
  if ((kMask & 0x10) != 0) {
    // The breakpoint wins over the dead loop.
    EXPECT_THAT(Stop, HasSubstr("breakpoint"));
  } else if ((kMask & 0x20) != 0) {
    EXPECT_THAT(Stop, HasSubstr("dead loop"));
  } else {
    EXPECT_TRUE(Returned) << "stopped: " << Stop;
  }
}

TEST(DebugSwitches, MessagesAndDebugCodeFollowTheirBits) {
  FirmwareTestMachine Machine;
  DEBUG((DEBUG_ERROR, "shown\n"));
  EXPECT_EQ(Machine.SerialOutput(), (kMask & 0x02) != 0 ? "shown\r\n" : "");
  bool Ran = false;
  DEBUG_CODE_BEGIN();
  Ran = true;
  DEBUG_CODE_END();
  EXPECT_EQ(Ran, (kMask & 0x04) != 0);
}

// The constructor's check of the fixed frequency setting, built once with a
// setting below 1 MHz and once with none.
#include <Library/ArmArchTimerLib.h>
#include <Library/PcdLib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

TEST(ArchTimerFrequency, TheConstructorChecksTheSettingOnlyWhenThereIsOne) {
  FirmwareTestMachine Machine(FirmwareTestMachine::kConstructorsLater);
  if constexpr (PcdGet32(PcdArmArchTimerFreqInHz) == 0) {
    Machine.RunConstructors();
    EXPECT_EQ(ArchTimerLibConstructor(), RETURN_SUCCESS);
  } else {
    std::string Report = Machine.ExpectStop([&] { Machine.RunConstructors(); });
    EXPECT_THAT(Report, ::testing::ContainsRegex(R"(ArmArchTimerLib\.cpp\([0-9]+\): kFixedFrequency / 1000000 != 0)"));
  }
}

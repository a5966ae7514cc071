// ResetSystem ends the run with the reset's status and message.
#include <HostPkg/TestFolder.h>
#include <HostPkg/Machine.h>
#include <HostMmio.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

// Runs ResetSystem on host machines where the end of the run surfaces as a thrown
// Host::MachineTerminated, so a test can inspect the exit code and message and carry on.
// NewMachine sets ThrowOnTerminate on the machine it builds, which both tests rely on. The first
// test takes a table of reset types and reset data, with a new machine for each row. The second
// stores a variable and sends serial bytes, resets, then reads the log file directly and the
// variable through another machine over the same store.
std::unique_ptr<Host::Machine> NewMachine(const std::string &VariableFile, const std::string &SerialFile = "") {
  Host::MachineConfig Config;
  Config.VariableFile = VariableFile;
  Config.SerialFile = SerialFile;
  Config.VirtualClock = true;
  auto Machine = std::make_unique<Host::Machine>(Config);
  Machine->ThrowOnTerminate = true;
  return Machine;
}

TEST(Reset, EachResetTypeEndsTheRunWithItsStatus) {
  struct Case {
    EFI_RESET_TYPE Type;
    std::optional<std::u16string> Data;  // with its terminator unless Size cuts it
    UINTN Size;                          // bytes of reset data; kWhole: the string and its terminator
    int ExitCode;
    std::string Message;
  };
  // Stands in the Size column for the full string; the loop turns it into a byte count before the
  // call, so MAX_UINTN itself is not passed on.
  constexpr UINTN kWhole = MAX_UINTN;
  // Sizes are in bytes, so 6 bytes of "abcdef" are three CHAR16 and the message shows "abc". The
  // vendor string is built with its length, 19, to keep the NUL inside it; the message stops at
  // that NUL. Type 7 lies outside the enumeration and is expected to end like a cold reset.
  const Case Cases[] = {
      {EfiResetCold, std::nullopt, 0, 10, "reset: cold"},
      {EfiResetWarm, u"update done", kWhole, 11, "reset: warm (update done)"},
      {EfiResetShutdown, u"ignored", 0, 12, "reset: shutdown"},
      {EfiResetPlatformSpecific, std::u16string(u"vendor\0GUID follows", 19), kWhole, 13,
       "reset: platform-specific (vendor)"},
      {EfiResetCold, u"abcdef", 6, 10, "reset: cold (abc)"},
      {EfiResetWarm, u"\u00dcber", kWhole, 11,
       "reset: warm (\xc3\x9c"
       "ber)"},
      {static_cast<EFI_RESET_TYPE>(7), std::nullopt, 0, 10, "reset: cold"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Message);
    auto M = NewMachine("");
    std::u16string Data = C.Data.value_or(u"");
    // "update done" has 11 characters, so kWhole becomes (11 + 1) * 2 = 24 bytes.
    UINTN Size = C.Size == kWhole ? (Data.size() + 1) * sizeof(CHAR16) : C.Size;
    try {
      M->RuntimeServices()->ResetSystem(C.Type, EFI_SUCCESS, Size, C.Data ? Data.data() : nullptr);
      // Reached only if no exception left ResetSystem; without it a plain return would pass
      // unnoticed.
      ADD_FAILURE() << "ResetSystem returned";
    } catch (const Host::MachineTerminated &Stop) {
      EXPECT_EQ(Stop.ExitCode, C.ExitCode);
      EXPECT_EQ(std::string(Stop.what()), C.Message);
    }
  }
}

TEST(Reset, WhatWasWrittenBeforeAResetIsKept) {
  const Host::TestFolder Scratch("zel-reset");
  const std::filesystem::path &Folder = Scratch.Path();
  const std::string Store = (Folder / "store").string();
  const std::string Log = (Folder / "serial.log").string();
  EFI_GUID Vendor = {0x1f0e33a4, 0x6d2b, 0x4e8c, {0x9b, 0x57, 0x3a, 0x10, 0xc4, 0x7e, 0x2d, 0x91}};
  CHAR16 Name[] = u"BootNext";
  UINT16 Value = 0x0003;
  {
    auto M = NewMachine(Store, Log);
    ASSERT_EQ(
        M->RuntimeServices()->SetVariable(
            Name, &Vendor, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
            sizeof(Value), &Value),
        EFI_SUCCESS);
    // Output with no line end yet, as an image writes just before it resets.
    HostMmioWrite32(0x7FF80030, 0x301);
    for (char Byte : std::string("rebooting")) {
      HostMmioWrite8(0x7FF80000, static_cast<UINT8>(Byte));
    }
    EXPECT_THROW(M->RuntimeServices()->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr), Host::MachineTerminated);
    // The machine is still alive here, so the text must have reached the file through the reset
    // and not through the machine's destructor.
    std::ifstream In(Log);
    std::stringstream Text;
    Text << In.rdbuf();
    EXPECT_EQ(Text.str(), "rebooting") << "the serial log is flushed by the reset";
  }
  // The first machine is gone at the end of the block above, so the value can only come back
  // through the store file.
  auto M = NewMachine(Store);
  UINT16 Read = 0;
  UINTN Size = sizeof(Read);
  EXPECT_EQ(M->RuntimeServices()->GetVariable(Name, &Vendor, nullptr, &Size, &Read), EFI_SUCCESS);
  EXPECT_EQ(Read, Value);
}

}  // namespace

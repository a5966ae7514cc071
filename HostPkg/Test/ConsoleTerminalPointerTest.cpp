// The terminal's mouse reports as the simple pointer's state: cells become
// counts at the screen's resolution, the first report first sweeps past the
// top left corner (again after a reset), cells beyond the screen are its
// last ones, and the terminal's reports are off while no program looks at
// the pointer.
#include <HostPkg/ConsoleInput.h>
#include <HostPkg/ConsoleScreen.h>
#include <HostPkg/TestMachine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace Host {
namespace {

struct Motion {
  INT32 X;
  INT32 Y;
  bool Left;
  bool Right;

  friend bool operator==(const Motion &, const Motion &) = default;
};

class ConsoleTerminalPointerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(Pipe), 0);
    Machine_ = MakeTestMachine();
    Input_ = std::make_unique<ConsoleInput>(*Machine_);
    Input_->UseTerminal(Pipe[0], Screen_);
    ASSERT_EQ(Input_->CreateEvents(), EFI_SUCCESS);
  }
  void TearDown() override {
    Input_.reset();
    Machine_.reset();
    ::close(Pipe[0]);
    ::close(Pipe[1]);
  }

  // Types Bytes on the terminal and reads every report the pointer has.
  std::vector<Motion> Read(const std::string &Bytes) {
    EXPECT_EQ(::write(Pipe[1], Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size()));
    std::vector<Motion> Reports;
    EFI_SIMPLE_POINTER_STATE State{};
    while (Input_->GetPointerState(&State) == EFI_SUCCESS) {
      Reports.push_back(
          {State.RelativeMovementX, State.RelativeMovementY, State.LeftButton != FALSE, State.RightButton != FALSE});
    }
    return Reports;
  }

  int Pipe[2] = {-1, -1};
  ConsoleScreen Screen_{80, 25, 0x07};
  std::unique_ptr<Machine> Machine_;
  std::unique_ptr<ConsoleInput> Input_;
};

TEST_F(ConsoleTerminalPointerTest, CellsBecomeCountsAtTheScreensResolution) {
  EXPECT_TRUE(Input_->HasPointer());
  EXPECT_EQ(Read("\x1b[<0;10;5M"),
            (std::vector<Motion>{{-80 * 50, -25 * 50, false, false}, {9 * 50, 4 * 50, true, false}}));
  EXPECT_EQ(Input_->Pointer()->Mode->ResolutionX, 80u);
  EXPECT_EQ(Input_->Pointer()->Mode->ResolutionY, 25u);
  // Then only the motion from the last cell, and the buttons as held.
  EXPECT_EQ(Read("\x1b[<32;12;4M\x1b[<0;12;4m"),
            (std::vector<Motion>{{2 * 50, -1 * 50, true, false}, {0, 0, false, false}}));
  // A cell beyond the screen is its last one.
  EXPECT_EQ(Read("\x1b[<2;300;90M"), (std::vector<Motion>{{(80 - 12) * 50, (25 - 4) * 50, false, true}}));
  EXPECT_TRUE(Read("x").empty());
}

TEST_F(ConsoleTerminalPointerTest, AResetMakesTheNextReportSweepAgain) {
  EXPECT_EQ(Read("\x1b[<0;10;5M\x1b[<0;10;5m").size(), 3u);
  EXPECT_EQ(Read("\x1b[<0;20;7m"), (std::vector<Motion>{{10 * 50, 2 * 50, false, false}}));
  // A program that starts using the pointer resets it: it cannot know where
  // the last one left it.
  ASSERT_EQ(Input_->Pointer()->Reset(Input_->Pointer(), FALSE), EFI_SUCCESS);
  EXPECT_EQ(Read("\x1b[<0;3;2M"),
            (std::vector<Motion>{{-80 * 50, -25 * 50, false, false}, {2 * 50, 1 * 50, true, false}}));
}

// Reading keys with no look at the pointer between them (the shell prompt
// after an editor) turns the reports off; the next look turns them on.
TEST_F(ConsoleTerminalPointerTest, ReportsStopWhileOnlyKeysAreRead) {
  int Output[2] = {-1, -1};
  ASSERT_EQ(::pipe(Output), 0);
  ASSERT_EQ(::fcntl(Output[0], F_SETFL, O_NONBLOCK), 0);
  TerminalGuard::Engage(Pipe[0], Output[1]);
  const auto Written = [&Output] {
    std::string Text(256, '\0');
    const ssize_t Size = ::read(Output[0], Text.data(), Text.size());
    Text.resize(Size > 0 ? static_cast<size_t>(Size) : 0);
    return Text;
  };
  const std::string On = "\x1b[?1000h\x1b[?1002h\x1b[?1006h", Off = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
  EXPECT_TRUE(Read("").empty());
  EXPECT_EQ(Written(), On);
  // An editor looks at the pointer between its keys: the reports stay on.
  EFI_INPUT_KEY Key{};
  for (const char *Typed : {"a", "b", "c"}) {
    EXPECT_TRUE(Read(Typed).empty());
    EXPECT_EQ(Input_->ReadKeyStroke(&Key), EFI_SUCCESS);
  }
  EXPECT_EQ(Written(), "");
  // Keys alone after a last look: off at the second.
  EXPECT_TRUE(Read("").empty());
  ASSERT_EQ(::write(Pipe[1], "de", 2), 2);
  EXPECT_EQ(Input_->ReadKeyStroke(&Key), EFI_SUCCESS);
  EXPECT_EQ(Written(), "");
  EXPECT_EQ(Input_->ReadKeyStroke(&Key), EFI_SUCCESS);
  EXPECT_EQ(Written(), Off);
  EXPECT_TRUE(Read("").empty());
  EXPECT_EQ(Written(), On);
  TerminalGuard::Release();
  ::close(Output[0]);
  ::close(Output[1]);
}

}  // namespace
}  // namespace Host

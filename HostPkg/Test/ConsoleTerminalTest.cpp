// The console on a terminal: raw mode and its restore on every way out,
// typed bytes read with the Esc timeout, and colours.
#include <HostPkg/ConsoleTerminal.h>
#include <Protocol/SimpleTextOut.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace Host {
namespace {

// A pseudo-terminal in its initial (cooked) settings.
struct Pty {
  // O_NOCTTY on both ends keeps the pair from becoming the test process's controlling terminal. If
  // any step fails, Slave stays -1, which is what the tests assert on before they go on.
  Pty() {
    Master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (Master >= 0 && ::grantpt(Master) == 0 && ::unlockpt(Master) == 0) {
      Slave = ::open(::ptsname(Master), O_RDWR | O_NOCTTY);
    }
  }
  ~Pty() {
    if (Slave >= 0) {
      ::close(Slave);
    }
    if (Master >= 0) {
      ::close(Master);
    }
  }
  // Read through the slave end, the same descriptor the guard is given, so the result shows what
  // the guard changed. A failed tcgetattr leaves the zeroed structure.
  struct termios Settings() const {
    struct termios Current {};
    ::tcgetattr(Slave, &Current);
    return Current;
  }
  int Master = -1;
  int Slave = -1;
};

// Compared field by field because a termios may hold padding and members that do not matter here.
// Of the control characters just VMIN and VTIME count, the two that govern reads outside canonical
// mode.
bool SameSettings(const struct termios &A, const struct termios &B) {
  return A.c_iflag == B.c_iflag && A.c_oflag == B.c_oflag && A.c_cflag == B.c_cflag && A.c_lflag == B.c_lflag &&
         A.c_cc[VMIN] == B.c_cc[VMIN] && A.c_cc[VTIME] == B.c_cc[VTIME];
}

TEST(ConsoleTerminalTest, RawModeTakesEveryKeyAndReleaseRestores) {
  Pty Terminal;
  ASSERT_GE(Terminal.Slave, 0);
  const struct termios Before = Terminal.Settings();
  // The pair has to start in canonical mode, or the checks on the raw settings below would prove
  // nothing.
  ASSERT_TRUE(Before.c_lflag & ICANON);

  TerminalGuard::Engage(Terminal.Slave, -1);
  EXPECT_TRUE(TerminalGuard::Engaged());
  const struct termios Raw = Terminal.Settings();
  // The masked value is false only when all four bits are clear, so one flag left on fails the
  // check.
  EXPECT_FALSE(Raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(Raw.c_iflag & (IXON | ICRNL));
  EXPECT_TRUE(Raw.c_oflag & OPOST);  // host messages keep their line ends

  TerminalGuard::Release();
  EXPECT_FALSE(TerminalGuard::Engaged());
  EXPECT_TRUE(SameSettings(Terminal.Settings(), Before));
  TerminalGuard::Release();  // again: nothing left to do
  EXPECT_TRUE(SameSettings(Terminal.Settings(), Before));
}

TEST(ConsoleTerminalTest, FatalSignalsAndExitRestoreTheTerminal) {
  // Zero is no signal number, so it can mark the run that leaves through exit().
  const int kWays[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, 0 /* exit() */};
  for (int Signal : kWays) {
    SCOPED_TRACE(Signal == 0 ? std::string("exit") : std::string(strsignal(Signal)));
    Pty Terminal;
    ASSERT_GE(Terminal.Slave, 0);
    const struct termios Before = Terminal.Settings();
    int Output[2];
    ASSERT_EQ(::pipe(Output), 0);

    // The guard is engaged in a child because the signal has to end a whole process. The parent
    // keeps its own slave descriptor and can read the settings after the child is gone.
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      // The default action of SIGQUIT dumps core; a zero limit keeps the test from leaving a file
      // behind.
      struct rlimit NoCore {
        0, 0
      };
      ::setrlimit(RLIMIT_CORE, &NoCore);
      ::close(Output[0]);
      TerminalGuard::Engage(Terminal.Slave, Output[1]);
      if (Signal != 0) {
        ::raise(Signal);
        ::_exit(100);  // the signal did not end the process
      }
      // Unlike _exit above, std::exit runs the atexit handlers and static destructors, the way out
      // this run is about.
      std::exit(0);
    }
    ::close(Output[1]);
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    if (Signal != 0) {
      // The wait status must still name the signal: restoring the terminal may not turn a fatal
      // signal into an ordinary exit.
      ASSERT_TRUE(WIFSIGNALED(Status)) << "status " << Status;
      EXPECT_EQ(WTERMSIG(Status), Signal);
    } else {
      ASSERT_TRUE(WIFEXITED(Status));
      EXPECT_EQ(WEXITSTATUS(Status), 0);
    }
    EXPECT_TRUE(SameSettings(Terminal.Settings(), Before));
    std::string Closing;
    char Buffer[256];
    // The loop ends at end of file, which needs every write end closed: the parent closed its copy
    // above and the child's went with the process.
    for (ssize_t Count; (Count = ::read(Output[0], Buffer, sizeof(Buffer))) > 0;) {
      Closing.append(Buffer, static_cast<std::size_t>(Count));
    }
    ::close(Output[0]);
    // Attributes off, scroll region reset, cursor shown: exactly once.
    EXPECT_EQ(Closing,
              "\x1b[0m\x1b"
              "7\x1b[r\x1b"
              "8\x1b[?25h\r\n");
  }
}

class TerminalInputTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(Pipe), 0); }
  void TearDown() override {
    ::close(Pipe[0]);
    // A test that closes the write end itself sets it to -1, so the descriptor is not closed a
    // second time here.
    if (Pipe[1] >= 0) {
      ::close(Pipe[1]);
    }
  }
  void Type(const std::string &Bytes) {
    ASSERT_EQ(::write(Pipe[1], Bytes.data(), Bytes.size()), (ssize_t)Bytes.size());
  }
  int Pipe[2] = {-1, -1};
};

// Poll takes its wait in nanoseconds, so 50 * kMillisecond is 50000000.
constexpr UINT64 kMillisecond = 1000000;

TEST_F(TerminalInputTest, LoneEscIsDecidedAfterTheTimeout) {
  TerminalInput Input(Pipe[0]);
  std::vector<ConsoleKey> Keys;
  std::vector<TerminalMouse> Mouse;
  Type("\x1b");
  Input.Poll(0, Keys, Mouse);
  EXPECT_TRUE(Keys.empty());  // could still become a sequence

  const auto Start = std::chrono::steady_clock::now();
  // Bounded at 100 polls of 50 ms, about five seconds, so a key that never comes fails the test
  // instead of hanging it.
  for (int Tries = 0; Keys.empty() && Tries < 100; ++Tries) {
    Input.Poll(50 * kMillisecond, Keys, Mouse);
  }
  const auto Waited = std::chrono::steady_clock::now() - Start;
  ASSERT_EQ(Keys, (std::vector<ConsoleKey>{{SCAN_ESC, CHAR_NULL, 0}}));
  // The clock starts after the first Poll has already taken in the ESC, so the measured wait can
  // be slightly shorter than the timeout; 5 ms allow for that.
  EXPECT_GE(Waited, TerminalInput::kEscapeTimeout - std::chrono::milliseconds(5));
}

TEST_F(TerminalInputTest, SequencesAcrossReadsAndEndOfInput) {
  TerminalInput Input(Pipe[0]);
  std::vector<ConsoleKey> Keys;
  std::vector<TerminalMouse> Mouse;
  Type("a\x1b[");
  Input.Poll(0, Keys, Mouse);
  Type("1;5D\x1b");
  Input.Poll(0, Keys, Mouse);
  // The first read ends inside a sequence that the second completes: ESC [ 1 ; 5 D is Left with
  // modifier 5, which is 1 plus 4 for Ctrl. The ESC typed last is still pending, hence two keys
  // and not three.
  EXPECT_EQ(Keys, (std::vector<ConsoleKey>{{SCAN_NULL, u'a', 0}, {SCAN_LEFT, CHAR_NULL, EFI_LEFT_CONTROL_PRESSED}}));

  // End of input settles the pending ESC at once, however long the wait may be.
  ::close(Pipe[1]);
  Pipe[1] = -1;
  const auto Start = std::chrono::steady_clock::now();
  Input.Poll(10000 * kMillisecond, Keys, Mouse);
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5));
  EXPECT_TRUE(Input.Closed());
  EXPECT_EQ(Keys.back(), (ConsoleKey{SCAN_ESC, CHAR_NULL, 0}));
  // The count shows that the earlier keys were kept and the ESC was added once.
  EXPECT_EQ(Keys.size(), 3u);
}

// A mouse report split over two reads is still one report, and the keys
// around it come through.
TEST_F(TerminalInputTest, MouseReportsAcrossReads) {
  TerminalInput Input(Pipe[0]);
  std::vector<ConsoleKey> Keys;
  std::vector<TerminalMouse> Mouse;
  Type("a\x1b[<0;1");
  Input.Poll(0, Keys, Mouse);
  // The cut falls inside the column number: a parser that settled early would report column 1
  // instead of 12.
  EXPECT_TRUE(Mouse.empty());
  Type("2;7Mb");
  Input.Poll(0, Keys, Mouse);
  EXPECT_EQ(Keys, (std::vector<ConsoleKey>{{SCAN_NULL, u'a', 0}, {SCAN_NULL, u'b', 0}}));
  EXPECT_EQ(Mouse, (std::vector<TerminalMouse>{{12, 7, true, false}}));
}

TEST(ConsoleTerminalTest, AttributesBecomeAnsiColours) {
  struct Case {
    UINT8 Attribute;
    const char *Sequence;
  };
  // The two colour orders swap red and blue: EFI_BLUE is 1 and becomes 34, EFI_RED is 4 and
  // becomes 31. Bright foregrounds move from the 30s to the 90s, so EFI_YELLOW (14, the bright
  // form of 6) becomes 93.
  const Case kCases[] = {
      {EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK), "\x1b[0;37;40m"},
      {EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE), "\x1b[0;93;44m"},
      {EFI_TEXT_ATTR(EFI_RED, EFI_CYAN), "\x1b[0;31;46m"},
      {EFI_TEXT_ATTR(EFI_BLUE, EFI_BROWN), "\x1b[0;34;43m"},
      {EFI_TEXT_ATTR(EFI_LIGHTCYAN, EFI_MAGENTA), "\x1b[0;96;45m"},
      {EFI_TEXT_ATTR(EFI_DARKGRAY, EFI_GREEN), "\x1b[0;90;42m"},
      {EFI_TEXT_ATTR(EFI_WHITE, EFI_LIGHTGRAY), "\x1b[0;97;47m"},
      {EFI_TEXT_ATTR(EFI_BLACK, EFI_RED), "\x1b[0;30;41m"},
  };
  for (const Case &Entry : kCases) {
    // The cast makes a failure print the attribute as a number; a UINT8 would be streamed as a
    // character.
    EXPECT_EQ(AnsiAttribute(Entry.Attribute), Entry.Sequence) << static_cast<unsigned>(Entry.Attribute);
  }
}

}  // namespace
}  // namespace Host

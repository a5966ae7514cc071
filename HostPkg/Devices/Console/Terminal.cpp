// The console on a real terminal.
#include <HostPkg/ConsoleTerminal.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iterator>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace Host {

namespace {

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Plain data only: the signal handler reads it.
struct TerminalState {
  volatile sig_atomic_t Engaged;
  int InputFd;
  bool HaveSettings;
  struct termios Saved;
  int OutputFd;
  struct sigaction OldActions[4];
  bool AtExitRegistered;
  volatile sig_atomic_t MouseReported;
};
TerminalState gTerminal{0, -1, false, {}, -1, {}, false, 0};

constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

// Attributes off, scroll region reset (with the cursor kept where it was),
// cursor shown, and a fresh line for whatever the user's shell prints next.
constexpr char kClosingSequence[] =
    "\x1b[0m\x1b"
    "7\x1b[r\x1b"
    "8\x1b[?25h\r\n";

void WriteAll(int Fd, const char *Data, std::size_t Size) {
  while (Size > 0) {
    const ssize_t Written = ::write(Fd, Data, Size);
    if (Written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;  // a closed or broken output loses the rest; nothing better to do
    }
    Data += Written;
    Size -= static_cast<std::size_t>(Written);
  }
}

// Async-signal-safe: tcsetattr and write only.
void RestoreSettings() {
  if (!gTerminal.Engaged) {
    return;
  }
  gTerminal.Engaged = 0;
  if (gTerminal.HaveSettings) {
    ::tcsetattr(gTerminal.InputFd, TCSANOW, &gTerminal.Saved);
  }
  if (gTerminal.OutputFd >= 0) {
    if (gTerminal.MouseReported) {
      gTerminal.MouseReported = 0;
      WriteAll(gTerminal.OutputFd, kMouseOff, sizeof(kMouseOff) - 1);
    }
    WriteAll(gTerminal.OutputFd, kClosingSequence, sizeof(kClosingSequence) - 1);
  }
}

void OnFatalSignal(int Signal) {
  RestoreSettings();
  // SA_RESETHAND put the default action back: the signal ends the process
  // as it would have without us.
  ::raise(Signal);
}

void OnExit() {
  TerminalGuard::Release();
}

int AnsiColour(unsigned Uefi) {
  // UEFI colours are blue 1, green 2, red 4; ANSI has red 1, green 2, blue 4.
  return static_cast<int>(((Uefi & 1) << 2) | (Uefi & 2) | ((Uefi & 4) >> 2));
}

}  // namespace

void TerminalGuard::Engage(int InputFd, int OutputFd) {
  if (gTerminal.Engaged) {
    return;
  }
  gTerminal.InputFd = InputFd;
  gTerminal.OutputFd = OutputFd;
  gTerminal.HaveSettings = ::isatty(InputFd) && ::tcgetattr(InputFd, &gTerminal.Saved) == 0;
  if (gTerminal.HaveSettings) {
    struct termios Raw = gTerminal.Saved;
    // Every key reaches the firmware as typed: no echo, no line editing, and
    // Ctrl-C, Ctrl-S and friends are keys rather than signals or flow control.
    // Output processing stays on so host messages on stderr keep their lines.
    Raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    Raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    Raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    Raw.c_cflag |= CS8;
    Raw.c_cc[VMIN] = 1;
    Raw.c_cc[VTIME] = 0;
    ::tcsetattr(InputFd, TCSANOW, &Raw);
  }
  gTerminal.Engaged = 1;

  struct sigaction Action {};
  Action.sa_handler = OnFatalSignal;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESETHAND;
  for (std::size_t Index = 0; Index < std::size(kFatalSignals); ++Index) {
    ::sigaction(kFatalSignals[Index], &Action, &gTerminal.OldActions[Index]);
  }
  if (!gTerminal.AtExitRegistered) {
    gTerminal.AtExitRegistered = true;
    std::atexit(OnExit);
  }
}

void TerminalGuard::Release() {
  if (!gTerminal.Engaged) {
    return;
  }
  RestoreSettings();
  for (std::size_t Index = 0; Index < std::size(kFatalSignals); ++Index) {
    ::sigaction(kFatalSignals[Index], &gTerminal.OldActions[Index], nullptr);
  }
}

bool TerminalGuard::Engaged() {
  return gTerminal.Engaged != 0;
}

void TerminalGuard::ReportMouse() {
  if (!gTerminal.Engaged || gTerminal.MouseReported || gTerminal.OutputFd < 0) {
    return;
  }
  gTerminal.MouseReported = 1;
  WriteAll(gTerminal.OutputFd, kMouseOn, sizeof(kMouseOn) - 1);
}

void TerminalGuard::StopMouse() {
  if (!gTerminal.Engaged || !gTerminal.MouseReported || gTerminal.OutputFd < 0) {
    return;
  }
  gTerminal.MouseReported = 0;
  WriteAll(gTerminal.OutputFd, kMouseOff, sizeof(kMouseOff) - 1);
}

std::string AnsiAttribute(UINT8 Attribute) {
  const int Foreground = ((Attribute & 0x08) ? 90 : 30) + AnsiColour(Attribute & 0x07);
  const int Background = 40 + AnsiColour((Attribute >> 4) & 0x07);
  return "\x1b[0;" + std::to_string(Foreground) + ";" + std::to_string(Background) + "m";
}

void TerminalScreen::SetRows(UINTN Rows) {
  Out_ += "\x1b[1;" + std::to_string(Rows) + "r";
  CursorKnown_ = false;  // setting the region homes the cursor
}

void TerminalScreen::MoveTo(UINTN Column, UINTN Row) {
  if (CursorKnown_ && Column == Column_ && Row == Row_) {
    return;
  }
  Out_ += "\x1b[" + std::to_string(Row + 1) + ";" + std::to_string(Column + 1) + "H";
  CursorKnown_ = true;
  Column_ = Column;
  Row_ = Row;
}

void TerminalScreen::UseAttribute(UINT8 Attribute) {
  if (Attribute_ != Attribute) {
    Out_ += AnsiAttribute(Attribute);
    Attribute_ = Attribute;
  }
}

void TerminalScreen::CellWritten(UINTN Column, UINTN Row) {
  const ScreenCell &Cell = Screen_.Cell(Column, Row);
  MoveTo(Column, Row);
  UseAttribute(Cell.Attribute);
  AppendUtf8(Out_, Cell.Char);
  // After the mode's last column the terminal may wrap or not; find out by
  // positioning again.
  if (++Column_ >= Screen_.Columns()) {
    CursorKnown_ = false;
  }
}

void TerminalScreen::Scrolled() {
  // The blank row takes the current background, as the model's does.
  UseAttribute(Screen_.Attribute());
  MoveTo(0, Screen_.Rows() - 1);
  Out_ += "\n";
  CursorKnown_ = false;
}

void TerminalScreen::Cleared() {
  UseAttribute(Screen_.Attribute());
  Out_ += "\x1b[2J";
  CursorKnown_ = false;
}

void TerminalScreen::Sync() {
  MoveTo(Screen_.CursorColumn(), Screen_.CursorRow());
  const int Visible = Screen_.CursorVisible() ? 1 : 0;
  if (Visible_ != Visible) {
    Out_ += Visible ? "\x1b[?25h" : "\x1b[?25l";
    Visible_ = Visible;
  }
  WriteAll(Fd_, Out_.data(), Out_.size());
  Out_.clear();
}

void TerminalInput::Poll(UINT64 MaxWaitNanoseconds, std::vector<ConsoleKey> &Keys, std::vector<TerminalMouse> &Mouse) {
  if (Closed_) {
    return;
  }
  using Clock = std::chrono::steady_clock;
  UINT64 Wait = MaxWaitNanoseconds;
  if (Decoder_.Pending()) {
    const auto Left = std::chrono::duration_cast<std::chrono::nanoseconds>(EscapeDeadline_ - Clock::now()).count();
    Wait = std::min<UINT64>(Wait, Left > 0 ? static_cast<UINT64>(Left) : 0);
  }
  struct timespec Timeout {};
  Timeout.tv_sec = static_cast<time_t>(std::min<UINT64>(Wait / 1000000000u, 0x7FFFFFFF));
  Timeout.tv_nsec = static_cast<decltype(Timeout.tv_nsec)>(Wait % 1000000000u);
  struct pollfd Watch {
    Fd_, POLLIN, 0
  };
  const int Ready = ::ppoll(&Watch, 1, &Timeout, nullptr);
  if (Ready > 0) {
    char Buffer[256];
    const ssize_t Count = ::read(Fd_, Buffer, sizeof(Buffer));
    if (Count > 0) {
      Decoder_.Feed(std::string_view(Buffer, static_cast<std::size_t>(Count)), Keys, &Mouse);
      EscapeDeadline_ = Clock::now() + kEscapeTimeout;
    } else if (Count == 0 || (errno != EINTR && errno != EAGAIN)) {
      // End of input settles a pending ESC at once.
      Closed_ = true;
      Decoder_.Resolve(Keys);
      return;
    }
  }
  if (Decoder_.Pending() && Clock::now() >= EscapeDeadline_) {
    Decoder_.Resolve(Keys);
  }
}

}  // namespace Host

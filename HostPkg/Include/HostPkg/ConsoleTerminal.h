// The console on a real terminal: raw input mode with its restore on every
// way out of the process, a renderer that keeps the terminal in step with
// the screen model, and the reader of typed bytes.
#pragma once

#include <HostPkg/ConsoleKeys.h>
#include <HostPkg/ConsoleScreen.h>

#include <chrono>
#include <string>
#include <vector>

namespace Host {

// One terminal per process. Engage saves InputFd's settings and makes it
// raw when it is a terminal, and remembers OutputFd for the closing
// sequences (attributes, scroll region, cursor). Release undoes both; it
// also runs at process exit and, before the signal is re-raised, on
// SIGINT, SIGTERM, SIGHUP and SIGQUIT. Release may run any number of times.
class TerminalGuard {
 public:
  static void Engage(int InputFd, int OutputFd);
  static void Release();
  static bool Engaged();
  // Asks the terminal for mouse reports (SGR form, press, release and
  // motion with a button held); Release turns them off again.
  static void ReportMouse();
  // Turns the reports off until the next ReportMouse, so that the terminal
  // selects text with the mouse again while no program uses the pointer.
  static void StopMouse();
};

// Draws the screen model on a terminal through ANSI sequences as the model
// changes. The mode's rows are the terminal's scroll region, so a mode
// smaller than the terminal scrolls only its own rows.
class TerminalScreen : public ScreenListener {
 public:
  TerminalScreen(int Fd, const ConsoleScreen &Screen) : Fd_(Fd), Screen_(Screen) {}

  // Call before the model is resized to Rows.
  void SetRows(UINTN Rows);
  // Moves the terminal's cursor and its visibility to the model's and
  // writes everything out.
  void Sync();

  void CellWritten(UINTN Column, UINTN Row) override;
  void Scrolled() override;
  void Cleared() override;

 private:
  void MoveTo(UINTN Column, UINTN Row);
  void UseAttribute(UINT8 Attribute);

  int Fd_;
  const ConsoleScreen &Screen_;
  std::string Out_;
  bool CursorKnown_ = false;
  UINTN Column_ = 0;
  UINTN Row_ = 0;
  int Attribute_ = -1;
  int Visible_ = -1;
};

// Reads the bytes typed on a terminal (or a pipe) without blocking longer
// than allowed and turns them into keys. An ESC with nothing after it for
// kEscapeTimeout is the Esc key; so is one at end of input.
class TerminalInput {
 public:
  static constexpr std::chrono::milliseconds kEscapeTimeout{100};

  explicit TerminalInput(int Fd) : Fd_(Fd) {}
  void Poll(UINT64 MaxWaitNanoseconds, std::vector<ConsoleKey> &Keys, std::vector<TerminalMouse> &Mouse);
  bool Closed() const { return Closed_; }

 private:
  int Fd_;
  EscapeDecoder Decoder_;
  bool Closed_ = false;
  std::chrono::steady_clock::time_point EscapeDeadline_{};
};

// The ANSI SGR sequence for a UEFI text attribute (foreground in bits 0-3,
// background in bits 4-6).
std::string AnsiAttribute(UINT8 Attribute);

}  // namespace Host

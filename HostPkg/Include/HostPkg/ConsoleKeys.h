// Keys of the console: the terminal's escape-sequence decoder and the
// headless key-script parser. Both are plain classes so they can be tested
// without a machine.
#pragma once

#include <Protocol/SimpleTextInEx.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Host {

// One keystroke as the console queues it. ShiftState holds the EFI_*_PRESSED
// bits only; the device adds EFI_SHIFT_STATE_VALID and the toggle state.
struct ConsoleKey {
  UINT16 ScanCode = SCAN_NULL;
  CHAR16 UnicodeChar = CHAR_NULL;
  UINT32 ShiftState = 0;

  friend bool operator==(const ConsoleKey &, const ConsoleKey &) = default;
};

// One mouse report of the terminal: the cell under the mouse (from 1) and
// the buttons held once the report is taken.
struct TerminalMouse {
  unsigned Column = 0;
  unsigned Row = 0;
  bool Left = false;
  bool Right = false;

  friend bool operator==(const TerminalMouse &, const TerminalMouse &) = default;
};

// Turns the bytes a terminal sends (UTF-8 text, control bytes, xterm and
// linux-console escape sequences, mouse reports) into keys.
//
// An ESC byte may start a sequence or be the Esc key itself; only the
// caller knows when no more bytes are coming, so a lone ESC (or ESC "[" and
// ESC "O", which are Alt-[ and Alt-O when nothing follows) stays pending
// until Resolve is called after a short quiet time or at end of input.
class EscapeDecoder {
 public:
  // Decodes Bytes and appends every key they complete, and every mouse
  // report to Mouse (mouse reports are dropped when Mouse is null).
  void Feed(std::string_view Bytes, std::vector<ConsoleKey> &Keys, std::vector<TerminalMouse> *Mouse = nullptr);
  // Settles what is pending as if no byte will follow.
  void Resolve(std::vector<ConsoleKey> &Keys);
  bool Pending() const { return !Pending_.empty(); }

 private:
  void Decode(bool Final, std::vector<ConsoleKey> &Keys, std::vector<TerminalMouse> *Mouse);
  std::string Pending_;
  // The buttons held: X10 reports say only that some button went up.
  bool Left_ = false;
  bool Right_ = false;
};

// One report of the script's pointer: relative motion in counts and the
// buttons held.
struct PointerReport {
  INT32 X = 0;
  INT32 Y = 0;
  bool Left = false;
  bool Right = false;

  friend bool operator==(const PointerReport &, const PointerReport &) = default;
};

// One step of a key script: a key to type, text to wait for (in the
// transcript, or on the screen), a screen snapshot to write, or a pointer
// report.
struct KeyScriptItem {
  bool IsWait = false;
  ConsoleKey Key;
  std::string WaitText;  // UTF-8, as it appears in the transcript or on the screen
  bool WaitOnScreen = false;
  std::string SnapshotFile;  // not empty: write a screen snapshot there
  bool IsPointer = false;
  PointerReport Pointer;

  friend bool operator==(const KeyScriptItem &, const KeyScriptItem &) = default;
};

struct KeyScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses a headless key script (the language is described in KeyScript.cpp
// and in zelhost --help). Throws KeyScriptError with the line and column of
// the first mistake.
std::vector<KeyScriptItem> ParseKeyScript(std::string_view Text);

}  // namespace Host

// Simple text output for ConOut and StdErr: two protocol instances over one
// screen and one mode record, drawn on the terminal or kept headless with a
// transcript.
#pragma once

#include <HostPkg/ConsoleScreen.h>
#include <HostPkg/ConsoleTerminal.h>
#include <HostPkg/ConsoleTranscript.h>
#include <HostPkg/Machine.h>
#include <Protocol/SimpleTextOut.h>

#include <memory>
#include <vector>

namespace Host {

class ConsoleOutput {
 public:
  struct ModeSize {
    UINTN Columns;
    UINTN Rows;
    bool Available;
  };

  // Headless keeps the model and a transcript (streamed to TranscriptStream
  // when given); otherwise the model is drawn on OutputFd.
  ConsoleOutput(bool Headless, std::vector<ModeSize> Modes, int OutputFd, std::FILE *TranscriptStream);
  ConsoleOutput(const ConsoleOutput &) = delete;
  ConsoleOutput &operator=(const ConsoleOutput &) = delete;

  // The modes of a headless console (with a mode 2 of the extra size when
  // one is given), and of a terminal of the given size (0 x 0: not a
  // terminal).
  static std::vector<ModeSize> HeadlessModes(UINTN ExtraColumns = 0, UINTN ExtraRows = 0);
  static std::vector<ModeSize> TerminalModes(UINTN Columns, UINTN Rows);

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut() { return &ConOut_.Protocol; }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr() { return &StdErr_.Protocol; }
  const ConsoleScreen &Screen() const { return Screen_; }
  const ConsoleTranscript &Transcript() const { return Transcript_; }

  // End of the run: the transcript's last CR is settled and streamed, the
  // terminal gets its cursor back.
  void Finish();

  EFI_STATUS Reset(BOOLEAN ExtendedVerification);
  EFI_STATUS OutputString(const CHAR16 *String);
  EFI_STATUS TestString(const CHAR16 *String);
  EFI_STATUS QueryMode(UINTN ModeNumber, UINTN *Columns, UINTN *Rows);
  EFI_STATUS SetMode(UINTN ModeNumber);
  EFI_STATUS SetAttribute(UINTN Attribute);
  EFI_STATUS ClearScreen();
  EFI_STATUS SetCursorPosition(UINTN Column, UINTN Row);
  EFI_STATUS EnableCursor(BOOLEAN Visible);

  // The console behind one of its two protocol instances.
  static ConsoleOutput &From(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);

 private:
  struct Record {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;
    ConsoleOutput *Owner;
  };
  void FillProtocol(Record &Target);
  // Copies the model's state into the mode record and draws.
  void Update();

  bool Headless_;
  std::vector<ModeSize> Modes_;
  EFI_SIMPLE_TEXT_OUTPUT_MODE Mode_{};
  Record ConOut_{};
  Record StdErr_{};
  ConsoleScreen Screen_;
  ConsoleTranscript Transcript_;
  std::unique_ptr<TerminalScreen> Terminal_;
};

}  // namespace Host

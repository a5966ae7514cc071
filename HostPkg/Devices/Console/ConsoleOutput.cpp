// Simple text output members of the console.
#include <HostPkg/ConsoleOutput.h>

#include <type_traits>

namespace Host {

namespace {

// Provides UEFI text output for both ConOut and StdErr on one screen model. The free functions
// find the object from the protocol pointer and pass the call on; members that change the model
// end in Update, which copies its state into the mode record and brings the terminal and
// transcript up to date. A terminal follows the model as its listener, while a headless run
// records the characters in the transcript instead. Both protocols share the mode record and the
// screen, so a change through one shows through the other.
constexpr UINT8 kDefaultAttribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);

// Declared ahead so that FillProtocol can take their addresses; the bodies are at the end.
EFI_STATUS EFIAPI TextReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification);
EFI_STATUS EFIAPI TextOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String);
EFI_STATUS EFIAPI TextTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String);
EFI_STATUS EFIAPI TextQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns, UINTN *Rows);
EFI_STATUS EFIAPI TextSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber);
EFI_STATUS EFIAPI TextSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute);
EFI_STATUS EFIAPI TextClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
EFI_STATUS EFIAPI TextSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row);
EFI_STATUS EFIAPI TextEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible);

}  // namespace

// Modes needs at least one entry, as the screen takes its size from the first. Screen_ reads
// Modes_, not the moved-from parameter, so the class must declare Modes_ before it.
ConsoleOutput::ConsoleOutput(bool Headless, std::vector<ModeSize> Modes, int OutputFd, std::FILE *TranscriptStream)
    : Headless_(Headless),
      Modes_(std::move(Modes)),
      Screen_(Modes_[0].Columns, Modes_[0].Rows, kDefaultAttribute),
      Transcript_(TranscriptStream) {
  static_assert(std::is_standard_layout_v<Record>, "the protocol leads its record");
  FillProtocol(ConOut_);
  FillProtocol(StdErr_);
  Mode_.MaxMode = static_cast<INT32>(Modes_.size());
  Mode_.Mode = 0;
  Mode_.Attribute = kDefaultAttribute;
  Mode_.CursorVisible = TRUE;
  if (!Headless_) {
    Terminal_ = std::make_unique<TerminalScreen>(OutputFd, Screen_);
    // Attached before the Clear below, so that the clear reaches the terminal too.
    Screen_.SetListener(Terminal_.get());
    // The terminal starts as the model does: mode 0, blank.
    Terminal_->SetRows(Screen_.Rows());
    Screen_.Clear();
  }
  // Fills in the cursor position in Mode_, which nothing above has set.
  Update();
}

// The extra mode needs both numbers: 132 and 43 add it as mode 2, while 132 and 0 add nothing.
std::vector<ConsoleOutput::ModeSize> ConsoleOutput::HeadlessModes(UINTN ExtraColumns, UINTN ExtraRows) {
  std::vector<ModeSize> Modes{{80, 25, true}, {80, 50, true}};
  if (ExtraColumns != 0 && ExtraRows != 0) {
    Modes.push_back({ExtraColumns, ExtraRows, true});
  }
  return Modes;
}

// A mode that does not fit stays in the list as unavailable, so the numbers after it do not shift:
// a terminal of 100 x 40 gets 80 x 25, an unavailable 80 x 50, and 100 x 40 as mode 2.
std::vector<ConsoleOutput::ModeSize> ConsoleOutput::TerminalModes(UINTN Columns, UINTN Rows) {
  if (Columns == 0 || Rows == 0) {
    return HeadlessModes();  // not a terminal: nothing limits the size
  }
  // Mode 0 is always there; 80 x 50 only when it fits; the terminal's own
  // size is mode 2 when it is larger than mode 0 and not already mode 1.
  std::vector<ModeSize> Modes{{80, 25, true}, {80, 50, Columns >= 80 && Rows >= 50}};
  // One larger side is enough if the other is not below mode 0: 80 x 30 counts as larger, 120 x 20
  // does not.
  const bool Larger = Columns >= 80 && Rows >= 25 && (Columns > 80 || Rows > 25);
  if (Larger && !(Columns == 80 && Rows == 50)) {
    Modes.push_back({Columns, Rows, true});
  }
  return Modes;
}

void ConsoleOutput::FillProtocol(Record &Target) {
  Target.Protocol = {TextReset,        TextOutputString, TextTestString,        TextQueryMode,    TextSetMode,
                     TextSetAttribute, TextClearScreen,  TextSetCursorPosition, TextEnableCursor, &Mode_};
  Target.Owner = this;
}

// The protocol is the record's first member, so both have the same address. Only a protocol set up
// by FillProtocol has an Owner to find.
ConsoleOutput &ConsoleOutput::From(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  return *reinterpret_cast<Record *>(This)->Owner;
}

// Clients read the cursor and attribute straight from Mode_ without a call, so it has to be
// current whenever a member that changes the screen returns.
void ConsoleOutput::Update() {
  Mode_.Attribute = Screen_.Attribute();
  Mode_.CursorColumn = static_cast<INT32>(Screen_.CursorColumn());
  Mode_.CursorRow = static_cast<INT32>(Screen_.CursorRow());
  Mode_.CursorVisible = Screen_.CursorVisible() ? TRUE : FALSE;
  if (Terminal_) {
    Terminal_->Sync();
  }
  Transcript_.Flush();
}

void ConsoleOutput::Finish() {
  Transcript_.Finish();
  if (Terminal_) {
    Terminal_->Sync();
  }
}

// Mode 0 is available in both mode lists, so SetMode does not fail for them. Its Update also
// publishes the attribute and cursor set here.
EFI_STATUS ConsoleOutput::Reset(BOOLEAN ExtendedVerification) {
  Screen_.SetAttribute(kDefaultAttribute);
  Screen_.SetCursorVisible(true);
  return SetMode(0);
}

EFI_STATUS ConsoleOutput::OutputString(const CHAR16 *String) {
  if (String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // An unknown glyph does not stop the string: the rest is still printed and the caller gets a
  // warning at the end.
  bool Skipped = false;
  for (; *String != CHAR_NULL; ++String) {
    const CHAR16 Char = *String;
    switch (Char) {
      case CHAR_CARRIAGE_RETURN:
        Screen_.CarriageReturn();
        break;
      case CHAR_LINEFEED:
        Screen_.LineFeed();
        break;
      case CHAR_BACKSPACE:
        Screen_.Backspace();
        break;
      default:
        if (!IsKnownGlyph(Char)) {
          Skipped = true;
          // Continues the for loop, not the switch, so the transcript leaves the glyph out as the
          // screen does.
          continue;
        }
        Screen_.Put(Char);
        break;
    }
    if (Headless_) {
      Transcript_.Put(Char);
    }
  }
  // Done once per string, so a long string costs one terminal sync and not one per character.
  Update();
  return Skipped ? EFI_WARN_UNKNOWN_GLYPH : EFI_SUCCESS;
}

// Accepts just what OutputString prints without a warning, so the two must change together. An
// empty string passes.
EFI_STATUS ConsoleOutput::TestString(const CHAR16 *String) {
  if (String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (; *String != CHAR_NULL; ++String) {
    const CHAR16 Char = *String;
    if (Char != CHAR_CARRIAGE_RETURN && Char != CHAR_LINEFEED && Char != CHAR_BACKSPACE && !IsKnownGlyph(Char)) {
      return EFI_UNSUPPORTED;
    }
  }
  return EFI_SUCCESS;
}

// An unavailable mode gets the same answer as a number past the end, and Columns and Rows are then
// left untouched.
EFI_STATUS ConsoleOutput::QueryMode(UINTN ModeNumber, UINTN *Columns, UINTN *Rows) {
  if (Columns == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ModeNumber >= Modes_.size() || !Modes_[ModeNumber].Available) {
    return EFI_UNSUPPORTED;
  }
  *Columns = Modes_[ModeNumber].Columns;
  *Rows = Modes_[ModeNumber].Rows;
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleOutput::SetMode(UINTN ModeNumber) {
  if (ModeNumber >= Modes_.size() || !Modes_[ModeNumber].Available) {
    return EFI_UNSUPPORTED;
  }
  if (Terminal_) {
    // The terminal gets its row count before the model changes, in the same order as in the
    // constructor.
    Terminal_->SetRows(Modes_[ModeNumber].Rows);
  }
  Screen_.Resize(Modes_[ModeNumber].Columns, Modes_[ModeNumber].Rows);
  Mode_.Mode = static_cast<INT32>(ModeNumber);
  Update();
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleOutput::SetAttribute(UINTN Attribute) {
  // Bits 0-3 are the foreground, bits 4-6 the background; nothing else is defined.
  if (Attribute > 0x7F) {
    return EFI_UNSUPPORTED;
  }
  // The cast loses nothing, since values above 0x7F are gone: 0x1F is foreground 15 on background
  // 1, while 0x80 was refused.
  Screen_.SetAttribute(static_cast<UINT8>(Attribute));
  Update();
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleOutput::ClearScreen() {
  Screen_.Clear();
  Update();
  return EFI_SUCCESS;
}

// The screen itself judges the position; when it refuses, Mode_ keeps the old one.
EFI_STATUS ConsoleOutput::SetCursorPosition(UINTN Column, UINTN Row) {
  if (!Screen_.SetCursor(Column, Row)) {
    return EFI_UNSUPPORTED;
  }
  Update();
  return EFI_SUCCESS;
}

// A BOOLEAN is a whole byte, so any nonzero value counts as visible.
EFI_STATUS ConsoleOutput::EnableCursor(BOOLEAN Visible) {
  Screen_.SetCursorVisible(Visible != FALSE);
  Update();
  return EFI_SUCCESS;
}

namespace {

// These functions only forward, so argument checks belong in the members. None tests This, which
// must be a protocol filled by this class.
EFI_STATUS EFIAPI TextReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  return ConsoleOutput::From(This).Reset(ExtendedVerification);
}
EFI_STATUS EFIAPI TextOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  return ConsoleOutput::From(This).OutputString(String);
}
EFI_STATUS EFIAPI TextTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  return ConsoleOutput::From(This).TestString(String);
}
EFI_STATUS EFIAPI TextQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns, UINTN *Rows) {
  return ConsoleOutput::From(This).QueryMode(ModeNumber, Columns, Rows);
}
EFI_STATUS EFIAPI TextSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  return ConsoleOutput::From(This).SetMode(ModeNumber);
}
EFI_STATUS EFIAPI TextSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  return ConsoleOutput::From(This).SetAttribute(Attribute);
}
EFI_STATUS EFIAPI TextClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  return ConsoleOutput::From(This).ClearScreen();
}
EFI_STATUS EFIAPI TextSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  return ConsoleOutput::From(This).SetCursorPosition(Column, Row);
}
EFI_STATUS EFIAPI TextEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  return ConsoleOutput::From(This).EnableCursor(Visible);
}

}  // namespace

}  // namespace Host

// Terminal input bytes to keys.
//
// Forms understood: CSI sequences ESC [ ... final (arrows, Home/End,
// the "~" keys, xterm's modifier parameter "1;m"), SS3 sequences ESC O x
// (application-mode arrows, Home/End, F1-F4), the linux console's F1-F5
// (ESC [ [ A..E), ESC before any other key as Alt, UTF-8 text, control
// bytes as Ctrl keys, and mouse reports in xterm's X10 form (ESC [ M and
// three bytes, each 32 more than its value) and SGR form (ESC [ < button ;
// column ; row, then M for a press or motion and m for a release).
// Sequences that are well formed but unknown, and mouse reports outside
// the screen's numbering (a cell 0), are dropped whole, so their bytes
// never leak in as text.
#include <HostPkg/ConsoleKeys.h>

#include <algorithm>

namespace Host {

namespace {

constexpr char kEsc = 0x1B;

enum class Outcome { Key, Mouse, Drop, Incomplete };

// A mouse report as sent: the button code's bits and the cell.
struct MouseCode {
  unsigned Button = 0;
  unsigned Column = 0;
  unsigned Row = 0;
  bool Released = false;  // SGR's "m"
};

struct Step {
  Outcome Result;
  std::size_t Consumed;
  ConsoleKey Key;
  MouseCode Mouse;
};

// Button codes: the low two bits name the button (3: X10's release of
// any), 32 marks motion, 64 the wheel.
constexpr unsigned kButtonBits = 3;
constexpr unsigned kReleaseAny = 3;
constexpr unsigned kWheel = 64;
// Larger numbers are kept at this, so no count overflows; the console
// clamps cells to its screen anyway.
constexpr unsigned kMostMouseNumber = 10000;

Step KeyStep(std::size_t Consumed, UINT16 ScanCode, CHAR16 Char, UINT32 Shift = 0) {
  return {Outcome::Key, Consumed, {ScanCode, Char, Shift}, {}};
}

Step DropStep(std::size_t Consumed) {
  return {Outcome::Drop, Consumed, {}, {}};
}

Step MouseStep(std::size_t Consumed, const MouseCode &Mouse) {
  if (Mouse.Column == 0 || Mouse.Row == 0) {
    return DropStep(Consumed);
  }
  return {Outcome::Mouse, Consumed, {}, Mouse};
}

constexpr Step kIncomplete{Outcome::Incomplete, 0, {}, {}};

// ESC [ M b x y: Bytes starts with ESC [ M.
Step DecodeX10Mouse(std::string_view Bytes) {
  if (Bytes.size() < 6) {
    return kIncomplete;
  }
  auto Value = [&](std::size_t Index) {
    const auto Byte = static_cast<unsigned char>(Bytes[Index]);
    return Byte >= 32 ? static_cast<unsigned>(Byte - 32) : 0u;
  };
  if (static_cast<unsigned char>(Bytes[3]) < 32) {
    return DropStep(6);
  }
  return MouseStep(6, {Value(3), Value(4), Value(5), false});
}

// The SGR report's parameters Text ("<b;x;y") with its final byte.
Step DecodeSgrMouse(std::string_view Text, char Final, std::size_t Consumed) {
  unsigned Numbers[3] = {0, 0, 0};
  std::size_t Count = 0;
  bool Digits = false;
  for (char Char : Text.substr(1)) {
    if (Char == ';') {
      if (!Digits || ++Count == 3) {
        return DropStep(Consumed);
      }
      Digits = false;
    } else if (Char >= '0' && Char <= '9') {
      const unsigned Digit = static_cast<unsigned>(Char - '0');
      Numbers[Count] = Numbers[Count] < kMostMouseNumber ? Numbers[Count] * 10 + Digit : kMostMouseNumber;
      Digits = true;
    } else {
      return DropStep(Consumed);
    }
  }
  if (Count != 2 || !Digits) {
    return DropStep(Consumed);
  }
  return MouseStep(Consumed, {Numbers[0], std::min(Numbers[1], kMostMouseNumber),
                              std::min(Numbers[2], kMostMouseNumber), Final == 'm'});
}

// xterm's modifier parameter is 1 + (1 shift, 2 alt, 4 control, 8 meta).
UINT32 ModifierShiftState(unsigned Parameter) {
  unsigned Bits = Parameter > 1 ? Parameter - 1 : 0;
  UINT32 State = 0;
  if (Bits & 1) {
    State |= EFI_LEFT_SHIFT_PRESSED;
  }
  if (Bits & 2) {
    State |= EFI_LEFT_ALT_PRESSED;
  }
  if (Bits & 4) {
    State |= EFI_LEFT_CONTROL_PRESSED;
  }
  return State;
}

// A character key or control byte starting at Offset, without any prefix.
Step DecodePlain(std::string_view Bytes, std::size_t Offset) {
  const auto Lead = static_cast<unsigned char>(Bytes[Offset]);
  if (Lead < 0x80) {
    switch (Lead) {
      case 0x00:
        return DropStep(1);
      case 0x0D:
      case 0x0A:
        return KeyStep(1, SCAN_NULL, CHAR_CARRIAGE_RETURN);
      case 0x08:
      case 0x7F:
        return KeyStep(1, SCAN_NULL, CHAR_BACKSPACE);
      case 0x09:
        return KeyStep(1, SCAN_NULL, CHAR_TAB);
      default:
        if (Lead < 0x20) {
          // Ctrl+letter (and Ctrl+\ ] ^ _) arrive as their control character.
          return KeyStep(1, SCAN_NULL, Lead, EFI_LEFT_CONTROL_PRESSED);
        }
        return KeyStep(1, SCAN_NULL, Lead);
    }
  }

  std::size_t Length;
  UINT32 CodePoint;
  unsigned char Low = 0x80, High = 0xBF;  // bounds of the first continuation byte
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2;
    CodePoint = Lead & 0x1F;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    CodePoint = Lead & 0x0F;
    if (Lead == 0xE0) {
      Low = 0xA0;  // overlong
    } else if (Lead == 0xED) {
      High = 0x9F;  // surrogates
    }
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    CodePoint = Lead & 0x07;
    if (Lead == 0xF0) {
      Low = 0x90;
    } else if (Lead == 0xF4) {
      High = 0x8F;
    }
  } else {
    return DropStep(1);
  }
  for (std::size_t Index = 1; Index < Length; ++Index) {
    if (Offset + Index >= Bytes.size()) {
      return kIncomplete;
    }
    const auto Next = static_cast<unsigned char>(Bytes[Offset + Index]);
    const unsigned char Min = Index == 1 ? Low : 0x80;
    const unsigned char Max = Index == 1 ? High : 0xBF;
    if (Next < Min || Next > Max) {
      return DropStep(1);
    }
    CodePoint = (CodePoint << 6) | (Next & 0x3F);
  }
  if (CodePoint > 0xFFFF) {
    // Keys carry one UCS-2 character; there is nothing to give for these.
    return DropStep(Length);
  }
  return KeyStep(Length, SCAN_NULL, static_cast<CHAR16>(CodePoint));
}

UINT16 LetterScanCode(char Final) {
  switch (Final) {
    case 'A':
      return SCAN_UP;
    case 'B':
      return SCAN_DOWN;
    case 'C':
      return SCAN_RIGHT;
    case 'D':
      return SCAN_LEFT;
    case 'H':
      return SCAN_HOME;
    case 'F':
      return SCAN_END;
    case 'P':
      return SCAN_F1;
    case 'Q':
      return SCAN_F2;
    case 'R':
      return SCAN_F3;
    case 'S':
      return SCAN_F4;
    default:
      return SCAN_NULL;
  }
}

UINT16 TildeScanCode(unsigned Code) {
  switch (Code) {
    case 1:
    case 7:
      return SCAN_HOME;
    case 2:
      return SCAN_INSERT;
    case 3:
      return SCAN_DELETE;
    case 4:
    case 8:
      return SCAN_END;
    case 5:
      return SCAN_PAGE_UP;
    case 6:
      return SCAN_PAGE_DOWN;
    case 11:
      return SCAN_F1;
    case 12:
      return SCAN_F2;
    case 13:
      return SCAN_F3;
    case 14:
      return SCAN_F4;
    case 15:
      return SCAN_F5;
    case 17:
      return SCAN_F6;
    case 18:
      return SCAN_F7;
    case 19:
      return SCAN_F8;
    case 20:
      return SCAN_F9;
    case 21:
      return SCAN_F10;
    case 23:
      return SCAN_F11;
    case 24:
      return SCAN_F12;
    default:
      return SCAN_NULL;
  }
}

// ESC [ ... : Bytes starts with those two bytes.
Step DecodeCsi(std::string_view Bytes) {
  if (Bytes.size() < 3) {
    return kIncomplete;
  }
  if (Bytes[2] == 'M') {
    return DecodeX10Mouse(Bytes);
  }
  if (Bytes[2] == '[') {
    // The linux console's F1-F5.
    if (Bytes.size() < 4) {
      return kIncomplete;
    }
    if (Bytes[3] >= 'A' && Bytes[3] <= 'E') {
      return KeyStep(4, static_cast<UINT16>(SCAN_F1 + (Bytes[3] - 'A')), CHAR_NULL);
    }
    return DropStep(4);
  }

  std::size_t Index = 2;
  while (Index < Bytes.size() && Bytes[Index] >= 0x30 && Bytes[Index] <= 0x3F) {
    ++Index;
  }
  const std::size_t ParametersEnd = Index;
  while (Index < Bytes.size() && Bytes[Index] >= 0x20 && Bytes[Index] <= 0x2F) {
    ++Index;
  }
  if (Index == Bytes.size()) {
    return kIncomplete;
  }
  const char Final = Bytes[Index];
  if (Final < 0x40 || Final > 0x7E) {
    // Not a sequence after all: drop what came so far and read the byte anew.
    return DropStep(Index);
  }
  const std::size_t Consumed = Index + 1;
  if (ParametersEnd != Index) {
    return DropStep(Consumed);  // intermediate bytes: nothing we know
  }
  if (Bytes[2] == '<' && (Final == 'M' || Final == 'm')) {
    return DecodeSgrMouse(Bytes.substr(2, ParametersEnd - 2), Final, Consumed);
  }

  // Numeric parameters separated by ';'. Private forms ('?', '<', ...) are unknown.
  std::vector<unsigned> Parameters;
  std::string_view Text = Bytes.substr(2, ParametersEnd - 2);
  if (!Text.empty()) {
    unsigned Value = 0;
    for (char Char : Text) {
      if (Char == ';') {
        Parameters.push_back(Value);
        Value = 0;
      } else if (Char >= '0' && Char <= '9') {
        Value = Value < 10000 ? Value * 10 + static_cast<unsigned>(Char - '0') : Value;
      } else {
        return DropStep(Consumed);
      }
    }
    Parameters.push_back(Value);
  }
  if (Parameters.size() > 2) {
    return DropStep(Consumed);
  }
  const unsigned Modifier = Parameters.size() == 2 ? Parameters[1] : 1;

  UINT16 ScanCode = SCAN_NULL;
  if (Final == '~') {
    if (!Parameters.empty()) {
      ScanCode = TildeScanCode(Parameters[0]);
    }
  } else if (Final == 'P' || Final == 'Q' || Final == 'R' || Final == 'S') {
    // Only xterm's modified F1-F4 (ESC [ 1 ; m P) come as CSI.
    if (Parameters.size() == 2 && Parameters[0] == 1) {
      ScanCode = LetterScanCode(Final);
    }
  } else if (Parameters.empty() || Parameters[0] == 1) {
    ScanCode = LetterScanCode(Final);
  }
  if (ScanCode == SCAN_NULL) {
    return DropStep(Consumed);
  }
  return KeyStep(Consumed, ScanCode, CHAR_NULL, ModifierShiftState(Modifier));
}

Step DecodeOne(std::string_view Bytes) {
  if (Bytes[0] != kEsc) {
    return DecodePlain(Bytes, 0);
  }
  if (Bytes.size() < 2) {
    return kIncomplete;
  }
  switch (Bytes[1]) {
    case '[':
      return DecodeCsi(Bytes);
    case 'O': {
      if (Bytes.size() < 3) {
        return kIncomplete;
      }
      const UINT16 ScanCode = LetterScanCode(Bytes[2]);
      return ScanCode == SCAN_NULL ? DropStep(3) : KeyStep(3, ScanCode, CHAR_NULL);
    }
    case kEsc:
      return KeyStep(1, SCAN_ESC, CHAR_NULL);
    default: {
      Step Plain = DecodePlain(Bytes, 1);
      if (Plain.Result == Outcome::Key) {
        Plain.Key.ShiftState |= EFI_LEFT_ALT_PRESSED;
        Plain.Consumed += 1;
        return Plain;
      }
      if (Plain.Result == Outcome::Incomplete) {
        return kIncomplete;
      }
      // ESC before a byte that is no key: the Esc stands alone.
      return KeyStep(1, SCAN_ESC, CHAR_NULL);
    }
  }
}

}  // namespace

void EscapeDecoder::Feed(std::string_view Bytes, std::vector<ConsoleKey> &Keys, std::vector<TerminalMouse> *Mouse) {
  Pending_.append(Bytes);
  Decode(false, Keys, Mouse);
}

void EscapeDecoder::Resolve(std::vector<ConsoleKey> &Keys) {
  Decode(true, Keys, nullptr);
}

void EscapeDecoder::Decode(bool Final, std::vector<ConsoleKey> &Keys, std::vector<TerminalMouse> *Mouse) {
  while (!Pending_.empty()) {
    Step Next = DecodeOne(Pending_);
    if (Next.Result == Outcome::Incomplete) {
      if (!Final) {
        return;
      }
      // Nothing more is coming: a lone ESC is the Esc key, ESC [ and ESC O
      // are Alt-[ and Alt-O, ESC before a broken character is Esc, and any
      // other unfinished sequence or character is dropped.
      if (Pending_[0] == kEsc && Pending_.size() == 1) {
        Next = KeyStep(1, SCAN_ESC, CHAR_NULL);
      } else if (Pending_[0] == kEsc && Pending_.size() == 2 && (Pending_[1] == '[' || Pending_[1] == 'O')) {
        Next = KeyStep(2, SCAN_NULL, static_cast<CHAR16>(Pending_[1]), EFI_LEFT_ALT_PRESSED);
      } else if (Pending_[0] == kEsc && Pending_[1] != '[' && Pending_[1] != 'O') {
        Next = KeyStep(1, SCAN_ESC, CHAR_NULL);
      } else {
        Next = DropStep(Pending_.size());
      }
    }
    if (Next.Result == Outcome::Key) {
      Keys.push_back(Next.Key);
    } else if (Next.Result == Outcome::Mouse && (Next.Mouse.Button & kWheel) == 0) {
      const unsigned Button = Next.Mouse.Button & kButtonBits;
      const bool Down = !Next.Mouse.Released;
      if (Button == kReleaseAny) {
        Left_ = Right_ = false;
      } else if (Button == 0) {
        Left_ = Down;
      } else if (Button == 2) {
        Right_ = Down;
      }
      if (Mouse != nullptr) {
        Mouse->push_back({Next.Mouse.Column, Next.Mouse.Row, Left_, Right_});
      }
    }
    Pending_.erase(0, Next.Consumed);
  }
}

}  // namespace Host

// The headless key-script language.
//
// A key script is UTF-8 text. Each character types one key, except:
//   - line breaks (CR, LF) only lay the script out and type nothing; type
//     Enter with {Enter};
//   - "{{" types "{";
//   - "{" starts a key name or a command that ends at the next "}":
//       {Enter} {Esc} {Tab} {Backspace} {Up} {Down} {Left} {Right}
//       {Home} {End} {Insert} {Delete} {PgUp} {PgDn} {F1} ... {F12}
//       {Ctrl-A} ... {Ctrl-Z}  the control character 1..26 with left Ctrl
//                              ({Ctrl-C} is the break key)
//       {Alt-x}                the one character x with left Alt
//       {Wait "text"}          hold the keys after it until text has appeared
//                              in the transcript since the key before it was
//                              read; the text ends at the first quote
//                              followed by "}"
//       {WaitScreen "text"}    hold the keys after it until text is on the
//                              screen (in one row)
//       {Snapshot "file"}      write a snapshot of the screen (text,
//                              attribute of every cell, cursor) to file
//       {Pointer DX DY [L|R|LR]}  one report of the console's simple pointer:
//                              relative motion DX, DY (signed counts; the
//                              pointer reports 1 count per millimetre) and
//                              the buttons held (none: all up); a script
//                              with such a step gives the console-in handle
//                              the pointer
//     Names are not case-sensitive; the character of {Alt-x} is taken as
//     written.
// The console hands the keys over one at a time, each once the one before it
// has been read, so a {Ctrl-C} never overtakes the keys typed before it; a
// pointer report is one such step, read through GetState, and the script
// goes on past it at the pointer's next GetState or wait on WaitForInput
// (the program's next pass).
#include <HostPkg/ConsoleKeys.h>

#include <cctype>
#include <algorithm>
#include <charconv>

namespace Host {

namespace {

struct NamedKey {
  std::string_view Name;
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
};

constexpr NamedKey kNamedKeys[] = {
    {"enter", SCAN_NULL, CHAR_CARRIAGE_RETURN},
    {"esc", SCAN_ESC, CHAR_NULL},
    {"tab", SCAN_NULL, CHAR_TAB},
    {"backspace", SCAN_NULL, CHAR_BACKSPACE},
    {"up", SCAN_UP, CHAR_NULL},
    {"down", SCAN_DOWN, CHAR_NULL},
    {"left", SCAN_LEFT, CHAR_NULL},
    {"right", SCAN_RIGHT, CHAR_NULL},
    {"home", SCAN_HOME, CHAR_NULL},
    {"end", SCAN_END, CHAR_NULL},
    {"insert", SCAN_INSERT, CHAR_NULL},
    {"delete", SCAN_DELETE, CHAR_NULL},
    {"pgup", SCAN_PAGE_UP, CHAR_NULL},
    {"pgdn", SCAN_PAGE_DOWN, CHAR_NULL},
    {"f1", SCAN_F1, CHAR_NULL},
    {"f2", SCAN_F2, CHAR_NULL},
    {"f3", SCAN_F3, CHAR_NULL},
    {"f4", SCAN_F4, CHAR_NULL},
    {"f5", SCAN_F5, CHAR_NULL},
    {"f6", SCAN_F6, CHAR_NULL},
    {"f7", SCAN_F7, CHAR_NULL},
    {"f8", SCAN_F8, CHAR_NULL},
    {"f9", SCAN_F9, CHAR_NULL},
    {"f10", SCAN_F10, CHAR_NULL},
    {"f11", SCAN_F11, CHAR_NULL},
    {"f12", SCAN_F12, CHAR_NULL},
};

std::string Lower(std::string_view Text) {
  std::string Result(Text);
  for (char &Char : Result) {
    Char = static_cast<char>(std::tolower(static_cast<unsigned char>(Char)));
  }
  return Result;
}

bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  return Text.size() >= Prefix.size() && Lower(Text.substr(0, Prefix.size())) == Prefix;
}

// The commands that take a quoted argument; longer names first, so that
// "waitscreen" is not read as "wait".
struct QuotedCommand {
  std::string_view Name;
  std::string_view Display;
  std::string_view EmptyMessage;
  bool OnScreen;
  bool Snapshot;
};

constexpr QuotedCommand kQuotedCommands[] = {
    {"waitscreen", "WaitScreen", "waits for nothing", true, false},
    {"snapshot", "Snapshot", "names no file", false, true},
    {"wait", "Wait", "waits for nothing", false, false},
};

class Parser {
 public:
  explicit Parser(std::string_view Text) : Text_(Text) {}

  std::vector<KeyScriptItem> Run() {
    while (Offset_ < Text_.size()) {
      const char Char = Text_[Offset_];
      if (Char == '\r' || Char == '\n') {
        Advance(1);
      } else if (Char == '{' && Offset_ + 1 < Text_.size() && Text_[Offset_ + 1] == '{') {
        Type(u'{');
        Advance(2);
      } else if (Char == '{') {
        Brace();
      } else {
        Type(DecodeCharacter());
        Column_ += 1;
      }
    }
    return std::move(Items_);
  }

 private:
  [[noreturn]] void Fail(std::size_t Line, std::size_t Column, const std::string &Message) {
    throw KeyScriptError("line " + std::to_string(Line) + ", column " + std::to_string(Column) + ": " + Message);
  }

  void Advance(std::size_t Bytes) {
    for (std::size_t Index = 0; Index < Bytes; ++Index) {
      const char Char = Text_[Offset_ + Index];
      if (Char == '\n') {
        ++Line_;
        Column_ = 1;
      } else if (Char != '\r' && (static_cast<unsigned char>(Char) & 0xC0) != 0x80) {
        ++Column_;
      }
    }
    Offset_ += Bytes;
  }

  void Type(CHAR16 Char, UINT16 ScanCode = SCAN_NULL, UINT32 Shift = 0) {
    KeyScriptItem Item;
    Item.Key = {ScanCode, Char, Shift};
    Items_.push_back(Item);
  }

  // One UTF-8 character at Offset_, which moves past it (Column_ is the caller's).
  CHAR16 DecodeCharacter() {
    const auto Lead = static_cast<unsigned char>(Text_[Offset_]);
    std::size_t Length = 1;
    UINT32 CodePoint = Lead;
    if (Lead >= 0xC2 && Lead <= 0xDF) {
      Length = 2;
      CodePoint = Lead & 0x1F;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
      Length = 3;
      CodePoint = Lead & 0x0F;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
      Fail(Line_, Column_, "characters beyond U+FFFF cannot be typed");
    } else if (Lead >= 0x80) {
      Fail(Line_, Column_, "the script is not UTF-8");
    }
    if (Offset_ + Length > Text_.size()) {
      Fail(Line_, Column_, "the script is not UTF-8");
    }
    for (std::size_t Index = 1; Index < Length; ++Index) {
      const auto Next = static_cast<unsigned char>(Text_[Offset_ + Index]);
      if ((Next & 0xC0) != 0x80) {
        Fail(Line_, Column_, "the script is not UTF-8");
      }
      CodePoint = (CodePoint << 6) | (Next & 0x3F);
    }
    if ((Length == 3 && CodePoint < 0x800) || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF)) {
      Fail(Line_, Column_, "the script is not UTF-8");
    }
    Offset_ += Length;
    return static_cast<CHAR16>(CodePoint);
  }

  void Brace() {
    const std::size_t Line = Line_, Column = Column_;
    const std::string_view Rest = Text_.substr(Offset_ + 1);

    for (const QuotedCommand &Command : kQuotedCommands) {
      if (!StartsWithNoCase(Rest, Command.Name)) {
        continue;
      }
      const std::size_t NameLength = Command.Name.size();
      std::size_t Index = NameLength;
      while (Index < Rest.size() && Rest[Index] == ' ') {
        ++Index;
      }
      if (Index > NameLength && Index < Rest.size() && Rest[Index] == '"') {
        const std::size_t TextStart = Index + 1;
        const std::size_t TextEnd = Rest.find("\"}", TextStart);
        const std::size_t LineBreak = Rest.find_first_of("\r\n", TextStart);
        const std::string Display = "{" + std::string(Command.Display);
        if (TextEnd == std::string_view::npos || LineBreak < TextEnd) {
          Fail(Line, Column, Display + " \"...\"} has no closing \"}");
        }
        if (TextEnd == TextStart) {
          Fail(Line, Column, Display + " \"\"} " + std::string(Command.EmptyMessage));
        }
        const std::string Argument(Rest.substr(TextStart, TextEnd - TextStart));
        KeyScriptItem Item;
        if (Command.Snapshot) {
          Item.SnapshotFile = Argument;
        } else {
          Item.IsWait = true;
          Item.WaitText = Argument;
          Item.WaitOnScreen = Command.OnScreen;
        }
        Items_.push_back(std::move(Item));
        Advance(1 + TextEnd + 2);
        return;
      }
    }

    const std::size_t Close = Rest.find('}');
    const std::size_t LineBreak = Rest.find_first_of("\r\n");
    if (Close == std::string_view::npos || LineBreak < Close) {
      Fail(Line, Column, "\"{\" without \"}\" (type a brace as \"{{\")");
    }
    if (StartsWithNoCase(Rest, "alt-}}")) {
      Type(u'}', SCAN_NULL, EFI_LEFT_ALT_PRESSED);  // the one name that holds its own "}"
      Advance(7);
      return;
    }
    const std::string_view Name = Rest.substr(0, Close);
    const std::string Key = Lower(Name);
    if (Key.starts_with("pointer ")) {
      Pointer(Line, Column, std::string_view(Key).substr(8));
      Advance(Close + 2);
      return;
    }

    for (const NamedKey &Named : kNamedKeys) {
      if (Key == Named.Name) {
        Type(Named.UnicodeChar, Named.ScanCode);
        Advance(Close + 2);
        return;
      }
    }
    if (Key.size() == 6 && Key.starts_with("ctrl-") && Key[5] >= 'a' && Key[5] <= 'z') {
      Type(static_cast<CHAR16>(Key[5] - 'a' + 1), SCAN_NULL, EFI_LEFT_CONTROL_PRESSED);
      Advance(Close + 2);
      return;
    }
    if (Key.starts_with("alt-") && Name.size() > 4) {
      // Exactly one character after "Alt-", decoded where it stands.
      const std::size_t SavedOffset = Offset_;
      Offset_ += 1 + 4;
      const CHAR16 Char = DecodeCharacter();
      const bool Single = Offset_ == SavedOffset + 1 + Close;
      Offset_ = SavedOffset;
      if (Single && Char >= 0x20) {
        Type(Char, SCAN_NULL, EFI_LEFT_ALT_PRESSED);
        Advance(Close + 2);
        return;
      }
    }
    Fail(Line, Column, "unknown key {" + std::string(Name) + "}");
  }

  // "DX DY [L|R|LR]" of a {Pointer} step.
  void Pointer(std::size_t Line, std::size_t Column, std::string_view Arguments) {
    std::vector<std::string_view> Words;
    while (!Arguments.empty()) {
      const std::size_t Start = Arguments.find_first_not_of(' ');
      if (Start == std::string_view::npos) {
        break;
      }
      Arguments.remove_prefix(Start);
      const std::size_t End = std::min(Arguments.find(' '), Arguments.size());
      Words.push_back(Arguments.substr(0, End));
      Arguments.remove_prefix(End);
    }
    KeyScriptItem Item;
    Item.IsPointer = true;
    INT32 *Moves[] = {&Item.Pointer.X, &Item.Pointer.Y};
    bool Valid = Words.size() == 2 || Words.size() == 3;
    for (std::size_t Index = 0; Valid && Index < 2; ++Index) {
      const std::string_view Word = Words[Index];
      const char *First = Word.data() + (Word.starts_with('+') ? 1 : 0);
      const auto Result = std::from_chars(First, Word.data() + Word.size(), *Moves[Index]);
      Valid = Result.ec == std::errc() && Result.ptr == Word.data() + Word.size() && First != Result.ptr;
    }
    if (Valid && Words.size() == 3) {
      Valid = Words[2] == "l" || Words[2] == "r" || Words[2] == "lr" || Words[2] == "rl";
      Item.Pointer.Left = Words[2].find('l') != std::string_view::npos;
      Item.Pointer.Right = Words[2].find('r') != std::string_view::npos;
    }
    if (!Valid) {
      Fail(Line, Column, "{Pointer DX DY [L|R|LR]} takes two whole numbers and the buttons held");
    }
    Items_.push_back(Item);
  }

  std::string_view Text_;
  std::size_t Offset_ = 0;
  std::size_t Line_ = 1;
  std::size_t Column_ = 1;
  std::vector<KeyScriptItem> Items_;
};

}  // namespace

std::vector<KeyScriptItem> ParseKeyScript(std::string_view Text) {
  return Parser(Text).Run();
}

}  // namespace Host

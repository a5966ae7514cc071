// The hex editor's buffer image under arbitrary keys, range edits and cursor
// moves, against a byte vector that does the same edits: after every step
// the bytes agree, the lines keep their shape and the cursor stays inside
// the data.
#include "ShellFuzzCore.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C++" {
#include "../HexEdit/HexEdit.h"
}

namespace {

// Reads the input as a stream of small numbers.
struct Input {
  const uint8_t *Data;
  size_t Size;
  size_t At = 0;
  bool More() const { return At < Size; }
  // Past the end it yields zeros, so a step whose input runs out halfway still decodes to
  // something definite.
  uint8_t Byte() { return At < Size ? Data[At++] : 0; }
  // Two input bytes give a value up to 65535, reduced to 0 through Limit - 1. A Limit of 0 gives 0
  // instead of dividing by zero, with both bytes still consumed.
  UINTN Number(UINTN Limit) {
    const UINTN Value = static_cast<UINTN>(Byte()) << 8 | Byte();
    return Limit == 0 ? 0 : Value % Limit;
  }
};

void CheckImage(const std::vector<uint8_t> &Model) {
  Host::FuzzCheck(HexBufferGetSize() == Model.size());
  // One byte more than needed keeps the buffer non-empty, so an empty model still passes a real
  // address.
  std::vector<uint8_t> Bytes(Model.size() + 1);
  Host::FuzzCheck(HexBufferToBytes(Bytes.data(), Model.size()) == Model.size());
  Bytes.resize(Model.size());
  Host::FuzzCheck(Bytes == Model);
  UINTN Lines = 0;
  for (LIST_ENTRY *Link = mHexBuffer.ListHead->ForwardLink; Link != mHexBuffer.ListHead; Link = Link->ForwardLink) {
    Lines++;
    const UINTN Size = HexLineFromLink(Link)->Size;
    // The last line must have room left and may be empty, while every line before it is full.
    Host::FuzzCheck(Link->ForwardLink == mHexBuffer.ListHead ? Size < kHexLineBytes : Size == kHexLineBytes);
  }
  // Data that exactly fills two lines counts as three lines, the third empty.
  Host::FuzzCheck(Lines == mHexBuffer.NumLines && Lines == Model.size() / kHexLineBytes + 1);
  Host::FuzzCheck(HexBufferCursorOffset() <= Model.size());
  Host::FuzzCheck(mHexBuffer.CurrentLine == HexLineNumber(mHexBuffer.BytePosition.Row));
  // Columns count from 1, so Size + 1 is the position just after the line's last byte.
  Host::FuzzCheck(mHexBuffer.BytePosition.Column <= mHexBuffer.CurrentLine->Size + 1);
}

void Step(Input &In, std::vector<uint8_t> &Model) {
  // Read before the edit, which may move the cursor; the model needs the old offset.
  const UINTN Cursor = HexBufferCursorOffset();
  // Of the eight values, 0 to 2 press a key, 3 removes a range, 4 inserts one and 5 to 7 move the
  // cursor.
  const uint8_t Kind = In.Byte() % 8;
  if (Kind <= 2) {
    // A movement key, Delete, Page Up or Down, or a character.
    static constexpr UINT16 kScans[] = {SCAN_UP,  SCAN_DOWN,   SCAN_RIGHT,   SCAN_LEFT,      SCAN_HOME,
                                        SCAN_END, SCAN_DELETE, SCAN_PAGE_UP, SCAN_PAGE_DOWN, 0};
    const UINT16 Scan = kScans[In.Byte() % 10];
    const CHAR16 Char = Scan == 0 ? static_cast<CHAR16>(In.Byte()) : 0;
    EFI_INPUT_KEY Key = {Scan, Char};
    Host::FuzzCheck(!EFI_ERROR(HexBufferHandleKey(&Key)));
    if (Scan == SCAN_DELETE && Cursor < Model.size()) {
      Model.erase(Model.begin() + Cursor);
    } else if (Scan == 0 && Char == 0x08 && Cursor > 0) {
      Model.erase(Model.begin() + Cursor - 1);
    } else if (Scan == 0 && Char >= 0x20 && Char <= 0x7F && HexDigitValue(Char) >= 0) {
      // At the end the digit becomes a new byte, 4 giving 0x04. Elsewhere the byte's low digit
      // moves up and the new one takes its place: 5 typed on 0x12 gives 0x25.
      const uint8_t Value = static_cast<uint8_t>(HexDigitValue(Char));
      if (Cursor == Model.size()) {
        Model.push_back(Value);
      } else {
        Model[Cursor] = static_cast<uint8_t>((Model[Cursor] & 0x0F) << 4 | Value);
      }
    }
  } else if (Kind == 3) {
    // A range removal, often past the end.
    const UINTN Offset = In.Number(Model.size() + 8);
    // An even byte picks a count within 255 of MAX_UINTN, where Offset + Count can wrap round.
    const UINTN Count = In.Byte() % 2 ? In.Number(Model.size() + 8) : MAX_UINTN - In.Byte();
    // Comparing Count with the size first keeps the subtraction from wrapping.
    const bool Fits = Count <= Model.size() && Offset <= Model.size() - Count;
    std::vector<uint8_t> Cut(Fits ? Count + 1 : 1);
    const EFI_STATUS Status = HexBufferDeleteRange(Offset, Count, Cut.data());
    Host::FuzzCheck(Fits ? !EFI_ERROR(Status) : Status == EFI_LOAD_ERROR);
    if (Fits) {
      Host::FuzzCheck(std::equal(Model.begin() + Offset, Model.begin() + Offset + Count, Cut.begin()));
      Model.erase(Model.begin() + Offset, Model.begin() + Offset + Count);
    }
  } else if (Kind == 4) {
    const UINTN Offset = In.Number(Model.size() + 2);
    std::vector<uint8_t> Bytes(In.Byte() % 40);
    for (auto &Byte : Bytes) {
      Byte = In.Byte();
    }
    const EFI_STATUS Status = HexBufferInsertRange(Offset, Bytes.size(), Bytes.data());
    Host::FuzzCheck(Offset <= Model.size() ? !EFI_ERROR(Status) : Status == EFI_LOAD_ERROR);
    if (Offset <= Model.size()) {
      Model.insert(Model.begin() + Offset, Bytes.begin(), Bytes.end());
    }
  } else {
    // A move to any byte or to the append position.
    const UINTN Offset = In.Number(Model.size() + 1);
    HexBufferMoveTo(Offset / kHexLineBytes + 1, Offset % kHexLineBytes + 1, In.Byte() % 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  ShellFuzz::SetUpShellCoreOnce();
  Input In{Data, Size};
  std::vector<uint8_t> Model(In.Byte() % 64 + In.Byte() % 2 * 200);
  for (auto &Byte : Model) {
    // Neighbouring bytes differ by one, modulo 256, so a shifted byte shows up in the comparison.
    Byte = static_cast<uint8_t>(Model.size() * 7 + (&Byte - Model.data()));
  }
  // The editor's state is global and outlives one input, so it is reset before the buffer is
  // built.
  mHexEditor = {};
  mHexEditor.ScreenSize = {static_cast<UINTN>(4 + In.Byte() % 40), 80};
  Host::FuzzCheck(StatusBarInit() == EFI_SUCCESS && HexBufferInit() == EFI_SUCCESS);
  Host::FuzzCheck(HexBufferReplaceImage(Model.data(), Model.size(), TRUE) == EFI_SUCCESS);
  CheckImage(Model);
  for (int Steps = 0; In.More() && Steps < 200; Steps++) {
    Step(In, Model);
    CheckImage(Model);
  }
  HexBufferCleanup();
  StatusBarCleanup();
  return 0;
}

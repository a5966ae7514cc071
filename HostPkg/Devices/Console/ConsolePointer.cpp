// The console's simple pointer: the reports of a headless key script's
// {Pointer} steps, one at a time, each read once through GetState, or on a
// terminal its mouse reports, asked for once a program uses the pointer.
#include <HostPkg/ConsoleInput.h>

#include <algorithm>
#include <type_traits>

namespace Host {

namespace {

EFI_STATUS EFIAPI PointerReset(EFI_SIMPLE_POINTER_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  return This == nullptr ? EFI_INVALID_PARAMETER : ConsoleInput::From(This).ResetPointer();
}

EFI_STATUS EFIAPI PointerGetState(EFI_SIMPLE_POINTER_PROTOCOL *This, EFI_SIMPLE_POINTER_STATE *State) {
  return This == nullptr ? EFI_INVALID_PARAMETER : ConsoleInput::From(This).GetPointerState(State);
}

}  // namespace

ConsoleInput &ConsoleInput::From(EFI_SIMPLE_POINTER_PROTOCOL *This) {
  static_assert(std::is_standard_layout_v<PointerRecord>, "the protocol leads its record");
  return *reinterpret_cast<PointerRecord *>(This)->Owner;
}

namespace {

// A terminal reports cells; the pointer moves in counts. The screen is
// taken as 50 mm wide and high (the editors read a sweep of 50 mm as the
// whole screen), so with the screen's size as the resolution one cell is
// 50 counts and no motion is lost to rounding.
constexpr INT32 kCountsPerCell = 50;

// A program that uses the pointer looks at it between its keys; the shell
// prompt and others that only read keys never do.
constexpr unsigned kKeysWithoutPointer = 2;

}  // namespace

bool ConsoleInput::HasPointer() const {
  return Terminal_ != nullptr ||
         std::any_of(Script_.begin(), Script_.end(), [](const KeyScriptItem &Item) { return Item.IsPointer; });
}

void ConsoleInput::TakeTerminalMouse(const TerminalMouse &Report) {
  const UINTN Columns = Screen_ != nullptr ? Screen_->Columns() : 80;
  const UINTN Rows = Screen_ != nullptr ? Screen_->Rows() : 25;
  PointerMode_.ResolutionX = Columns;
  PointerMode_.ResolutionY = Rows;
  // Cells beyond the mode's screen (a terminal larger than the mode) are
  // its last ones.
  const unsigned Column = std::min<unsigned>(Report.Column, static_cast<unsigned>(Columns));
  const unsigned Row = std::min<unsigned>(Report.Row, static_cast<unsigned>(Rows));
  if (LastMouse_.Column == 0) {
    // Where the program thinks the pointer is, is unknown: a sweep past the
    // top left corner first, then the motion from the first cell.
    PointerQueue_.push_back(
        {-static_cast<INT32>(Columns) * kCountsPerCell, -static_cast<INT32>(Rows) * kCountsPerCell, false, false});
    LastMouse_.Column = LastMouse_.Row = 1;
  }
  PointerQueue_.push_back({(static_cast<INT32>(Column) - static_cast<INT32>(LastMouse_.Column)) * kCountsPerCell,
                           (static_cast<INT32>(Row) - static_cast<INT32>(LastMouse_.Row)) * kCountsPerCell, Report.Left,
                           Report.Right});
  LastMouse_ = {Column, Row, Report.Left, Report.Right};
}

void ConsoleInput::KeyReadUnwatched() {
  if (Terminal_ && ++KeysUnwatched_ >= kKeysWithoutPointer) {
    // Motion while the reports are off is not lost: the next report after
    // they are back moves from the last cell reported.
    TerminalGuard::StopMouse();
  }
}

EFI_STATUS ConsoleInput::CreatePointerEvent() {
  Pointer_.Protocol.Reset = PointerReset;
  Pointer_.Protocol.GetState = PointerGetState;
  Pointer_.Protocol.Mode = &PointerMode_;
  return Machine_.BootServices()->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, OnWaitForPointer, this,
                                              &Pointer_.Protocol.WaitForInput);
}

VOID EFIAPI ConsoleInput::OnWaitForPointer(EFI_EVENT Event, VOID *Context) {
  auto &Input = *static_cast<ConsoleInput *>(Context);
  // Waiting on the pointer is a look at it as GetState is.
  Input.PointerJustRead_ = false;
  Input.KeysUnwatched_ = 0;
  if (Input.Terminal_) {
    TerminalGuard::ReportMouse();
  }
  Input.Gather(0);
  if (!Input.PointerQueue_.empty()) {
    Input.Machine_.BootServices()->SignalEvent(Event);
  }
}

EFI_STATUS ConsoleInput::ResetPointer() {
  // Reports not read yet are dropped, as a device reset drops its motion.
  // Where the program thinks the pointer is, is unknown again (a program
  // that starts using the pointer resets it), so the terminal's next report
  // sweeps past the corner again.
  PointerQueue_.clear();
  LastMouse_ = {};
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleInput::GetPointerState(EFI_SIMPLE_POINTER_STATE *State) {
  if (State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PointerJustRead_ = false;
  KeysUnwatched_ = 0;
  if (Terminal_) {
    TerminalGuard::ReportMouse();
  }
  Gather(0);
  if (PointerQueue_.empty()) {
    return EFI_NOT_READY;
  }
  const PointerReport Report = PointerQueue_.front();
  PointerQueue_.pop_front();
  PointerJustRead_ = true;
  Unannounced_ = false;
  InVainSince_.reset();
  *State = {Report.X, Report.Y, 0, Report.Left ? TRUE : FALSE, Report.Right ? TRUE : FALSE};
  if (Transcript_ != nullptr) {
    ReadMark_ = Transcript_->Text().size();
  }
  return EFI_SUCCESS;
}

}  // namespace Host

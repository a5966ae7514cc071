// The console's simple pointer: the reports of a headless key script's
// {Pointer} steps, one at a time, each read once through GetState.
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

bool ConsoleInput::HasPointer() const {
  return std::any_of(Script_.begin(), Script_.end(), [](const KeyScriptItem &Item) { return Item.IsPointer; });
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
  Input.Gather(0);
  if (!Input.PointerQueue_.empty()) {
    Input.Machine_.BootServices()->SignalEvent(Event);
  }
}

EFI_STATUS ConsoleInput::ResetPointer() {
  // Reports not read yet are dropped, as a device reset drops its motion.
  PointerQueue_.clear();
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleInput::GetPointerState(EFI_SIMPLE_POINTER_STATE *State) {
  if (State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PointerJustRead_ = false;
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

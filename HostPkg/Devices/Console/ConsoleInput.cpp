// Simple text input and input-ex members of the console.
#include <HostPkg/ConsoleInput.h>
#include <HostPkg/Clock.h>
#include <HostPkg/ConsoleSnapshot.h>

#include <fstream>

#include <algorithm>
#include <type_traits>

namespace Host {

namespace {

// Turns keys from a script or a terminal into the two UEFI text input protocols. Reads and wait
// events call Gather, which fills one queue through PushKey, and Pop takes keys off its front, so
// both protocols share the same keys. A script hands out one key or pointer report at a time, held
// back until the output it waits for has appeared. Key notifications are queued beside the keys
// and run from an event of their own. UseScript or UseTerminal picks the source, and CreateEvents
// has to succeed before a client can wait.
EFI_STATUS EFIAPI InReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  return ConsoleInput::From(This).Reset(ExtendedVerification);
}
EFI_STATUS EFIAPI InReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  return ConsoleInput::From(This).ReadKeyStroke(Key);
}
EFI_STATUS EFIAPI InExReset(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  return ConsoleInput::From(This).Reset(ExtendedVerification);
}
EFI_STATUS EFIAPI InExReadKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData) {
  return ConsoleInput::From(This).ReadKeyStrokeEx(KeyData);
}
EFI_STATUS EFIAPI InExSetState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *KeyToggleState) {
  return ConsoleInput::From(This).SetState(KeyToggleState);
}
EFI_STATUS EFIAPI InExRegisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData,
                                        EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction, VOID **NotifyHandle) {
  return ConsoleInput::From(This).RegisterKeyNotify(KeyData, KeyNotificationFunction, NotifyHandle);
}
EFI_STATUS EFIAPI InExUnregisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *NotificationHandle) {
  return ConsoleInput::From(This).UnregisterKeyNotify(NotificationHandle);
}

}  // namespace

// The wait events start as null and are set by CreateEvents. Each record points back to this
// object, so it must not move once the protocols are handed out.
ConsoleInput::ConsoleInput(Machine &Owner) : Machine_(Owner) {
  // From casts a protocol pointer to its record, which is valid only for the first member of a
  // standard-layout type.
  static_assert(std::is_standard_layout_v<TextInRecord> && std::is_standard_layout_v<TextInExRecord>,
                "the protocol leads its record");
  TextIn_.Protocol = {InReset, InReadKeyStroke, nullptr};
  TextIn_.Owner = this;
  TextInEx_.Protocol = {InExReset,    InExReadKeyStrokeEx,   nullptr,
                        InExSetState, InExRegisterKeyNotify, InExUnregisterKeyNotify};
  TextInEx_.Owner = this;
  Pointer_.Owner = this;
}

// The events carry this object as their context, so they must not outlive it. CreateEvents may
// have stopped halfway, hence the null test.
ConsoleInput::~ConsoleInput() {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  for (EFI_EVENT Event :
       {TextIn_.Protocol.WaitForKey, TextInEx_.Protocol.WaitForKeyEx, NotifyEvent_, Pointer_.Protocol.WaitForInput}) {
    if (Event != nullptr) {
      BootServices->CloseEvent(Event);
    }
  }
}

// Works only on the protocol inside a TextInRecord: a copy of the protocol would have no Owner
// behind it.
ConsoleInput &ConsoleInput::From(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This) {
  return *reinterpret_cast<TextInRecord *>(This)->Owner;
}

ConsoleInput &ConsoleInput::From(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This) {
  return *reinterpret_cast<TextInExRecord *>(This)->Owner;
}

// A set Transcript_ is what makes Gather use the script, even an empty one. The transcript and
// screen are borrowed and must outlive their use here. A ReadMark_ of 0 lets the first wait match
// anything printed since the start.
void ConsoleInput::UseScript(std::vector<KeyScriptItem> Script, const ConsoleTranscript &Transcript,
                             const ConsoleScreen *Screen) {
  Screen_ = Screen;
  Script_ = std::move(Script);
  ScriptNext_ = 0;
  Transcript_ = &Transcript;
  ReadMark_ = 0;
}

void ConsoleInput::UseTerminal(int Fd, const ConsoleScreen &Screen) {
  Screen_ = &Screen;
  Terminal_ = std::make_unique<TerminalInput>(Fd);
}

// Stops at the first error and returns it; events created before that are left for the destructor
// to close.
EFI_STATUS ConsoleInput::CreateEvents() {
  EFI_BOOT_SERVICES *BootServices = Machine_.BootServices();
  // The function of a wait event runs when the event is checked or waited on, so each check looks
  // for new keys.
  EFI_STATUS Status =
      BootServices->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, OnWaitForKey, this, &TextIn_.Protocol.WaitForKey);
  if (!EFI_ERROR(Status)) {
    Status =
        BootServices->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, OnWaitForKey, this, &TextInEx_.Protocol.WaitForKeyEx);
  }
  if (!EFI_ERROR(Status)) {
    // Key notifications run at TPL_CALLBACK, as a console's always do.
    Status = BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnKeyNotify, this, &NotifyEvent_);
  }
  if (!EFI_ERROR(Status)) {
    Status = CreatePointerEvent();
  }
  return Status;
}

// Signalling its own event is how a wait event reports that it is ready. The key stays in the
// queue for the read that follows.
VOID EFIAPI ConsoleInput::OnWaitForKey(EFI_EVENT Event, VOID *Context) {
  auto &Input = *static_cast<ConsoleInput *>(Context);
  Input.Gather(0);
  if (!Input.Queue_.empty()) {
    Input.Machine_.BootServices()->SignalEvent(Event);
  }
}

VOID EFIAPI ConsoleInput::OnKeyNotify(EFI_EVENT Event, VOID *Context) {
  static_cast<ConsoleInput *>(Context)->RunNotifications();
}

// Uses the toggle state at the time of the call: arrival for a notification, the read for
// ReadKeyStrokeEx. The shift state has its valid bit set even with no modifier held.
EFI_KEY_DATA ConsoleInput::KeyDataOf(const ConsoleKey &Key) const {
  EFI_KEY_DATA Data{};
  Data.Key.ScanCode = Key.ScanCode;
  Data.Key.UnicodeChar = Key.UnicodeChar;
  Data.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | Key.ShiftState;
  Data.KeyState.KeyToggleState = ToggleState_;
  return Data;
}

// Scan code and character must be equal. Shift and toggle states count only if the registration
// has their valid bit: 'a' with both states 0 matches 'a' under any modifiers, while a shift state
// of just EFI_SHIFT_STATE_VALID matches only with none held.
bool ConsoleInput::Matches(const EFI_KEY_DATA &Registered, const EFI_KEY_DATA &Key) {
  if (Registered.Key.ScanCode != Key.Key.ScanCode || Registered.Key.UnicodeChar != Key.Key.UnicodeChar) {
    return false;
  }
  if ((Registered.KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) &&
      Registered.KeyState.KeyShiftState != Key.KeyState.KeyShiftState) {
    return false;
  }
  if ((Registered.KeyState.KeyToggleState & EFI_TOGGLE_STATE_VALID) &&
      Registered.KeyState.KeyToggleState != Key.KeyState.KeyToggleState) {
    return false;
  }
  return true;
}

// A notification does not consume the key: it is queued for reading either way. The notified copy
// is made now, so it holds the state at arrival.
void ConsoleInput::PushKey(const ConsoleKey &Key) {
  Queue_.push_back(Key);
  if (Registrations_.empty()) {
    return;
  }
  NotifyDue_.push_back(KeyDataOf(Key));
  if (NotifyEvent_ != nullptr) {
    // Runs at once from TPL_APPLICATION, or when the TPL drops to it.
    Machine_.BootServices()->SignalEvent(NotifyEvent_);
  }
}

// Each key is copied and popped before a function runs, so keys pushed meanwhile can join
// NotifyDue_ and are handled by the same loop.
void ConsoleInput::RunNotifications() {
  while (!NotifyDue_.empty()) {
    EFI_KEY_DATA Key = NotifyDue_.front();
    NotifyDue_.pop_front();
    // A notify function may register or unregister: call only those that
    // are still registered when their turn comes.
    std::vector<Registration *> Snapshot;
    for (const auto &Entry : Registrations_) {
      Snapshot.push_back(Entry.get());
    }
    for (Registration *Entry : Snapshot) {
      // Entry is compared by address only; Matches reads through it after && has shown that it is
      // on the list.
      const bool Registered = std::any_of(Registrations_.begin(), Registrations_.end(),
                                          [Entry](const auto &Other) { return Other.get() == Entry; });
      if (Registered && Matches(Entry->KeyData, Key)) {
        // Each function gets its own copy, so one that changes the key does not affect the next.
        EFI_KEY_DATA Copy = Key;
        Entry->Function(&Copy);
      }
    }
  }
}

// Rows are searched one by one, so a text that wraps onto a second row is not found.
bool ConsoleInput::ScreenShows(const std::string &Text) const {
  if (Screen_ == nullptr) {
    return false;
  }
  for (UINTN Row = 0; Row < Screen_->Rows(); ++Row) {
    if (Screen_->RowText(Row).find(Text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void ConsoleInput::WriteSnapshot(const std::string &File) const {
  if (Screen_ == nullptr) {
    return;
  }
  std::ofstream Out(File, std::ios::binary | std::ios::trunc);
  Out << ScreenSnapshot(*Screen_);
  if (!Out) {
    Machine_.Terminate(1, "cannot write the screen snapshot " + File);
  }
}

// Passes waits and snapshots whose condition is met and stops at the first that is not, or after
// queueing one input, which returns true. With the items wait "Shell>" and key 'd', calls before
// the prompt return false and stay on the wait; the first call after it passes the wait and pushes
// 'd'.
bool ConsoleInput::FeedScript(bool Asked) {
  // One key or pointer report at a time, each once the one before it has
  // been read.
  if (!Queue_.empty() || !PointerQueue_.empty() || PointerJustRead_) {
    return false;
  }
  while (ScriptNext_ < Script_.size()) {
    const KeyScriptItem &Item = Script_[ScriptNext_];
    if (Item.IsWait && Item.WaitOnScreen) {
      if (!ScreenShows(Item.WaitText)) {
        return false;
      }
      ++ScriptNext_;
      continue;
    }
    if (Item.IsWait) {
      // Pop sets ReadMark_ to the transcript's length when a key is read, so an older prompt
      // cannot satisfy the wait. With 200 characters printed by then, only a match starting at
      // offset 200 or later counts.
      if (Transcript_->Text().find(Item.WaitText, ReadMark_) == std::string::npos) {
        return false;
      }
      ++ScriptNext_;
      continue;
    }
    if (!Item.SnapshotFile.empty()) {
      // Only once the program asks for input again is it done with what
      // came before: a poll from a Stall may come in the middle of a redraw.
      if (!Asked) {
        return false;
      }
      WriteSnapshot(Item.SnapshotFile);
      ++ScriptNext_;
      continue;
    }
    // Advanced before the push: signalling may run notify functions at once, and one that reads
    // keys must not meet the same item again.
    ++ScriptNext_;
    // A wait event may have drawn this item out instead of Poll. The flag lets the next Poll
    // report it, unless Pop takes a key first.
    Unannounced_ = true;
    if (Item.IsPointer) {
      PointerQueue_.push_back(Item.Pointer);
      return true;
    }
    PushKey(Item.Key);
    return true;
  }
  return false;
}

// The time comes from the first read that failed after the script ran out. With that at 1000 and a
// Stretch of 500, this becomes true at 1500.
bool ConsoleInput::PolledInVainFor(UINT64 Now, UINT64 Stretch) const {
  return InVainSince_ && Queue_.empty() && ScriptNext_ >= Script_.size() && Now - *InVainSince_ >= Stretch;
}

// Asked is false, so a snapshot in the script keeps waiting. Gather stands left of || so that it
// runs even when Unannounced_ is already set.
bool ConsoleInput::Poll(UINT64 MaxWaitNanoseconds) {
  const bool Came = Gather(MaxWaitNanoseconds, false) || Unannounced_;
  Unannounced_ = false;
  return Came;
}

// A script takes precedence and ignores the wait time. With no source chosen, nothing ever comes.
bool ConsoleInput::Gather(UINT64 MaxWaitNanoseconds, bool Asked) {
  if (Transcript_ != nullptr) {
    return FeedScript(Asked);
  }
  if (!Terminal_) {
    return false;
  }
  std::vector<ConsoleKey> Keys;
  std::vector<TerminalMouse> Mouse;
  Terminal_->Poll(MaxWaitNanoseconds, Keys, Mouse);
  for (const ConsoleKey &Key : Keys) {
    PushKey(Key);
  }
  for (const TerminalMouse &Report : Mouse) {
    TakeTerminalMouse(Report);
  }
  // Tells whether something arrived in this call, not whether the queue holds unread keys.
  return !Keys.empty() || !Mouse.empty();
}

// Gathers first, so a program that only calls the read functions and never waits on an event still
// gets its keys.
bool ConsoleInput::Pop(ConsoleKey &Key) {
  Gather(0);
  if (Queue_.empty()) {
    // Only the first vain read sets the time; later ones keep it until a key is read.
    if (Transcript_ != nullptr && ScriptNext_ >= Script_.size() && !InVainSince_) {
      InVainSince_ = Machine_.Time().Now();
    }
    return false;
  }
  InVainSince_.reset();
  Unannounced_ = false;
  Key = Queue_.front();
  Queue_.pop_front();
  KeyReadUnwatched();
  if (Transcript_ != nullptr) {
    ReadMark_ = Transcript_->Text().size();
  }
  return true;
}

// Drops unread keys only: the script's position, the toggle state and the registrations stay.
EFI_STATUS ConsoleInput::Reset(BOOLEAN ExtendedVerification) {
  Queue_.clear();
  return EFI_SUCCESS;
}

// A null Key is refused before Pop, so a bad call does not use up a key.
EFI_STATUS ConsoleInput::ReadKeyStroke(EFI_INPUT_KEY *Key) {
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ConsoleKey Next;
  if (!Pop(Next)) {
    return EFI_NOT_READY;
  }
  Key->ScanCode = Next.ScanCode;
  Key->UnicodeChar = Next.UnicodeChar;
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleInput::ReadKeyStrokeEx(EFI_KEY_DATA *KeyData) {
  if (KeyData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ConsoleKey Next;
  if (!Pop(Next)) {
    // No key, but the state is still reported.
    *KeyData = KeyDataOf(ConsoleKey{});
    return EFI_NOT_READY;
  }
  *KeyData = KeyDataOf(Next);
  return EFI_SUCCESS;
}

// The state is only stored and reported with later keys. A value without the valid bit leaves the
// old one in place.
EFI_STATUS ConsoleInput::SetState(EFI_KEY_TOGGLE_STATE *KeyToggleState) {
  if (KeyToggleState == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!(*KeyToggleState & EFI_TOGGLE_STATE_VALID)) {
    return EFI_UNSUPPORTED;
  }
  ToggleState_ = *KeyToggleState;
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleInput::RegisterKeyNotify(EFI_KEY_DATA *KeyData, EFI_KEY_NOTIFY_FUNCTION Function,
                                           VOID **NotifyHandle) {
  if (KeyData == nullptr || Function == nullptr || NotifyHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The registration's address serves as the handle. It lives in its own allocation, so the
  // address holds when the vector grows.
  Registrations_.push_back(std::make_unique<Registration>(Registration{*KeyData, Function}));
  *NotifyHandle = Registrations_.back().get();
  return EFI_SUCCESS;
}

EFI_STATUS ConsoleInput::UnregisterKeyNotify(VOID *NotificationHandle) {
  // The handle is looked up, never dereferenced: a stale or foreign one is
  // just not found.
  auto Found = std::find_if(Registrations_.begin(), Registrations_.end(),
                            [NotificationHandle](const auto &Entry) { return Entry.get() == NotificationHandle; });
  if (NotificationHandle == nullptr || Found == Registrations_.end()) {
    return EFI_INVALID_PARAMETER;
  }
  // This frees the registration. A notify function may get here, because RunNotifications checks
  // the list again before each call.
  Registrations_.erase(Found);
  return EFI_SUCCESS;
}

}  // namespace Host

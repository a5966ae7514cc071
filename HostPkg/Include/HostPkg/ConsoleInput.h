// Simple text input and input-ex on one key queue: keys from the terminal
// or from a headless key script, wait events, toggle state and key
// notifications.
#pragma once

#include <HostPkg/ConsoleKeys.h>
#include <HostPkg/ConsoleScreen.h>
#include <HostPkg/ConsoleTerminal.h>
#include <HostPkg/ConsoleTranscript.h>
#include <HostPkg/Machine.h>
#include <Protocol/SimplePointer.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace Host {

class ConsoleInput {
 public:
  explicit ConsoleInput(Machine &Owner);
  ~ConsoleInput();
  ConsoleInput(const ConsoleInput &) = delete;
  ConsoleInput &operator=(const ConsoleInput &) = delete;

  // Where keys come from: a script that waits on Transcript (and on Screen,
  // which its snapshots are taken of), or a terminal.
  void UseScript(std::vector<KeyScriptItem> Script, const ConsoleTranscript &Transcript,
                 const ConsoleScreen *Screen = nullptr);
  // Keys (and, once a program uses the pointer, mouse reports) come from
  // the terminal at Fd, whose screen is Screen.
  void UseTerminal(int Fd, const ConsoleScreen &Screen);

  // Creates the wait and notification events through the boot services.
  EFI_STATUS CreateEvents();

  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextIn() { return &TextIn_.Protocol; }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx() { return &TextInEx_.Protocol; }

  // A key arrives: it is queued and the matching notifications are due.
  void PushKey(const ConsoleKey &Key);
  std::size_t QueuedKeys() const { return Queue_.size(); }
  // The machine poller: takes in what the source has, true when a key or a
  // pointer report came (here, or in a wait event's look since the last
  // poll, which the poller reports so that a wait looks again).
  bool Poll(UINT64 MaxWaitNanoseconds);
  // Headless: the key script is used up and the firmware has asked for a
  // key in vain for at least Stretch nanoseconds of machine time, at Now.
  bool PolledInVainFor(UINT64 Now, UINT64 Stretch) const;

  EFI_STATUS Reset(BOOLEAN ExtendedVerification);
  EFI_STATUS ReadKeyStroke(EFI_INPUT_KEY *Key);
  EFI_STATUS ReadKeyStrokeEx(EFI_KEY_DATA *KeyData);
  EFI_STATUS SetState(EFI_KEY_TOGGLE_STATE *KeyToggleState);
  EFI_STATUS RegisterKeyNotify(EFI_KEY_DATA *KeyData, EFI_KEY_NOTIFY_FUNCTION Function, VOID **NotifyHandle);
  EFI_STATUS UnregisterKeyNotify(VOID *NotificationHandle);

  // True when a registration's key data selects a key (UEFI matching:
  // scan code and character always, shift and toggle state when the
  // registration marks them valid).
  static bool Matches(const EFI_KEY_DATA &Registered, const EFI_KEY_DATA &Key);

  static ConsoleInput &From(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This);
  static ConsoleInput &From(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This);

  // The simple pointer of the console-in handle (ConsolePointer.cpp): its
  // reports are the key script's {Pointer} steps, so only a script with
  // such steps gives the console one.
  bool HasPointer() const;
  // A terminal's mouse report as pointer reports (ConsolePointer.cpp).
  void TakeTerminalMouse(const TerminalMouse &Report);
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer() { return &Pointer_.Protocol; }
  EFI_STATUS ResetPointer();
  EFI_STATUS GetPointerState(EFI_SIMPLE_POINTER_STATE *State);
  static ConsoleInput &From(EFI_SIMPLE_POINTER_PROTOCOL *This);

 private:
  struct TextInRecord {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL Protocol;
    ConsoleInput *Owner;
  };
  struct TextInExRecord {
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL Protocol;
    ConsoleInput *Owner;
  };
  struct PointerRecord {
    EFI_SIMPLE_POINTER_PROTOCOL Protocol;
    ConsoleInput *Owner;
  };
  struct Registration {
    EFI_KEY_DATA KeyData;
    EFI_KEY_NOTIFY_FUNCTION Function;
  };

  static VOID EFIAPI OnWaitForKey(EFI_EVENT Event, VOID *Context);
  static VOID EFIAPI OnKeyNotify(EFI_EVENT Event, VOID *Context);
  static VOID EFIAPI OnWaitForPointer(EFI_EVENT Event, VOID *Context);
  EFI_STATUS CreatePointerEvent();
  // A key was read (ConsolePointer.cpp): after a few with no look at the
  // pointer between them, its program no longer uses it.
  void KeyReadUnwatched();

  EFI_KEY_DATA KeyDataOf(const ConsoleKey &Key) const;
  // Asked: the program is reading or waiting for input now, not merely
  // letting the machine poll (a Stall inside a redraw).
  bool FeedScript(bool Asked);
  // Takes in what the source has; true when something came.
  bool Gather(UINT64 MaxWaitNanoseconds, bool Asked = true);
  // True when Text stands in one row of the screen.
  bool ScreenShows(const std::string &Text) const;
  void WriteSnapshot(const std::string &File) const;
  bool Pop(ConsoleKey &Key);
  void RunNotifications();

  Machine &Machine_;
  TextInRecord TextIn_{};
  TextInExRecord TextInEx_{};
  EFI_EVENT NotifyEvent_ = nullptr;
  std::deque<ConsoleKey> Queue_;
  PointerRecord Pointer_{};
  // One count per millimetre on both axes; no wheel; two buttons.
  EFI_SIMPLE_POINTER_MODE PointerMode_{1, 1, 0, TRUE, TRUE};
  std::deque<PointerReport> PointerQueue_;
  // A report was read: the script goes on at the pointer's next read (or
  // wait on WaitForInput), so
  // that a step after it (a snapshot above all) sees what the program made
  // of the report, as a step after a key sees what the key did.
  bool PointerJustRead_ = false;
  // The script handed something over outside the machine's poll, and it
  // has not been read yet.
  bool Unannounced_ = false;
  std::deque<EFI_KEY_DATA> NotifyDue_;
  std::vector<std::unique_ptr<Registration>> Registrations_;
  EFI_KEY_TOGGLE_STATE ToggleState_ = EFI_TOGGLE_STATE_VALID;

  std::unique_ptr<TerminalInput> Terminal_;
  // The cell of the terminal's last mouse report; none before the first.
  TerminalMouse LastMouse_{};
  // Keys read since the pointer was last looked at.
  unsigned KeysUnwatched_ = 0;
  std::vector<KeyScriptItem> Script_;
  std::size_t ScriptNext_ = 0;
  const ConsoleTranscript *Transcript_ = nullptr;
  const ConsoleScreen *Screen_ = nullptr;
  std::size_t ReadMark_ = 0;  // transcript length when the last key was read
  // When the first read after the script was used up found no key.
  std::optional<UINT64> InVainSince_;
};

}  // namespace Host

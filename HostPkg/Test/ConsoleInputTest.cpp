// Console input through the system table of a real machine: both input
// protocols on one handle, the wait events, toggle state and key
// notifications as the shell registers them for Ctrl-C.
#include <HostPkg/Console.h>
#include <HostPkg/Machine.h>
#include <HostPkg/TestMachine.h>
#include <HostPkg/Misc.h>

#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextInEx.h>
#include <Protocol/SimpleTextOut.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Host {
namespace {

// Pushes keys straight into the console of a test machine and reads them back through the simple
// and the extended protocol, which draw on the same queue. A push also calls the key notifications
// that match, and these add themselves to a static list that the tests compare. SetUp fetches the
// protocol pointers from a fresh machine and empties that list, which outlives a single test. The
// table test at the end tries the matching rule alone, without a machine.
constexpr UINT32 kValid = EFI_SHIFT_STATE_VALID;
constexpr UINT32 kLeftCtrl = EFI_LEFT_CONTROL_PRESSED;
constexpr UINT32 kRightCtrl = EFI_RIGHT_CONTROL_PRESSED;
// The character is 3, not the letter c, and that decides which registrations hear it. The valid
// mark is left out here, as the console adds it when the key is delivered.
constexpr ConsoleKey kCtrlC{SCAN_NULL, 3, kLeftCtrl};

class ConsoleInputTest : public testing::Test {
 protected:
  void SetUp() override {
    Machine_ = Host::MakeTestMachine();
    ST = Machine_->SystemTable();
    BS = Machine_->BootServices();
    In = ST->ConIn;
    // A failed ASSERT in SetUp keeps the test body from running, so the bodies can use the
    // pointers unchecked.
    ASSERT_NE(In, nullptr);
    ASSERT_EQ(
        BS->HandleProtocol(ST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid, reinterpret_cast<VOID **>(&InEx)),
        EFI_SUCCESS);
    Heard.clear();
  }
  void TearDown() override { Machine_.reset(); }

  void Push(const ConsoleKey &Key) { Machine_->Console().PushKey(Key); }

  // Notify functions get no context: each records which one it is.
  template <int Id>
  static EFI_STATUS EFIAPI Listener(EFI_KEY_DATA *KeyData) {
    // Copies the key data instead of keeping the pointer, and finds the console through
    // Machine::Current because a static function has no fixture to ask.
    Heard.push_back({Id, *KeyData, Machine::Current().Console().QueuedKeys()});
    return EFI_SUCCESS;
  }
  struct Call {
    int Id;
    EFI_KEY_DATA Key;
    // Queue length seen from inside the notification, which tells whether the key could already
    // have been read by then.
    std::size_t QueuedWhenCalled;
  };
  // Shared by all the Listener instances, in the order they were called.
  static inline std::vector<Call> Heard;

  // Shift and Toggle go in as given, without the valid marks being added, so a caller can register
  // with or without them. The handle returned is what UnregisterKeyNotify needs; it stays null if
  // the registration failed without setting it.
  VOID *Register(CHAR16 Char, UINT32 Shift, EFI_KEY_NOTIFY_FUNCTION Function, UINT16 Scan = SCAN_NULL,
                 EFI_KEY_TOGGLE_STATE Toggle = 0) {
    EFI_KEY_DATA Data{{Scan, Char}, {Shift, Toggle}};
    VOID *Handle = nullptr;
    EXPECT_EQ(InEx->RegisterKeyNotify(InEx, &Data, Function, &Handle), EFI_SUCCESS);
    return Handle;
  }
  // Keeps the order of the calls, so comparing the result checks the order as well as who was
  // called.
  std::vector<int> HeardIds() {
    std::vector<int> Ids;
    for (const Call &Entry : Heard) {
      Ids.push_back(Entry.Id);
    }
    return Ids;
  }

  std::unique_ptr<Machine> Machine_;
  EFI_SYSTEM_TABLE *ST = nullptr;
  EFI_BOOT_SERVICES *BS = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = nullptr;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InEx = nullptr;
};

TEST_F(ConsoleInputTest, StartPutsTheConsolesIntoTheSystemTable) {
  VOID *Interface = nullptr;
  ASSERT_EQ(BS->HandleProtocol(ST->ConsoleInHandle, &gEfiSimpleTextInProtocolGuid, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, In);
  ASSERT_EQ(BS->HandleProtocol(ST->ConsoleOutHandle, &gEfiSimpleTextOutProtocolGuid, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, ST->ConOut);
  ASSERT_EQ(BS->HandleProtocol(ST->StandardErrorHandle, &gEfiSimpleTextOutProtocolGuid, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, ST->StdErr);
  EXPECT_NE(ST->ConsoleOutHandle, ST->StandardErrorHandle);
  // One Mode serves both outputs, so cursor and attribute are the same whichever of them is used.
  EXPECT_EQ(ST->ConOut->Mode, ST->StdErr->Mode);

  EFI_TABLE_HEADER Header = ST->Hdr;
  // The checksum is computed with its own field at zero. The work is done on copies, so the live
  // table keeps its value.
  Header.CRC32 = 0;
  EFI_SYSTEM_TABLE Copy = *ST;
  Copy.Hdr = Header;
  EXPECT_EQ(Crc32(&Copy, ST->Hdr.HeaderSize), ST->Hdr.CRC32);
}

TEST_F(ConsoleInputTest, KeysReadThroughBothProtocols) {
  struct Case {
    ConsoleKey Pushed;
    EFI_INPUT_KEY Simple;
    // The pushed modifier bits plus the valid mark: a plain a, pushed with 0, comes back as kValid
    // alone.
    UINT32 ExShift;
  };
  const Case kCases[] = {
      {{SCAN_NULL, u'a', 0}, {SCAN_NULL, u'a'}, kValid},
      {kCtrlC, {SCAN_NULL, 3}, kValid | kLeftCtrl},  // Ctrl-C is character 3 on both
      {{SCAN_NULL, u'x', EFI_LEFT_ALT_PRESSED}, {SCAN_NULL, u'x'}, kValid | EFI_LEFT_ALT_PRESSED},
      {{SCAN_UP, CHAR_NULL, 0}, {SCAN_UP, CHAR_NULL}, kValid},
      {{SCAN_ESC, CHAR_NULL, 0}, {SCAN_ESC, CHAR_NULL}, kValid},
  };
  for (const Case &Entry : kCases) {
    Push(Entry.Pushed);
    EFI_INPUT_KEY Key{};
    ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
    EXPECT_EQ(Key.ScanCode, Entry.Simple.ScanCode);
    EXPECT_EQ(Key.UnicodeChar, Entry.Simple.UnicodeChar);

    // Pushed a second time because the read above took the key off the queue that both protocols
    // share.
    Push(Entry.Pushed);
    EFI_KEY_DATA Data{};
    ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Data), EFI_SUCCESS);
    EXPECT_EQ(Data.Key.ScanCode, Entry.Simple.ScanCode);
    EXPECT_EQ(Data.Key.UnicodeChar, Entry.Simple.UnicodeChar);
    EXPECT_EQ(Data.KeyState.KeyShiftState, Entry.ExShift);
    EXPECT_EQ(Data.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID);
  }

  // Nothing queued: not ready, and the extended form still tells the state.
  EFI_INPUT_KEY Key{};
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_NOT_READY);
  // Starts from nonsense values to show that a read without a key still overwrites the fields.
  EFI_KEY_DATA Data{{9, 9}, {0, 0}};
  EXPECT_EQ(InEx->ReadKeyStrokeEx(InEx, &Data), EFI_NOT_READY);
  EXPECT_EQ(Data.Key.ScanCode, SCAN_NULL);
  EXPECT_EQ(Data.Key.UnicodeChar, CHAR_NULL);
  EXPECT_EQ(Data.KeyState.KeyShiftState, kValid);
  EXPECT_EQ(Data.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID);

  // The queue is empty here as well, so the null pointer is reported ahead of EFI_NOT_READY.
  EXPECT_EQ(In->ReadKeyStroke(In, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(InEx->ReadKeyStrokeEx(InEx, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ConsoleInputTest, WaitEventsAreSignalledWhileAKeyIsQueued) {
  EXPECT_NE(In->WaitForKey, nullptr);
  EXPECT_NE(InEx->WaitForKeyEx, nullptr);
  EXPECT_EQ(BS->CheckEvent(In->WaitForKey), EFI_NOT_READY);
  EXPECT_EQ(BS->CheckEvent(InEx->WaitForKeyEx), EFI_NOT_READY);

  Push({SCAN_NULL, u'k', 0});
  EXPECT_EQ(BS->CheckEvent(In->WaitForKey), EFI_SUCCESS);
  EFI_EVENT Events[] = {InEx->WaitForKeyEx};
  // A value the call cannot return for a single event, so the 0 below proves that the index was
  // written.
  UINTN Index = 99;
  // The check of the other protocol's event took nothing away: the key is still queued, so this
  // event is signalled too.
  EXPECT_EQ(BS->WaitForEvent(1, Events, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 0u);

  EFI_INPUT_KEY Key{};
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  // The only key has been read, so the event falls back to not ready.
  EXPECT_EQ(BS->CheckEvent(In->WaitForKey), EFI_NOT_READY);

  // Reset drops what is queued.
  Push({SCAN_NULL, u'k', 0});
  // Reset goes through the extended protocol and the check through the simple one, since both must
  // find the queue empty.
  EXPECT_EQ(InEx->Reset(InEx, FALSE), EFI_SUCCESS);
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_NOT_READY);
}

TEST_F(ConsoleInputTest, CtrlCNotifiesRegistrationsWithAndWithoutShiftState) {
  // The shell's four Ctrl-C registrations, and one that ignores the shift state.
  Register(u'c', kValid | kLeftCtrl, Listener<1>);
  Register(u'c', kValid | kRightCtrl, Listener<2>);
  VOID *LeftCtrl3 = Register(3, kValid | kLeftCtrl, Listener<3>);
  Register(3, kValid | kRightCtrl, Listener<4>);
  // A shift state of 0 lacks the valid mark and so accepts any modifiers, unlike kValid alone,
  // which asks for none.
  Register(3, 0, Listener<5>);
  Register(u's', kValid | kLeftCtrl, Listener<6>);

  Push(kCtrlC);
  // Listeners 1, 2 and 6 wait for letters and 4 for the right control key. That leaves 3 and 5, in
  // the order of registration.
  EXPECT_EQ(HeardIds(), (std::vector<int>{3, 5}));
  for (const Call &Entry : Heard) {
    EXPECT_EQ(Entry.QueuedWhenCalled, 1u);  // the key is still queued, not yet read
    EXPECT_EQ(Entry.Key.Key.UnicodeChar, 3);
    EXPECT_EQ(Entry.Key.KeyState.KeyShiftState, kValid | kLeftCtrl);
  }
  EFI_INPUT_KEY Key{};
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, 3);

  // Other keys notify nobody; an unregistered function is not called again.
  Heard.clear();
  // The letter alone is not enough for listeners 1 and 2, as both also ask for a control key.
  Push({SCAN_NULL, u'c', 0});
  EXPECT_TRUE(Heard.empty());
  EXPECT_EQ(InEx->UnregisterKeyNotify(InEx, LeftCtrl3), EFI_SUCCESS);
  Push(kCtrlC);
  // Listener 3 is gone, while 5, registered for the same character, still hears the key.
  EXPECT_EQ(HeardIds(), (std::vector<int>{5}));

  // A handle is good for one removal; the second try finds no registration and is refused.
  EXPECT_EQ(InEx->UnregisterKeyNotify(InEx, LeftCtrl3), EFI_INVALID_PARAMETER);
  EXPECT_EQ(InEx->UnregisterKeyNotify(InEx, nullptr), EFI_INVALID_PARAMETER);
  EFI_KEY_DATA Data{};
  VOID *Handle = nullptr;
  // Three calls with one argument missing in each: the key data, the function, and the place for
  // the handle.
  EXPECT_EQ(InEx->RegisterKeyNotify(InEx, nullptr, Listener<1>, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(InEx->RegisterKeyNotify(InEx, &Data, nullptr, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(InEx->RegisterKeyNotify(InEx, &Data, Listener<1>, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ConsoleInputTest, NotificationsWaitForTheTplToDropToCallback) {
  Register(3, 0, Listener<1>);
  // TPL_NOTIFY lies above TPL_CALLBACK, so a notification due now has to stay pending.
  const EFI_TPL Old = BS->RaiseTPL(TPL_NOTIFY);
  Push(kCtrlC);
  EXPECT_TRUE(Heard.empty());
  // The pending notification runs inside this call, before it returns; nothing else is needed to
  // deliver it.
  BS->RestoreTPL(Old);
  EXPECT_EQ(HeardIds(), (std::vector<int>{1}));
}

TEST_F(ConsoleInputTest, ToggleStateIsSetReportedAndMatched) {
  EFI_KEY_TOGGLE_STATE Caps = EFI_TOGGLE_STATE_VALID | EFI_CAPS_LOCK_ACTIVE;
  Register(u'a', 0, Listener<1>, SCAN_NULL, EFI_TOGGLE_STATE_VALID);  // only without locks
  Register(u'a', 0, Listener<2>, SCAN_NULL, Caps);                    // only with caps lock

  Push({SCAN_NULL, u'a', 0});
  // No lock is on at the start, so the toggle state is the valid mark alone and equals what
  // listener 1 registered.
  EXPECT_EQ(HeardIds(), (std::vector<int>{1}));

  EXPECT_EQ(InEx->SetState(InEx, &Caps), EFI_SUCCESS);
  Heard.clear();
  Push({SCAN_NULL, u'a', 0});
  // With caps lock on, the state no longer equals the bare valid mark. Listener 1 falls silent and
  // listener 2 takes over.
  EXPECT_EQ(HeardIds(), (std::vector<int>{2}));
  EFI_KEY_DATA Data{};
  ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Data), EFI_SUCCESS);  // the first 'a'
  ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data.KeyState.KeyToggleState, Caps);

  EFI_KEY_TOGGLE_STATE NotValid = EFI_NUM_LOCK_ACTIVE;
  // Num lock without the valid mark is refused, although the bit itself is a known one.
  EXPECT_EQ(InEx->SetState(InEx, &NotValid), EFI_UNSUPPORTED);
  EXPECT_EQ(InEx->SetState(InEx, nullptr), EFI_INVALID_PARAMETER);
}

// Scan code and character must be equal. Shift and toggle state count only where the registration
// marks them valid, and then they must be equal too, not merely contained.
TEST(ConsoleKeyMatchTest, RegistrationSelectsKeysByTheUefiRules) {
  struct Case {
    EFI_KEY_DATA Registered;
    EFI_KEY_DATA Key;
    bool Matches;
  };
  // Ctrl-C as it reaches the matcher, with both valid marks set. A registration with kValid alone
  // fails against it, because kValid differs from kValid with left control.
  const EFI_KEY_DATA CtrlC{{SCAN_NULL, 3}, {kValid | kLeftCtrl, EFI_TOGGLE_STATE_VALID}};
  const Case kCases[] = {
      {{{SCAN_NULL, 3}, {kValid | kLeftCtrl, 0}}, CtrlC, true},
      {{{SCAN_NULL, 3}, {0, 0}}, CtrlC, true},          // shift state not marked valid: any
      {{{SCAN_NULL, 3}, {kLeftCtrl, 0}}, CtrlC, true},  // bits without the valid mark are ignored
      {{{SCAN_NULL, 3}, {kValid, 0}}, CtrlC, false},    // valid and no modifier: exact
      {{{SCAN_NULL, 3}, {kValid | kRightCtrl, 0}}, CtrlC, false},
      {{{SCAN_NULL, u'c'}, {kValid | kLeftCtrl, 0}}, CtrlC, false},
      {{{SCAN_F1, 0}, {0, 0}}, {{SCAN_F1, 0}, {kValid | EFI_LEFT_SHIFT_PRESSED, EFI_TOGGLE_STATE_VALID}}, true},
      {{{SCAN_F1, 0}, {0, 0}}, {{SCAN_F2, 0}, {kValid, EFI_TOGGLE_STATE_VALID}}, false},
      {{{SCAN_NULL, 3}, {0, EFI_TOGGLE_STATE_VALID | EFI_CAPS_LOCK_ACTIVE}}, CtrlC, false},
      {{{SCAN_NULL, 3}, {0, EFI_TOGGLE_STATE_VALID}}, CtrlC, true},
      {{{SCAN_NULL, 3}, {0, EFI_CAPS_LOCK_ACTIVE}}, CtrlC, true},  // toggle state not marked valid
  };
  // Number of the table entry, counted from 0, to tell the cases apart in a failure message.
  int Line = 0;
  for (const Case &Entry : kCases) {
    EXPECT_EQ(ConsoleInput::Matches(Entry.Registered, Entry.Key), Entry.Matches) << "case " << Line;
    ++Line;
  }
}

}  // namespace
}  // namespace Host

// Events, event groups, timers and TPL, through the boot-services table of
// an in-process machine on the virtual clock.
#include <HostPkg/Clock.h>
#include <HostPkg/Console.h>
#include <HostPkg/TestMachine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a notify function saw: its name and the TPL it ran at.
struct Trace {
  // Record is a plain function and gets nothing but its context pointer, so the services it calls
  // travel in here.
  EFI_BOOT_SERVICES *BootServices;
  std::vector<std::string> Log;
};

// Passed as the notify context by address, so a probe has to outlive the last notification of the
// event it was given to.
struct Probe {
  Trace *Into;
  std::string Name;
  EFI_EVENT SignalWhenRun = nullptr;  // signalled from inside the notify function
};

// The boot services have no call that just reads the TPL. RaiseTPL returns the previous level, and
// raising to TPL_HIGH_LEVEL is legal from wherever the caller stands, while a raise to a lower
// level would stop the machine. Restoring the returned value leaves the level as it was.
EFI_TPL CurrentTpl(EFI_BOOT_SERVICES *BootServices) {
  const EFI_TPL Tpl = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  BootServices->RestoreTPL(Tpl);
  return Tpl;
}

// Logs first and signals second. A nested notification that preempts this one therefore appears
// after it in the log, which is what makes preemption visible as an order of entries such as
// "x@8", "y@16".
VOID EFIAPI Record(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Self = static_cast<Probe *>(Context);
  Self->Into->Log.push_back(Self->Name + "@" + std::to_string(CurrentTpl(Self->Into->BootServices)));
  if (Self->SignalWhenRun != nullptr) {
    Self->Into->BootServices->SignalEvent(Self->SignalWhenRun);
  }
}

class EventsTest : public ::testing::Test {
 protected:
  // Creates an EVT_NOTIFY_SIGNAL event and does not signal it; tests do that through
  // Bs->SignalEvent. Without a group the event stands alone. A failed creation is recorded but
  // does not stop the test, and nullptr comes back.
  EFI_EVENT SignalEvent(EFI_TPL Tpl, Probe &Context, const EFI_GUID *Group = nullptr) {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, Tpl, Record, &Context, Group, &Event), EFI_SUCCESS);
    return Event;
  }

  // Members are initialised in the order of declaration: Bs is taken from Machine, and Seen copies
  // Bs, so this order must stay.
  Host::TestMachine Machine;
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  Trace Seen{Bs, {}};
};

TEST_F(EventsTest, NotificationsRunHighestTplFirstAndFifoWithinATpl) {
  Probe A{&Seen, "A"}, B{&Seen, "B"}, C{&Seen, "C"}, D{&Seen, "D"}, E{&Seen, "E"};
  // Creation and signalling both follow the order A to E, with levels 8, 16, 8, 16 and 9. The
  // result can be sorted correctly only if the level counts first and the time of signalling
  // second.
  EFI_EVENT Events[] = {SignalEvent(TPL_CALLBACK, A), SignalEvent(TPL_NOTIFY, B), SignalEvent(TPL_CALLBACK, C),
                        SignalEvent(TPL_NOTIFY, D), SignalEvent(TPL_CALLBACK + 1, E)};
  // Raising to the top holds all five back, so they are queued together. At TPL_APPLICATION each
  // would run inside its own SignalEvent call and the log would merely repeat A to E.
  const EFI_TPL Old = Bs->RaiseTPL(TPL_HIGH_LEVEL);
  for (EFI_EVENT Event : Events) {
    ASSERT_EQ(Bs->SignalEvent(Event), EFI_SUCCESS);
  }
  EXPECT_TRUE(Seen.Log.empty()) << "nothing runs while the TPL is high";
  // The queue is emptied inside this call: level 16 gives B then D, level 9 gives E, level 8 gives
  // A then C. The expected log can be compared right after it.
  Bs->RestoreTPL(Old);
  EXPECT_EQ(Seen.Log, (std::vector<std::string>{"B@16", "D@16", "E@9", "A@8", "C@8"}));
  EXPECT_EQ(CurrentTpl(Bs), TPL_APPLICATION);
}

TEST_F(EventsTest, NotificationWaitsUntilTheTplDropsBelowIt) {
  Probe Callback{&Seen, "callback"}, Notify{&Seen, "notify"};
  EFI_EVENT CallbackEvent = SignalEvent(TPL_CALLBACK, Callback);
  EFI_EVENT NotifyEvent = SignalEvent(TPL_NOTIFY, Notify);

  // At level 8 the notification at 16 may interrupt, while the one at 8 is equal to the current
  // level and has to wait.
  EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK);
  Bs->SignalEvent(NotifyEvent);  // above the current TPL: runs at once
  Bs->SignalEvent(CallbackEvent);
  EXPECT_EQ(Seen.Log, (std::vector<std::string>{"notify@16"}));
  // Going up to 16 and back to 8 gives the queue a chance to run while the pending notification is
  // still at the current level. A dispatcher that compared with "at or above" instead of "above"
  // would run it here.
  EFI_TPL Inner = Bs->RaiseTPL(TPL_NOTIFY);
  Bs->RestoreTPL(Inner);
  EXPECT_EQ(Seen.Log.size(), 1u) << "restoring to TPL_CALLBACK must not run a TPL_CALLBACK notification";
  Bs->RestoreTPL(Old);
  EXPECT_EQ(Seen.Log, (std::vector<std::string>{"notify@16", "callback@8"}));

  // Signalled from inside notify functions: a higher one preempts at once, a
  // lower or equal one waits for the running one to return.
  Seen.Log.clear();
  Probe Low{&Seen, "low"}, High{&Seen, "high"};
  EFI_EVENT LowEvent = SignalEvent(TPL_CALLBACK, Low);
  EFI_EVENT HighEvent = SignalEvent(TPL_NOTIFY, High);
  // Record signals HighEvent from level 8. Since 16 is above 8, "high" runs nested, before the
  // outer function returns.
  Probe StartsHigh{&Seen, "callback-signals-high", HighEvent};
  Probe StartsLow{&Seen, "notify-signals-low", LowEvent};
  Bs->SignalEvent(SignalEvent(TPL_CALLBACK, StartsHigh));
  // Here the outer function runs at 16 and signals an event at 8. That one is queued and runs once
  // the level falls back to TPL_APPLICATION, so it comes last in the log.
  Bs->SignalEvent(SignalEvent(TPL_NOTIFY, StartsLow));
  EXPECT_EQ(Seen.Log,
            (std::vector<std::string>{"callback-signals-high@8", "high@16", "notify-signals-low@16", "low@8"}));
}

TEST_F(EventsTest, SignallingOneMemberOfAGroupSignalsEveryMemberOnce) {
  // The two identifiers differ in their last byte alone, so a comparison that stopped short of all
  // 16 bytes would pull the outsider into the group.
  static EFI_GUID Group = {0x1c8b5a40, 0x3f52, 0x4b0e, {0x9a, 0x1d, 0x62, 0x11, 0x0e, 0x7c, 0x55, 0x01}};
  static EFI_GUID Other = {0x1c8b5a40, 0x3f52, 0x4b0e, {0x9a, 0x1d, 0x62, 0x11, 0x0e, 0x7c, 0x55, 0x02}};
  Probe First{&Seen, "first"}, Second{&Seen, "second"}, Third{&Seen, "third"}, Outsider{&Seen, "outsider"};
  EFI_EVENT Member = SignalEvent(TPL_CALLBACK, First, &Group);
  SignalEvent(TPL_CALLBACK, Outsider, &Other);
  SignalEvent(TPL_NOTIFY, Second, &Group);
  EFI_EVENT Last = SignalEvent(TPL_CALLBACK, Third, &Group);

  // The member signalled was created last, yet it gets no precedence: "second" leads because of
  // its TPL, then "first" and "third" follow in order of creation. The outsider must be missing.
  ASSERT_EQ(Bs->SignalEvent(Last), EFI_SUCCESS);
  EXPECT_EQ(Seen.Log, (std::vector<std::string>{"second@16", "first@8", "third@8"}));

  // A closed member is no longer part of it.
  Seen.Log.clear();
  ASSERT_EQ(Bs->CloseEvent(Member), EFI_SUCCESS);
  ASSERT_EQ(Bs->SignalEvent(Last), EFI_SUCCESS);
  EXPECT_EQ(Seen.Log, (std::vector<std::string>{"second@16", "third@8"}));
}

TEST_F(EventsTest, CreateEventChecksItsParameters) {
  static EFI_GUID Group = {0x5d0b3c1e, 0x0f6a, 0x4f44, {0x8e, 0x2b, 0x3d, 0x9c, 0x71, 0x20, 0x5a, 0x13}};
  // One row is one call of CreateEventEx. WithFunction chooses between Record and a null function,
  // and What labels the row in failure messages.
  struct Case {
    const char *What;
    UINT32 Type;
    EFI_TPL Tpl;
    bool WithFunction;
    const EFI_GUID *Group;
    EFI_STATUS Expected;
  } Cases[] = {
      {"plain event", 0, 0, false, nullptr, EFI_SUCCESS},
      {"timer without notification", EVT_TIMER, 0, false, nullptr, EFI_SUCCESS},
      {"timer with signal notification", EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true, nullptr, EFI_SUCCESS},
      {"wait event at TPL_NOTIFY", EVT_NOTIFY_WAIT, TPL_NOTIFY, true, nullptr, EFI_SUCCESS},
      {"exit-boot-services type", EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, true, nullptr, EFI_SUCCESS},
      {"grouped signal event", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true, &Group, EFI_SUCCESS},
      {"wait and signal at once", EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, true, nullptr,
       EFI_INVALID_PARAMETER},
      {"notification without function", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, false, nullptr, EFI_INVALID_PARAMETER},
      {"notification at TPL_APPLICATION", EVT_NOTIFY_SIGNAL, TPL_APPLICATION, true, nullptr, EFI_INVALID_PARAMETER},
      {"notification above TPL_HIGH_LEVEL", EVT_NOTIFY_WAIT, TPL_HIGH_LEVEL + 1, true, nullptr, EFI_INVALID_PARAMETER},
      {"unknown type bit", 0x00000001, 0, false, nullptr, EFI_INVALID_PARAMETER},
      {"part of the virtual-address-change type", 0x20000000, 0, false, nullptr, EFI_INVALID_PARAMETER},
      {"exit-boot-services type with a group", EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, true, &Group,
       EFI_INVALID_PARAMETER},
  };
  for (const Case &Entry : Cases) {
    // This probe lives for one round of the loop, so an event that was created is closed below
    // before its context goes out of scope.
    Probe Context{&Seen, Entry.What};
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(
        Bs->CreateEventEx(Entry.Type, Entry.Tpl, Entry.WithFunction ? Record : nullptr, &Context, Entry.Group, &Event),
        Entry.Expected)
        << Entry.What;
    if (Entry.Expected == EFI_SUCCESS) {
      EXPECT_EQ(Bs->CloseEvent(Event), EFI_SUCCESS) << Entry.What;
    }
  }
  // Type and TPL are those of the first, accepted row, which leaves the null result pointer as the
  // reason for the refusal.
  EXPECT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(EventsTest, TimersFireOnTheVirtualClockPeriodicallyAndOnce) {
  // Three units meet in this test: SetTimer counts 100 ns, Stall counts microseconds and Now
  // counts nanoseconds. A relative time of 250000 is thus 25 ms, or 25'000'000 on the clock.
  Host::Clock &Time = Machine.Machine().Time();
  Probe Tick{&Seen, "tick"};
  EFI_EVENT Periodic = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, &Tick, &Periodic), EFI_SUCCESS);
  EFI_EVENT Once = nullptr;
  // No notification here, because WaitForEvent and CheckEvent refuse events of type
  // EVT_NOTIFY_SIGNAL.
  ASSERT_EQ(Bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Once), EFI_SUCCESS);

  const UINT64 Start = Time.Now();
  ASSERT_EQ(Bs->SetTimer(Periodic, TimerPeriodic, 100000), EFI_SUCCESS);  // 10 ms
  ASSERT_EQ(Bs->SetTimer(Once, TimerRelative, 250000), EFI_SUCCESS);      // 25 ms
  // A value the call cannot return for a single event, so the check for 0 proves that Index was
  // written.
  UINTN Index = 99;
  // Nothing else moves the clock, so the wait itself has to advance it. The periodic timer falls
  // due twice on the way, and its next tick at 30 ms lies beyond the 25 ms deadline.
  ASSERT_EQ(Bs->WaitForEvent(1, &Once, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 0u);
  EXPECT_EQ(Time.Now() - Start, 25'000'000u) << "the wait jumps straight to the deadline";
  EXPECT_EQ(Seen.Log.size(), 2u) << "ticks at 10 and 20 ms";

  // A relative timer fires once; a new setting replaces the old one.
  ASSERT_EQ(Bs->SetTimer(Once, TimerRelative, 50000), EFI_SUCCESS);
  // Both settings are made at 25 ms. The first would end at 30 ms, the second ends at 26 ms, and
  // the clock after the wait shows which one counted.
  ASSERT_EQ(Bs->SetTimer(Once, TimerRelative, 10000), EFI_SUCCESS);
  ASSERT_EQ(Bs->WaitForEvent(1, &Once, &Index), EFI_SUCCESS);
  EXPECT_EQ(Time.Now() - Start, 26'000'000u);
  // The wait has already consumed the signal, and a relative timer does not arm itself again.
  EXPECT_EQ(Bs->CheckEvent(Once), EFI_NOT_READY);

  // Cancelled, the periodic timer stops.
  ASSERT_EQ(Bs->Stall(15000), EFI_SUCCESS);  // to 41 ms: ticks at 30 and 40
  EXPECT_EQ(Seen.Log.size(), 4u);
  ASSERT_EQ(Bs->SetTimer(Periodic, TimerCancel, 0), EFI_SUCCESS);
  // Another 100 ms would have held ten ticks. The total checked below is 26 + 15 + 100 = 141 ms.
  ASSERT_EQ(Bs->Stall(100000), EFI_SUCCESS);
  EXPECT_EQ(Seen.Log.size(), 4u);
  EXPECT_EQ(Time.Now() - Start, 141'000'000u);

  EFI_EVENT Plain = nullptr;
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Plain), EFI_SUCCESS);
  EXPECT_EQ(Bs->SetTimer(Plain, TimerRelative, 1), EFI_INVALID_PARAMETER) << "not a timer event";
  // The timer kinds are numbered 0 to 2, so 3 is the first value outside the enumeration.
  EXPECT_EQ(Bs->SetTimer(Once, static_cast<EFI_TIMER_DELAY>(3), 1), EFI_INVALID_PARAMETER);
}

TEST_F(EventsTest, TimersDoNotFireAtTplHighLevelButStallTimeStillPasses) {
  Host::Clock &Time = Machine.Machine().Time();
  Probe Tick{&Seen, "tick"};
  EFI_EVENT Timer = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Record, &Tick, &Timer), EFI_SUCCESS);
  ASSERT_EQ(Bs->SetTimer(Timer, TimerRelative, 10000), EFI_SUCCESS);  // 1 ms
  const UINT64 Start = Time.Now();
  // The level goes up before the deadline is reached, so the timer expires while nothing may
  // interrupt.
  const EFI_TPL Old = Bs->RaiseTPL(TPL_HIGH_LEVEL);
  // 5000 microseconds pass the 1 ms deadline by far. Time must still count in full, 5'000'000 ns,
  // even though the notification is held back.
  Bs->Stall(5000);
  EXPECT_TRUE(Seen.Log.empty());
  EXPECT_EQ(Time.Now() - Start, 5'000'000u);
  Bs->RestoreTPL(Old);
  EXPECT_EQ(Seen.Log, (std::vector<std::string>{"tick@16"})) << "the timer fires once interrupts are back";
}

TEST_F(EventsTest, WaitForEventReportsTheSignalledIndexAndRefusesWhatItMust) {
  EFI_EVENT First = nullptr, Second = nullptr;
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &First), EFI_SUCCESS);
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Second), EFI_SUCCESS);
  // Signalling the second entry and not the first tells a real index apart from one that is simply
  // left at 0.
  ASSERT_EQ(Bs->SignalEvent(Second), EFI_SUCCESS);
  EFI_EVENT Both[] = {First, Second};
  UINTN Index = 99;
  ASSERT_EQ(Bs->WaitForEvent(2, Both, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 1u);
  EXPECT_EQ(Bs->CheckEvent(Second), EFI_NOT_READY) << "the wait consumed the signal";

  Probe Context{&Seen, "signal"};
  EFI_EVENT Notify = SignalEvent(TPL_CALLBACK, Context);
  EFI_EVENT WithSignalType[] = {First, Notify};
  // Index still holds 1 from the wait above, which is also the answer expected next, so it is
  // reset to show that the failing call writes it too.
  Index = 99;
  // First is not signalled, so the scan passes entry 0 and meets the forbidden type at entry 1.
  EXPECT_EQ(Bs->WaitForEvent(2, WithSignalType, &Index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Index, 1u) << "Index names the EVT_NOTIFY_SIGNAL event";

  EXPECT_EQ(Bs->WaitForEvent(0, Both, &Index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->WaitForEvent(1, Both, nullptr), EFI_INVALID_PARAMETER);
  // With First signalled this wait would succeed at once at TPL_APPLICATION, so the level is what
  // makes it fail.
  ASSERT_EQ(Bs->SignalEvent(First), EFI_SUCCESS);
  const EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(Bs->WaitForEvent(1, &First, &Index), EFI_UNSUPPORTED) << "only at TPL_APPLICATION";
  Bs->RestoreTPL(Old);

  ASSERT_EQ(Bs->CloseEvent(Second), EFI_SUCCESS);
  EXPECT_EQ(Bs->SignalEvent(Second), EFI_INVALID_PARAMETER) << "a closed event is no event";
  EXPECT_EQ(Bs->CloseEvent(Second), EFI_INVALID_PARAMETER);
}

// A wait event whose notify function signals it on its third call.
struct Countdown {
  // Context of the two counting notify functions; it must outlive the event that points to it.
  // SeenTpl is filled by SignalOnThirdCall alone.
  EFI_BOOT_SERVICES *BootServices;
  int Calls = 0;
  EFI_TPL SeenTpl = 0;
};

VOID EFIAPI SignalOnThirdCall(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Self = static_cast<Countdown *>(Context);
  Self->SeenTpl = CurrentTpl(Self->BootServices);
  // The test is for equality, so later calls do not signal again. Signalling from inside the
  // function lets the very check that called it report success.
  if (++Self->Calls == 3) {
    Self->BootServices->SignalEvent(Event);
  }
}

TEST_F(EventsTest, CheckEventRunsAWaitEventsNotifyFunctionUntilItSignals) {
  Countdown Context{Bs};
  EFI_EVENT Wait = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, SignalOnThirdCall, &Context, &Wait), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Wait), EFI_NOT_READY);
  EXPECT_EQ(Bs->CheckEvent(Wait), EFI_NOT_READY);
  // The first two checks raise Calls to 1 and 2 without a signal. This one makes it 3, the
  // function signals, and the same call sees it.
  EXPECT_EQ(Bs->CheckEvent(Wait), EFI_SUCCESS);
  EXPECT_EQ(Context.Calls, 3);
  EXPECT_EQ(Context.SeenTpl, static_cast<EFI_TPL>(TPL_NOTIFY));
  // The signal was consumed by the check before, so the function runs a fourth time, and at 4 it
  // stays silent.
  EXPECT_EQ(Bs->CheckEvent(Wait), EFI_NOT_READY) << "CheckEvent clears the signalled state";

  // WaitForEvent asks the same way.
  Context.Calls = 2;
  UINTN Index = 99;
  // Starting from 2, a single call of the function reaches 3 and signals. The count afterwards
  // shows that the wait did not ask more often than needed.
  ASSERT_EQ(Bs->WaitForEvent(1, &Wait, &Index), EFI_SUCCESS);
  EXPECT_EQ(Context.Calls, 3);

  Probe Signal{&Seen, "signal"};
  EXPECT_EQ(Bs->CheckEvent(SignalEvent(TPL_CALLBACK, Signal)), EFI_INVALID_PARAMETER);
}

VOID EFIAPI SignalEveryOtherCall(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Self = static_cast<Countdown *>(Context);
  // Odd calls find nothing and even ones signal, so two empty checks never follow each other.
  if (++Self->Calls % 2 == 0) {
    Self->BootServices->SignalEvent(Event);
  }
}

// A program that waits for a timeout by spinning on CheckEvent reaches it on
// the virtual clock, exactly at its deadline; a program whose checks keep
// finding something never sees time jump under it.
TEST_F(EventsTest, SpinningOnCheckEventReachesTheNextTimerOnlyWhileItFindsNothing) {
  Host::Clock &Time = Machine.Machine().Time();
  EFI_EVENT Timeout = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timeout), EFI_SUCCESS);
  UINT64 Start = Time.Now();
  ASSERT_EQ(Bs->SetTimer(Timeout, TimerRelative, 50'000'000), EFI_SUCCESS);  // 5 s
  UINTN Checks = 0;
  // The bound turns a clock that stands still into a failed check instead of an endless loop.
  // Nothing in the loop but CheckEvent can move the time.
  while (Checks < 1'000'000 && Bs->CheckEvent(Timeout) == EFI_NOT_READY) {
    ++Checks;
  }
  EXPECT_LT(Checks, 1'000'000u) << "the timeout never came";
  EXPECT_EQ(Time.Now() - Start, 5'000'000'000u);

  Countdown Busy{Bs};
  EFI_EVENT Work = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, SignalEveryOtherCall, &Busy, &Work), EFI_SUCCESS);
  Start = Time.Now();
  ASSERT_EQ(Bs->SetTimer(Timeout, TimerRelative, 10'000), EFI_SUCCESS);  // 1 ms
  UINTN Found = 0;
  // Each check calls the function once, so 100'000 checks give 50'000 finds. The timer set to 1 ms
  // stays pending throughout, because the empty checks between the finds must not be taken for
  // idle spinning.
  for (Checks = 0; Checks < 100'000; ++Checks) {
    Found += Bs->CheckEvent(Work) == EFI_SUCCESS ? 1 : 0;
  }
  EXPECT_EQ(Found, 50'000u);
  EXPECT_EQ(Time.Now(), Start);
  EXPECT_EQ(Bs->CheckEvent(Timeout), EFI_NOT_READY);
}

TEST_F(EventsTest, ClosingAQueuedEventCancelsItsNotification) {
  Probe Context{&Seen, "closed"};
  EFI_EVENT Event = SignalEvent(TPL_CALLBACK, Context);
  // At level 16 the signal for level 8 is merely queued, which leaves room to close the event
  // before its function has run.
  const EFI_TPL Old = Bs->RaiseTPL(TPL_NOTIFY);
  Bs->SignalEvent(Event);
  Bs->CloseEvent(Event);
  Bs->RestoreTPL(Old);
  EXPECT_TRUE(Seen.Log.empty());
}

TEST_F(EventsTest, AHeadlessWaitWithNothingPendingEndsTheRun) {
  // No timer is set and nobody signals this event, so the wait could not end by itself. The
  // machine reports that by an exception instead of hanging.
  EFI_EVENT Never = nullptr;
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Never), EFI_SUCCESS);
  UINTN Index = 0;
  try {
    Bs->WaitForEvent(1, &Never, &Index);
    FAIL() << "the wait returned";
  } catch (const Host::MachineTerminated &Stop) {
    EXPECT_EQ(Stop.ExitCode, 2);
    EXPECT_NE(std::string(Stop.what()).find("waiting for input, but the key script is used up and no timer is pending"),
              std::string::npos)
        << Stop.what();
  }
}

// A program that reads keys and stalls in turn never waits, so the end of
// the key script is noticed in Stall: 10 s of machine time after the first
// read in vain. A long stall that reads no keys is left alone.
TEST_F(EventsTest, AHeadlessPollerEndsTheRunOnceTheKeysAreUsedUp) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = Machine.SystemTable()->ConIn;
  Host::Clock &Time = Machine.Machine().Time();
  // 20 s is twice the limit for polling, and it passes without a read, so it must not end the run.
  // It also moves the clock away from zero.
  Bs->Stall(20'000'000);
  Machine.Machine().Console().PushKey({SCAN_NULL, u'k', 0});
  UINTN Keys = 0;
  // Zero means "no read has failed yet", which works since the clock is already past 20 s.
  UINT64 FirstInVain = 0;
  try {
    // A million rounds of 50 microseconds are 50 s of machine time, well beyond the 10 s after
    // which the run has to end.
    for (UINTN Polls = 0; Polls < 1'000'000; ++Polls) {
      EFI_INPUT_KEY Key;
      if (In->ReadKeyStroke(In, &Key) == EFI_SUCCESS) {
        ++Keys;
      } else if (FirstInVain == 0) {
        FirstInVain = Time.Now();
      }
      Bs->Stall(50);
    }
    FAIL() << "the polling went on";
  } catch (const Host::MachineTerminated &Stop) {
    EXPECT_EQ(Stop.ExitCode, 2);
    EXPECT_NE(std::string(Stop.what()).find("polls for input, but the key script is used up"), std::string::npos)
        << Stop.what();
  }
  EXPECT_EQ(Keys, 1u);
  // The limit is noticed inside a Stall, so the end may come slightly late; 1 ms, or twenty
  // rounds, is allowed for that.
  EXPECT_GE(Time.Now() - FirstInVain, 10'000'000'000ULL);
  EXPECT_LT(Time.Now() - FirstInVain, 10'001'000'000ULL);
}

TEST_F(EventsTest, TplMisuseStopsTheMachine) {
  const EFI_TPL Old = Bs->RaiseTPL(TPL_NOTIFY);
  // From level 16, raising to 8 and restoring to 31 both go in the wrong direction. After the two
  // exceptions the level is put back from Old as usual.
  EXPECT_THROW(Bs->RaiseTPL(TPL_CALLBACK), Host::MachineTerminated);
  EXPECT_THROW(Bs->RestoreTPL(TPL_HIGH_LEVEL), Host::MachineTerminated);
  Bs->RestoreTPL(Old);
}

}  // namespace

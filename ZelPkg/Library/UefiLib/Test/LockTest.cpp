// Task-priority locks and the current level, on the machine's TPL services.
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

namespace {

// Checks that a lock raises the task level while it is held, gives the caller's level back on
// release, and thereby holds off lower notifications. CountNotify counts its runs through the
// context pointer, which shows exactly when a delayed notification gets through. Raises and
// restores are nested in each test: a lock is released before the level raised around it is
// restored. The remaining tests cover misuse of a lock and an event whose notify function does
// nothing.
VOID EFIAPI CountNotify(EFI_EVENT Event, VOID *Context) {
  ++*static_cast<int *>(Context);
}

}  // namespace

TEST(GetCurrentTpl, AnswersTheLevelInForceAndLeavesItThere) {
  FirmwareTestMachine Machine;
  EXPECT_EQ(GetCurrentTpl(), (EFI_TPL)TPL_APPLICATION);
  for (EFI_TPL Level : {TPL_CALLBACK, TPL_NOTIFY, TPL_HIGH_LEVEL}) {
    EFI_TPL Old = gBS->RaiseTPL(Level);
    EXPECT_EQ(GetCurrentTpl(), Level);
    EXPECT_EQ(GetCurrentTpl(), Level);  // the first call restored it
    gBS->RestoreTPL(Old);
  }
}

TEST(Lock, AcquireRaisesToTheLocksLevelAndReleaseRestoresTheCallers) {
  FirmwareTestMachine Machine;
  struct Case {
    EFI_TPL Caller;
    EFI_TPL LockLevel;
  };
  // In the last case the caller is already at the lock's level, which is allowed: acquiring then
  // leaves the level at TPL_NOTIFY, and so does releasing.
  const Case Cases[] = {
      {TPL_APPLICATION, TPL_NOTIFY},
      {TPL_APPLICATION, TPL_CALLBACK},
      {TPL_CALLBACK, TPL_NOTIFY},
      {TPL_NOTIFY, TPL_NOTIFY},
  };
  for (const Case &Use : Cases) {
    EFI_TPL Outer = gBS->RaiseTPL(Use.Caller);
    EFI_LOCK Lock = EfiInitializeLock(Use.LockLevel);
    AcquireLock(&Lock);
    EXPECT_EQ(Lock.Lock, EfiLockAcquired);
    EXPECT_EQ(Lock.OwnerTpl, Use.Caller);
    EXPECT_EQ(GetCurrentTpl(), Use.LockLevel);
    ReleaseLock(&Lock);
    EXPECT_EQ(Lock.Lock, EfiLockReleased);
    EXPECT_EQ(GetCurrentTpl(), Use.Caller);
    gBS->RestoreTPL(Outer);
  }
}

TEST(Lock, ANotificationBelowTheLocksLevelWaitsForTheRelease) {
  FirmwareTestMachine Machine;
  int Runs = 0;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &Runs, &Event), EFI_SUCCESS);
  EFI_LOCK Lock = EfiInitializeLock(TPL_NOTIFY);
  AcquireLock(&Lock);
  // The event's TPL_CALLBACK is below the TPL_NOTIFY now in force, so the notification stays
  // pending. ReleaseLock drops to TPL_APPLICATION, and it runs before that call returns.
  gBS->SignalEvent(Event);
  EXPECT_EQ(Runs, 0);
  ReleaseLock(&Lock);
  EXPECT_EQ(Runs, 1);
  gBS->CloseEvent(Event);
}

TEST(Lock, TakingAHeldOrUnsetLockOrReleasingAFreeOneIsAnAssertion) {
  struct Case {
    const char *Name;
    EFI_LOCK_STATE State;
    bool Acquire;
    const char *Report;
  };
  const Case Cases[] = {
      {"acquire held", EfiLockAcquired, true, "Lock->Lock == EfiLockReleased"},
      {"acquire uninitialised", EfiLockUninitialized, true, "Lock->Lock == EfiLockReleased"},
      {"release free", EfiLockReleased, false, "Lock->Lock == EfiLockAcquired"},
  };
  for (const Case &Misuse : Cases) {
    FirmwareTestMachine Machine;
    // The state is written directly instead of being reached by an acquire, so each misuse starts
    // with the task level still unraised.
    EFI_LOCK Lock = {TPL_NOTIFY, TPL_APPLICATION, Misuse.State};
    std::string Report = Machine.ExpectStop([&] { Misuse.Acquire ? AcquireLock(&Lock) : ReleaseLock(&Lock); });
    EXPECT_THAT(Report, ::testing::HasSubstr(Misuse.Report)) << Misuse.Name;
  }
}

TEST(EmptyEventNotify, SuitsAnEventThatIsOnlySignalledAndChecked) {
  FirmwareTestMachine Machine;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_CALLBACK, EmptyEventNotify, nullptr, &Event), EFI_SUCCESS);
  // Checking an unsignalled EVT_NOTIFY_WAIT event runs its notify function, which could signal it.
  // EmptyEventNotify does not, so the answer stays EFI_NOT_READY until SignalEvent is called.
  EXPECT_EQ(gBS->CheckEvent(Event), EFI_NOT_READY);
  ASSERT_EQ(gBS->SignalEvent(Event), EFI_SUCCESS);
  EXPECT_EQ(gBS->CheckEvent(Event), EFI_SUCCESS);
  gBS->CloseEvent(Event);
}

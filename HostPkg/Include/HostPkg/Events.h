// Events, event groups, timers and task priority levels.
//
// Notifications run in the UEFI order: the highest pending TPL first, FIFO
// within one TPL, each notify function at its own TPL; a notification whose
// TPL is not above the current one waits until RestoreTPL drops below it.
// Timers fire at the machine's interrupt points: RestoreTPL, WaitForEvent,
// CheckEvent, Stall and every Machine::Poll (never while the TPL is
// TPL_HIGH_LEVEL, where interrupts are off).
//
// Waiting: with the virtual clock, WaitForEvent and Stall jump straight to
// the next timer deadline, and so does a run of CheckEvent calls that find
// nothing (a processor's spinning takes time too). A headless WaitForEvent with nothing signalled,
// no device making progress and no timer armed ends the run with status 2,
// so no test can hang.
#pragma once

#include <HostPkg/Machine.h>

#include <deque>
#include <unordered_set>
#include <vector>

namespace Host {

class EventServices {
 public:
  explicit EventServices(Machine &Owner);
  ~EventServices();
  EventServices(const EventServices &) = delete;
  EventServices &operator=(const EventServices &) = delete;

  // Puts this component's members into the service tables.
  void InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices);

  // The members behind the table, for HostPkg code.
  EFI_STATUS CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, const VOID *NotifyContext,
                         const EFI_GUID *EventGroup, EFI_EVENT *Event);
  EFI_STATUS SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
  EFI_STATUS SignalEvent(EFI_EVENT Event);
  EFI_STATUS WaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index);
  EFI_STATUS CloseEvent(EFI_EVENT Event);
  EFI_STATUS CheckEvent(EFI_EVENT Event);
  EFI_TPL RaiseTpl(EFI_TPL NewTpl);
  void RestoreTpl(EFI_TPL OldTpl);

  EFI_TPL CurrentTpl() const { return Tpl_; }
  bool IsEvent(EFI_EVENT Event) const { return Live_.count(static_cast<EventRecord *>(Event)) != 0; }

  // Signals every event of a group, as signalling one member would; a group
  // without members is fine.
  void SignalGroup(const EFI_GUID &Group);

  // Busy-waits for Nanoseconds of machine time: devices are polled and
  // timers fire meanwhile; the virtual clock just moves on.
  void Stall(UINT64 Nanoseconds);

  // After ExitBootServices no timer fires any more.
  void StopTimers() { TimersStopped_ = true; }

  // The period of the machine's timer tick: SetTimer's "every tick" (a
  // periodic trigger time of 0) and the longest slice a real-clock wait
  // blocks at a time.
  static constexpr UINT64 kTickNanoseconds = 10'000'000;

 private:
  // Headless: ends the run when the firmware keeps reading keys in vain
  // between stalls after the key script is used up.
  void StopPollingPastScript();
  struct EventRecord {
    UINT32 Type;
    EFI_TPL NotifyTpl;
    EFI_EVENT_NOTIFY NotifyFunction;
    VOID *NotifyContext;
    bool InGroup;
    EFI_GUID Group;
    bool Signaled = false;
    bool Queued = false;
    bool Armed = false;
    UINT64 Deadline = 0;
    UINT64 Period = 0;
  };

  EventRecord *Find(EFI_EVENT Event) const;
  void SignalOne(EventRecord *Record);
  void Queue(EventRecord *Record);
  void Dispatch(EFI_TPL Above);
  bool FireTimers();
  void RecomputeNextDeadline();
  EFI_STATUS CheckOne(EventRecord *Record);
  bool InterruptPoint(UINT64 MaxWaitNanoseconds);
  bool TimerPending() const { return NextDeadline_ != ~0ULL && !TimersStopped_; }
  // Lets the time an idle processor spends pass: on the virtual clock
  // straight to the next deadline, in real time while a frame is in flight.
  // MayBlock also waits for input when no timer is pending, and lets a
  // real clock's wait take real time.
  void Idle(bool MayBlock);
  void WaitUntil(UINT64 Deadline);
  void WaitInRealTime(UINT64 Wait);
  // While a frame in flight holds the virtual clock to real time, the real
  // time since RealSince that a run of vain checks took passes on it too, up
  // to the next deadline.
  void CountSpunTime(UINT64 RealSince);

  Machine &Machine_;
  EFI_TPL Tpl_ = TPL_APPLICATION;
  std::unordered_set<EventRecord *> Live_;
  std::vector<EventRecord *> Order_;  // creation order, for groups
  std::deque<EventRecord *> Queues_[TPL_HIGH_LEVEL + 1];
  UINT32 PendingMask_ = 0;  // bit n: Queues_[n] is not empty
  std::vector<EventRecord *> Timers_;
  UINT64 NextDeadline_ = ~0ULL;
  bool TimersStopped_ = false;
  // Consecutive CheckEvent calls that found nothing and saw no progress,
  // since the real time VainSince_.
  UINT32 VainChecks_ = 0;
  UINT64 VainSince_ = 0;
  static constexpr UINT32 kVainChecksPerWait = 1000;
};

}  // namespace Host

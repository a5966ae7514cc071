// Events, event groups, notification dispatch and task priority levels.
#include <HostPkg/Events.h>

#include <HostPkg/Clock.h>
#include <HostPkg/Console.h>
#include <HostPkg/Handles.h>

#include <Guid/EventGroup.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <time.h>

namespace Host {

namespace {

// The two signal types are whole values; everything else combines these bits.
bool IsValidType(UINT32 Type) {
  return Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE ||
         (Type & ~(EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) == 0;
}

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) {
  return std::memcmp(&Left, &Right, sizeof(EFI_GUID)) == 0;
}

// 100 ns units to nanoseconds; a trigger too far out to count never fires.
UINT64 ToNanoseconds(UINT64 TriggerTime) {
  return TriggerTime > ~0ULL / 100 ? ~0ULL : TriggerTime * 100;
}

UINT64 SaturatingAdd(UINT64 Left, UINT64 Right) {
  return Left > ~0ULL - Right ? ~0ULL : Left + Right;
}

EventServices &Events() {
  return Machine::Current().Events();
}

EFI_STATUS EFIAPI TableCreateEvent(IN UINT32 Type, IN EFI_TPL NotifyTpl, IN EFI_EVENT_NOTIFY NotifyFunction OPTIONAL,
                                   IN VOID *NotifyContext OPTIONAL, OUT EFI_EVENT *Event) {
  return Events().CreateEvent(Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, Event);
}

EFI_STATUS EFIAPI TableCreateEventEx(IN UINT32 Type, IN EFI_TPL NotifyTpl, IN EFI_EVENT_NOTIFY NotifyFunction OPTIONAL,
                                     IN CONST VOID *NotifyContext OPTIONAL, IN CONST EFI_GUID *EventGroup OPTIONAL,
                                     OUT EFI_EVENT *Event) {
  return Events().CreateEvent(Type, NotifyTpl, NotifyFunction, NotifyContext, EventGroup, Event);
}

EFI_STATUS EFIAPI TableSetTimer(IN EFI_EVENT Event, IN EFI_TIMER_DELAY Type, IN UINT64 TriggerTime) {
  return Events().SetTimer(Event, Type, TriggerTime);
}

EFI_STATUS EFIAPI TableSignalEvent(IN EFI_EVENT Event) {
  return Events().SignalEvent(Event);
}

EFI_STATUS EFIAPI TableWaitForEvent(IN UINTN NumberOfEvents, IN EFI_EVENT *Event, OUT UINTN *Index) {
  return Events().WaitForEvent(NumberOfEvents, Event, Index);
}

EFI_STATUS EFIAPI TableCloseEvent(IN EFI_EVENT Event) {
  return Events().CloseEvent(Event);
}

EFI_STATUS EFIAPI TableCheckEvent(IN EFI_EVENT Event) {
  return Events().CheckEvent(Event);
}

EFI_TPL EFIAPI TableRaiseTpl(IN EFI_TPL NewTpl) {
  return Events().RaiseTpl(NewTpl);
}

VOID EFIAPI TableRestoreTpl(IN EFI_TPL OldTpl) {
  Events().RestoreTpl(OldTpl);
}

}  // namespace

EventServices::EventServices(Machine &Owner) : Machine_(Owner) {
  // Timers fire at every poll of the machine, whoever polls.
  Machine_.AddPoller([this](UINT64) {
    if (Tpl_ >= TPL_HIGH_LEVEL) {
      return false;
    }
    const EFI_TPL Old = Tpl_;
    Tpl_ = TPL_HIGH_LEVEL;
    const bool Fired = FireTimers();
    RestoreTpl(Old);
    return Fired;
  });
}

EventServices::~EventServices() {
  for (EventRecord *Record : Live_) {
    delete Record;
  }
}

void EventServices::InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices) {
  BootServices.RaiseTPL = TableRaiseTpl;
  BootServices.RestoreTPL = TableRestoreTpl;
  BootServices.CreateEvent = TableCreateEvent;
  BootServices.CreateEventEx = TableCreateEventEx;
  BootServices.SetTimer = TableSetTimer;
  BootServices.WaitForEvent = TableWaitForEvent;
  BootServices.SignalEvent = TableSignalEvent;
  BootServices.CloseEvent = TableCloseEvent;
  BootServices.CheckEvent = TableCheckEvent;
}

EventServices::EventRecord *EventServices::Find(EFI_EVENT Event) const {
  auto Found = Live_.find(static_cast<EventRecord *>(Event));
  return Found == Live_.end() ? nullptr : *Found;
}

EFI_STATUS EventServices::CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                      const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event) {
  if (Event == nullptr || !IsValidType(Type)) {
    return EFI_INVALID_PARAMETER;
  }
  // The two signal types name their group themselves.
  const bool ExitBootServicesType = Type == EVT_SIGNAL_EXIT_BOOT_SERVICES;
  const bool VirtualAddressType = Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE;
  if ((ExitBootServicesType || VirtualAddressType) && EventGroup != nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT32 NotifyBits = Type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL);
  if (NotifyBits == (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) {
    return EFI_INVALID_PARAMETER;
  }
  if (NotifyBits != 0) {
    if (NotifyFunction == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl > TPL_HIGH_LEVEL) {
      return EFI_INVALID_PARAMETER;
    }
  }

  auto *Record = new EventRecord{};
  Record->Type = Type;
  Record->NotifyTpl = NotifyBits != 0 ? NotifyTpl : TPL_APPLICATION;
  Record->NotifyFunction = NotifyBits != 0 ? NotifyFunction : nullptr;
  Record->NotifyContext = const_cast<VOID *>(NotifyContext);
  Record->InGroup = EventGroup != nullptr || ExitBootServicesType || VirtualAddressType;
  if (EventGroup != nullptr) {
    Record->Group = *EventGroup;
  } else if (ExitBootServicesType) {
    Record->Group = gEfiEventExitBootServicesGuid;
  } else if (VirtualAddressType) {
    Record->Group = gEfiEventVirtualAddressChangeGuid;
  }
  Live_.insert(Record);
  Order_.push_back(Record);
  *Event = Record;
  return EFI_SUCCESS;
}

EFI_STATUS EventServices::SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  EventRecord *Record = Find(Event);
  if (Record == nullptr || (Record->Type & EVT_TIMER) == 0 || Type > TimerRelative) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_TPL Old = RaiseTpl(TPL_HIGH_LEVEL);
  Record->Armed = false;
  Timers_.erase(std::remove(Timers_.begin(), Timers_.end(), Record), Timers_.end());
  if (Type != TimerCancel) {
    UINT64 Delay = ToNanoseconds(TriggerTime);
    Record->Period = 0;
    if (Type == TimerPeriodic) {
      // A period of 0 means every tick; it must not fire endlessly at one instant.
      Delay = Delay == 0 ? kTickNanoseconds : Delay;
      Record->Period = Delay;
    }
    Record->Deadline = SaturatingAdd(Machine_.Time().Now(), Delay);
    Record->Armed = true;
    Timers_.push_back(Record);
  }
  RecomputeNextDeadline();
  RestoreTpl(Old);
  return EFI_SUCCESS;
}

void EventServices::RecomputeNextDeadline() {
  NextDeadline_ = ~0ULL;
  for (EventRecord *Record : Timers_) {
    NextDeadline_ = std::min(NextDeadline_, Record->Deadline);
  }
}

void EventServices::Queue(EventRecord *Record) {
  if (!Record->Queued) {
    Record->Queued = true;
    Queues_[Record->NotifyTpl].push_back(Record);
    PendingMask_ |= 1u << Record->NotifyTpl;
  }
}

void EventServices::SignalOne(EventRecord *Record) {
  if (Record->Signaled) {
    return;
  }
  Record->Signaled = true;
  if ((Record->Type & EVT_NOTIFY_SIGNAL) != 0) {
    Queue(Record);
  }
}

EFI_STATUS EventServices::SignalEvent(EFI_EVENT Event) {
  EventRecord *Record = Find(Event);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_TPL Old = RaiseTpl(TPL_HIGH_LEVEL);
  if (Record->InGroup) {
    const EFI_GUID Group = Record->Group;
    for (EventRecord *Member : Order_) {
      if (Member->InGroup && SameGuid(Member->Group, Group)) {
        SignalOne(Member);
      }
    }
  } else {
    SignalOne(Record);
  }
  RestoreTpl(Old);
  return EFI_SUCCESS;
}

void EventServices::SignalGroup(const EFI_GUID &Group) {
  const EFI_TPL Old = RaiseTpl(TPL_HIGH_LEVEL);
  for (EventRecord *Member : Order_) {
    if (Member->InGroup && SameGuid(Member->Group, Group)) {
      SignalOne(Member);
    }
  }
  RestoreTpl(Old);
}

EFI_STATUS EventServices::CloseEvent(EFI_EVENT Event) {
  EventRecord *Record = Find(Event);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A closed event must never be signalled by a later protocol install.
  Machine_.Handles().ForgetNotifyEvent(Event);
  const EFI_TPL Old = RaiseTpl(TPL_HIGH_LEVEL);
  if (Record->Queued) {
    std::deque<EventRecord *> &Pending = Queues_[Record->NotifyTpl];
    Pending.erase(std::remove(Pending.begin(), Pending.end(), Record), Pending.end());
    if (Pending.empty()) {
      PendingMask_ &= ~(1u << Record->NotifyTpl);
    }
  }
  if (Record->Armed) {
    Timers_.erase(std::remove(Timers_.begin(), Timers_.end(), Record), Timers_.end());
    RecomputeNextDeadline();
  }
  Order_.erase(std::remove(Order_.begin(), Order_.end(), Record), Order_.end());
  Live_.erase(Record);
  delete Record;
  RestoreTpl(Old);
  return EFI_SUCCESS;
}

EFI_TPL EventServices::RaiseTpl(EFI_TPL NewTpl) {
  if (NewTpl > TPL_HIGH_LEVEL || NewTpl < Tpl_) {
    Machine_.Terminate(2,
                       "firmware fault: RaiseTPL(" + std::to_string(NewTpl) + ") while at TPL " + std::to_string(Tpl_));
  }
  const EFI_TPL Old = Tpl_;
  Tpl_ = NewTpl;
  return Old;
}

void EventServices::RestoreTpl(EFI_TPL OldTpl) {
  if (OldTpl > Tpl_) {
    Machine_.Terminate(
        2, "firmware fault: RestoreTPL(" + std::to_string(OldTpl) + ") while at TPL " + std::to_string(Tpl_));
  }
  if (OldTpl < TPL_HIGH_LEVEL && NextDeadline_ <= Machine_.Time().Now()) {
    Tpl_ = TPL_HIGH_LEVEL;
    FireTimers();
  }
  Dispatch(OldTpl);
  Tpl_ = OldTpl;
}

void EventServices::Dispatch(EFI_TPL Above) {
  for (;;) {
    const UINT32 Higher = PendingMask_ & ~((2u << Above) - 1);
    if (Higher == 0) {
      return;
    }
    const EFI_TPL Level = 31 - __builtin_clz(Higher);
    std::deque<EventRecord *> &Pending = Queues_[Level];
    EventRecord *Record = Pending.front();
    Pending.pop_front();
    if (Pending.empty()) {
      PendingMask_ &= ~(1u << Level);
    }
    Record->Queued = false;
    // A signal event's state is consumed by its notification.
    if ((Record->Type & EVT_NOTIFY_SIGNAL) != 0) {
      Record->Signaled = false;
    }
    Tpl_ = Level;
    Record->NotifyFunction(Record, Record->NotifyContext);
  }
}

bool EventServices::FireTimers() {
  if (TimersStopped_) {
    return false;
  }
  const UINT64 Now = Machine_.Time().Now();
  if (NextDeadline_ > Now) {
    return false;
  }
  // Collect first: re-arming and disarming change the timer list.
  std::vector<EventRecord *> Expired;
  for (EventRecord *Record : Timers_) {
    if (Record->Deadline <= Now) {
      Expired.push_back(Record);
    }
  }
  for (EventRecord *Record : Expired) {
    if (Record->Period != 0) {
      // Periodic timers keep their phase; missed periods are skipped.
      const UINT64 Missed = (Now - Record->Deadline) / Record->Period + 1;
      Record->Deadline =
          Missed > (~0ULL - Record->Deadline) / Record->Period ? ~0ULL : Record->Deadline + Missed * Record->Period;
    } else {
      Record->Armed = false;
      Timers_.erase(std::remove(Timers_.begin(), Timers_.end(), Record), Timers_.end());
    }
    if (Record->InGroup) {
      for (EventRecord *Member : Order_) {
        if (Member->InGroup && SameGuid(Member->Group, Record->Group)) {
          SignalOne(Member);
        }
      }
    } else {
      SignalOne(Record);
    }
  }
  RecomputeNextDeadline();
  return !Expired.empty();
}

EFI_STATUS EventServices::CheckOne(EventRecord *Record) {
  if (!Record->Signaled && (Record->Type & EVT_NOTIFY_WAIT) != 0) {
    // A wait event's notify function decides whether it is signalled now.
    const EFI_TPL Old = RaiseTpl(TPL_HIGH_LEVEL);
    Queue(Record);
    RestoreTpl(Old);
  }
  if (Record->Signaled) {
    Record->Signaled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

bool EventServices::InterruptPoint(UINT64 MaxWaitNanoseconds) {
  const bool Progress = Machine_.Poll(MaxWaitNanoseconds);
  // Deadlines reached while a poller blocked fire now, not a poll later.
  bool Fired = false;
  if (Tpl_ < TPL_HIGH_LEVEL) {
    const EFI_TPL Old = RaiseTpl(TPL_HIGH_LEVEL);
    Fired = FireTimers();
    RestoreTpl(Old);
  }
  return Progress || Fired;
}

EFI_STATUS EventServices::CheckEvent(EFI_EVENT Event) {
  EventRecord *Record = Find(Event);
  if (Record == nullptr || (Record->Type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  const bool Progress = InterruptPoint(0);
  // The poll may have run code that closed the event.
  if (Find(Event) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_STATUS Status = CheckOne(Record);
  // A processor spinning on CheckEvent spends time; on the virtual clock
  // only waits move it, so a long run of checks that find nothing counts as
  // one, or a program polling for a timeout would never reach it.
  if (Status == EFI_SUCCESS || Progress) {
    VainChecks_ = 0;
    return Status;
  }
  if (VainChecks_++ == 0) {
    VainSince_ = MonotonicNanoseconds();
  }
  if (VainChecks_ >= kVainChecksPerWait) {
    VainChecks_ = 0;
    CountSpunTime(VainSince_);
    Idle(false);
  }
  return Status;
}

void EventServices::CountSpunTime(UINT64 RealSince) {
  // Without this, a program spinning for a timeout while a peer is live
  // would spend the checks' real time and the waits' for each wait's worth
  // of machine time, and its timeout would come late.
  Clock &Time = Machine_.Time();
  if (!Time.IsVirtual() || !Machine_.NetworkInFlight()) {
    return;
  }
  UINT64 Target = SaturatingAdd(Time.Now(), MonotonicNanoseconds() - RealSince);
  if (TimerPending() && Tpl_ < TPL_HIGH_LEVEL) {
    Target = std::min(Target, NextDeadline_);
  }
  Time.AdvanceTo(Target);
}

EFI_STATUS EventServices::WaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index) {
  if (NumberOfEvents == 0 || Event == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Tpl_ != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  for (;;) {
    for (UINTN Number = 0; Number < NumberOfEvents; Number++) {
      EventRecord *Record = Find(Event[Number]);
      if (Record == nullptr || (Record->Type & EVT_NOTIFY_SIGNAL) != 0) {
        *Index = Number;
        return EFI_INVALID_PARAMETER;
      }
      if (CheckOne(Record) == EFI_SUCCESS) {
        *Index = Number;
        return EFI_SUCCESS;
      }
    }

    if (InterruptPoint(0)) {
      continue;
    }
    if (!TimerPending() && !Machine_.NetworkInFlight() && Machine_.Config().Headless) {
      Machine_.Terminate(2,
                         "headless run stopped: the firmware is waiting for input, but the key script is used up and "
                         "no timer is pending");
    }
    Idle(true);
  }
}

void EventServices::Idle(bool MayBlock) {
  Clock &Time = Machine_.Time();
  const bool Pending = TimerPending() && Tpl_ < TPL_HIGH_LEVEL;
  if (Time.IsVirtual() && !Machine_.NetworkInFlight()) {
    if (Pending) {
      Time.AdvanceTo(NextDeadline_);
      InterruptPoint(0);
    } else if (MayBlock) {
      // An interactive machine on the virtual clock waits for the terminal.
      InterruptPoint(kTickNanoseconds);
    }
    return;
  }
  if (!MayBlock && !Time.IsVirtual()) {
    return;  // the real clock moved while the caller spun
  }
  const UINT64 Now = Time.Now();
  const UINT64 Wait =
      Pending ? std::min(NextDeadline_ > Now ? NextDeadline_ - Now : 0, kTickNanoseconds) : kTickNanoseconds;
  WaitInRealTime(Wait);
}

void EventServices::WaitInRealTime(UINT64 Wait) {
  // A frame in flight holds even the virtual clock to real time: a live peer
  // answers in its own time, and jumping ahead would time out its answer.
  Clock &Time = Machine_.Time();
  const UINT64 Now = Time.Now();
  const UINT64 RealStart = MonotonicNanoseconds();
  if (!InterruptPoint(Wait)) {
    WaitUntil(SaturatingAdd(Now, Wait));
  }
  if (Time.IsVirtual()) {
    Time.AdvanceTo(SaturatingAdd(Now, std::min(MonotonicNanoseconds() - RealStart, Wait)));
  }
}

void EventServices::WaitUntil(UINT64 Deadline) {
  // Pollers may return early without blocking; sleep off the rest in short
  // slices so input still gets a prompt answer.
  const UINT64 Now = Machine_.Time().Now();
  if (Deadline > Now) {
    const UINT64 Slice = std::min<UINT64>(Deadline - Now, 1'000'000);
    timespec Sleep{0, static_cast<decltype(timespec::tv_nsec)>(Slice)};
    nanosleep(&Sleep, nullptr);
  }
}

void EventServices::Stall(UINT64 Nanoseconds) {
  Clock &Time = Machine_.Time();
  const UINT64 Target = SaturatingAdd(Time.Now(), Nanoseconds);
  for (;;) {
    const UINT64 Now = Time.Now();
    if (Now >= Target) {
      InterruptPoint(0);
      StopPollingPastScript();
      return;
    }
    const UINT64 Step = Tpl_ < TPL_HIGH_LEVEL ? std::min(Target, NextDeadline_) : Target;
    if (Time.IsVirtual() && !Machine_.NetworkInFlight()) {
      Time.AdvanceTo(std::max(Step, Now));
      InterruptPoint(0);
      if (Step <= Now) {
        Time.AdvanceTo(Target);
      }
      continue;
    }
    WaitInRealTime(std::min(Step > Now ? Step - Now : 0, kTickNanoseconds));
  }
}

void EventServices::StopPollingPastScript() {
  // A program that waits for a key by reading and stalling in turn never
  // blocks, so the end of the key script must be noticed here: once the
  // script is used up, a stretch of machine time without a key ends it.
  constexpr UINT64 kPollingStretch = 10'000'000'000ULL;
  if (Machine_.Config().Headless && Machine_.Console().PolledInVainFor(Machine_.Time().Now(), kPollingStretch)) {
    Machine_.Terminate(2,
                       "headless run stopped: the firmware polls for input, but the key script is used up and "
                       "no key came for 10 s");
  }
}

}  // namespace Host

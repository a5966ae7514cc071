// Handles, protocol installation and removal, and the component's set-up.
#include "HandlesInternal.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace Host {

namespace {

// Address space reserved for handle values, never mapped: 32 million
// handles over a machine's life before InstallProtocolInterface runs out.
constexpr UINTN kHandleRegionBytes = UINTN(256) << 20;
// Each handle is an address in the region, so slot 3 is Region + 24. The stride keeps the values
// distinct and 8-byte aligned, and 256 MiB / 8 gives 33,554,432 slots.
constexpr UINTN kHandleStride = 8;

}  // namespace

// The service functions have plain firmware signatures with no room for an object, so they reach
// their database through the current machine.
HandleDatabase::State &DatabaseState() {
  return *Machine::Current().Handles().State_;
}

EFI_BOOT_SERVICES &BootServicesTable() {
  return *Machine::Current().BootServices();
}

// The buffer comes from the firmware's own pool, so whoever receives it can release it with
// FreePool. Failure gives null, which the caller must check.
VOID *AllocateCallerBuffer(UINTN Size) {
  VOID *Buffer = nullptr;
  if (EFI_ERROR(BootServicesTable().AllocatePool(EfiBootServicesData, Size, &Buffer))) {
    return nullptr;
  }
  return Buffer;
}

HandleDatabase::State::State(Machine &OwnerMachine) : Owner(OwnerMachine) {
  // PROT_NONE makes a handle a pure token: reading or writing through one faults at once. Holding
  // the reservation also keeps other mappings out, so no real object shares an address with a
  // handle.
  void *Reserved = mmap(nullptr, kHandleRegionBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (Reserved == MAP_FAILED) {
    std::fprintf(stderr, "zelhost: cannot reserve address space for handles\n");
    std::abort();
  }
  Region = static_cast<UINT8 *>(Reserved);
}

HandleDatabase::State::~State() {
  munmap(Region, kHandleRegionBytes);
}

// The value is only a lookup key and is never dereferenced, so null, stale or made-up handles
// simply give nullptr.
HandleRecord *HandleDatabase::State::FindHandle(EFI_HANDLE Handle) const {
  auto Found = Handles.find(reinterpret_cast<UINTN>(Handle));
  return Found == Handles.end() ? nullptr : Found->second.get();
}

InterfaceRecord *HandleDatabase::State::FindInterface(EFI_HANDLE Handle, const EFI_GUID &Guid) const {
  HandleRecord *Record = FindHandle(Handle);
  return Record == nullptr ? nullptr : Record->Find(Guid);
}

// Creates the entry on first use, which leaves one entry per GUID and lets other code compare
// protocols by pointer. Entries are held by unique_ptr, so a returned pointer survives growth of
// the vector.
ProtocolEntry *HandleDatabase::State::Protocol(const EFI_GUID &Guid) {
  for (const auto &Entry : Protocols) {
    if (SameGuid(Entry->Guid, Guid)) {
      return Entry.get();
    }
  }
  Protocols.push_back(std::make_unique<ProtocolEntry>(ProtocolEntry{Guid}));
  return Protocols.back().get();
}

// Gives nullptr once the slots are used up. Slots only move forward, so the value of a deleted
// handle is not handed to a new one and a stale copy fails its lookup.
HandleRecord *HandleDatabase::State::NewHandle() {
  if (NextSlot >= kHandleRegionBytes / kHandleStride) {
    return nullptr;
  }
  EFI_HANDLE Value = Region + NextSlot * kHandleStride;
  NextSlot++;
  return ReviveHandle(Value);
}

// Adds an empty record under a given value. NewHandle uses it for a fresh slot, and
// UninstallMultipleProtocolInterfaces to bring back a handle whose last interface it removed. The
// value must not be in the database: emplace would keep the old record and the returned pointer
// would dangle.
HandleRecord *HandleDatabase::State::ReviveHandle(EFI_HANDLE Handle) {
  auto Record = std::make_unique<HandleRecord>();
  Record->Value = Handle;
  HandleRecord *Raw = Record.get();
  Handles.emplace(reinterpret_cast<UINTN>(Handle), std::move(Record));
  return Raw;
}

// A handle exists only while it carries an interface. Record may be freed here, so callers must
// not touch it afterwards.
void HandleDatabase::State::DeleteIfEmpty(HandleRecord *Record) {
  if (Record->Interfaces.empty()) {
    Handles.erase(reinterpret_cast<UINTN>(Record->Value));
  }
}

void HandleDatabase::State::SignalNotifies(const ProtocolEntry *Entry) {
  // Collected first: signalling must not see the list change under it.
  std::vector<EFI_EVENT> Events;
  for (const auto &Notify : Notifies) {
    if (Notify->Protocol == Entry) {
      Events.push_back(Notify->Event);
    }
  }
  for (EFI_EVENT Event : Events) {
    BootServicesTable().SignalEvent(Event);
  }
}

// The caller holds the TplGuard, as none is taken here. A null *Handle asks for a new handle,
// whose value is written back.
EFI_STATUS HandleDatabase::State::Install(EFI_HANDLE *Handle, const EFI_GUID &Guid, VOID *Interface) {
  HandleRecord *Record = nullptr;
  if (*Handle != nullptr) {
    Record = FindHandle(*Handle);
    // A handle carries at most one interface per protocol, so a second install of the same GUID is
    // refused just like an unknown handle.
    if (Record == nullptr || Record->Find(Guid) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  } else {
    // This adds an empty handle to the database. No later step returns an error, so it cannot be
    // left behind without an interface.
    Record = NewHandle();
    if (Record == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  ProtocolEntry *Entry = Protocol(Guid);
  auto Added = std::make_unique<InterfaceRecord>();
  Added->Protocol = Entry;
  Added->Interface = Interface;
  // The two numbers start out together but part on a reinstall, which takes a fresh NotifySerial
  // and leaves InstallOrder alone.
  Added->InstallOrder = ++InstallCounter;
  Added->NotifySerial = ++NotifyCounter;
  Record->Interfaces.push_back(std::move(Added));
  *Handle = Record->Value;
  // Comes last, so a notify function finds the interface attached and the caller's handle already
  // set.
  SignalNotifies(Entry);
  return EFI_SUCCESS;
}

// Passive opens only record that someone looked the interface up, so they do not block its
// removal. Any other bit keeps the record: BY_DRIVER (0x10) or BY_DRIVER with EXCLUSIVE (0x30)
// survives the mask of 7. True means nobody is left; the passive records are gone either way.
bool HandleDatabase::State::DropPassiveOpens(InterfaceRecord &Interface) {
  constexpr UINT32 kPassive =
      EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL | EFI_OPEN_PROTOCOL_GET_PROTOCOL | EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
  std::erase_if(Interface.Opens, [](const OpenRecord &Open) { return (Open.Attributes & ~kPassive) == 0; });
  return Interface.Opens.empty();
}

// Stops, one at a time, the drivers that hold this interface BY_DRIVER. Success does not promise
// that the interface is free or even still there, so callers look it up again. Disconnected is set
// once any driver has let go, even if a later one refuses, and tells the caller whether a
// reconnect is due.
EFI_STATUS HandleDatabase::State::DisconnectUsers(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface,
                                                  bool &Disconnected) {
  // Each pass re-reads the records: a driver's Stop changes them.
  std::vector<EFI_HANDLE> Asked;
  for (;;) {
    EFI_HANDLE Agent = nullptr;
    bool Found = false;
    {
      TplGuard Lock;
      InterfaceRecord *Record = FindInterface(Handle, Guid);
      // A Stop may have removed or replaced the interface, which leaves nothing here to
      // disconnect.
      if (Record == nullptr || Record->Interface != Interface) {
        return EFI_SUCCESS;
      }
      for (const OpenRecord &Open : Record->Opens) {
        // Skipping agents already asked is what ends the loop. One that reports success but keeps
        // its open is not asked again; its record stays and makes DropPassiveOpens return false.
        if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 &&
            std::find(Asked.begin(), Asked.end(), Open.Agent) == Asked.end()) {
          Agent = Open.Agent;
          Found = true;
          break;
        }
      }
    }
    if (!Found) {
      return EFI_SUCCESS;
    }
    Asked.push_back(Agent);
    if (EFI_ERROR(HandleServices::DisconnectController(Handle, Agent, nullptr))) {
      return EFI_ACCESS_DENIED;
    }
    Disconnected = true;
  }
}

// Works in three steps: check, disconnect the drivers, then check again and remove. The guard of
// the first step ends before the drivers are stopped, so no record found there may be used later.
EFI_STATUS HandleDatabase::State::Uninstall(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface) {
  {
    TplGuard Lock;
    HandleRecord *Record = FindHandle(Handle);
    if (Record == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    InterfaceRecord *Found = Record->Find(Guid);
    if (Found == nullptr || Found->Interface != Interface) {
      return EFI_NOT_FOUND;
    }
  }

  bool Disconnected = false;
  if (!EFI_ERROR(DisconnectUsers(Handle, Guid, Interface, Disconnected))) {
    TplGuard Lock;
    HandleRecord *Record = FindHandle(Handle);
    InterfaceRecord *Found = Record == nullptr ? nullptr : Record->Find(Guid);
    if (Found == nullptr || Found->Interface != Interface) {
      return EFI_NOT_FOUND;
    }
    if (DropPassiveOpens(*Found)) {
      // This frees the record Found points to. DeleteIfEmpty must follow, since it tests whether
      // that was the handle's last interface.
      std::erase_if(Record->Interfaces, [Found](const auto &Each) { return Each.get() == Found; });
      DeleteIfEmpty(Record);
      return EFI_SUCCESS;
    }
  }
  // Someone would not let go: give the stopped drivers their controller back.
  if (Disconnected) {
    HandleServices::ConnectController(Handle, nullptr, nullptr, TRUE);
  }
  return EFI_ACCESS_DENIED;
}

HandleDatabase::HandleDatabase(Machine &Owner) : Machine_(Owner), State_(std::make_unique<State>(Owner)) {}

HandleDatabase::~HandleDatabase() = default;

bool HandleDatabase::IsHandle(EFI_HANDLE Handle) const {
  return State_->FindHandle(Handle) != nullptr;
}

// The values are a copy, so the caller may change the database while walking them, but should test
// each with IsHandle before relying on it.
std::vector<EFI_HANDLE> HandleDatabase::AllHandles() const {
  std::vector<EFI_HANDLE> Result;
  for (const auto &Entry : State_->Handles) {
    Result.push_back(Entry.second->Value);
  }
  return Result;
}

void HandleDatabase::SetCoreImageHandle(EFI_HANDLE ImageHandle) {
  State_->CoreImage = ImageHandle;
}

// CloseEvent calls this before it frees the event, so no registration keeps a dead pointer. Every
// registration of the event goes, whatever its protocol.
void HandleDatabase::ForgetNotifyEvent(EFI_EVENT Event) {
  std::erase_if(State_->Notifies, [Event](const auto &Notify) { return Notify->Event == Event; });
}

// Drops the agent's opens on every handle, whatever their attributes. Only the records go: no
// driver's Stop is called.
void HandleDatabase::CloseOpensByAgent(EFI_HANDLE Agent) {
  for (auto &Entry : State_->Handles) {
    for (auto &Interface : Entry.second->Interfaces) {
      std::erase_if(Interface->Opens, [Agent](const OpenRecord &Open) { return Open.Agent == Agent; });
    }
  }
}

void HandleDatabase::InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices) {
  using namespace HandleServices;
  BootServices.InstallProtocolInterface = InstallProtocolInterface;
  BootServices.ReinstallProtocolInterface = ReinstallProtocolInterface;
  BootServices.UninstallProtocolInterface = UninstallProtocolInterface;
  BootServices.HandleProtocol = HandleProtocol;
  BootServices.RegisterProtocolNotify = RegisterProtocolNotify;
  BootServices.LocateHandle = LocateHandle;
  BootServices.LocateDevicePath = LocateDevicePath;
  BootServices.InstallConfigurationTable = InstallConfigurationTable;
  BootServices.ConnectController = ConnectController;
  BootServices.DisconnectController = DisconnectController;
  BootServices.OpenProtocol = OpenProtocol;
  BootServices.CloseProtocol = CloseProtocol;
  BootServices.OpenProtocolInformation = OpenProtocolInformation;
  BootServices.ProtocolsPerHandle = ProtocolsPerHandle;
  BootServices.LocateHandleBuffer = LocateHandleBuffer;
  BootServices.LocateProtocol = LocateProtocol;
  BootServices.InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces;
  BootServices.UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfaces;
}

namespace HandleServices {

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType,
                                           VOID *Interface) {
  if (Handle == nullptr || Protocol == nullptr || InterfaceType != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  // Install expects its caller to hold the guard, whereas Uninstall takes its own around each
  // step.
  TplGuard Lock;
  return DatabaseState().Install(Handle, *Protocol, Interface);
}

EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return DatabaseState().Uninstall(Handle, *Protocol, Interface);
}

EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *OldInterface,
                                             VOID *NewInterface) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleDatabase::State &Db = DatabaseState();
  {
    TplGuard Lock;
    HandleRecord *Record = Db.FindHandle(Handle);
    if (Record == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    InterfaceRecord *Found = Record->Find(*Protocol);
    if (Found == nullptr || Found->Interface != OldInterface) {
      return EFI_NOT_FOUND;
    }
  }

  // The old interface is withdrawn as an uninstall would withdraw it, but
  // the handle stays: it never loses this protocol.
  bool Disconnected = false;
  EFI_STATUS Status = Db.DisconnectUsers(Handle, *Protocol, OldInterface, Disconnected);
  if (!EFI_ERROR(Status)) {
    TplGuard Lock;
    InterfaceRecord *Found = Db.FindInterface(Handle, *Protocol);
    if (Found == nullptr || Found->Interface != OldInterface) {
      return EFI_NOT_FOUND;
    }
    // Only Opens changes in this call, so Found stays valid and the pointer can be swapped in
    // place.
    if (HandleDatabase::State::DropPassiveOpens(*Found)) {
      Found->Interface = NewInterface;
      Found->NotifySerial = ++Db.NotifyCounter;
      Db.SignalNotifies(Found->Protocol);
    } else {
      Status = EFI_ACCESS_DENIED;
    }
  }
  if (EFI_ERROR(Status)) {
    if (Disconnected) {
      ConnectController(Handle, nullptr, nullptr, TRUE);
    }
    return EFI_ACCESS_DENIED;
  }
  // Drivers stopped above, and any other, may now take the new interface.
  ConnectController(Handle, nullptr, nullptr, TRUE);
  return EFI_SUCCESS;
}

namespace {

struct InterfacePair {
  EFI_GUID *Guid;
  VOID *Interface;
};

// The list must end with a null GUID. A null interface does not end it: G1, I1, G2, null, null
// reads as two pairs. Afterwards the caller may only pass its va_list to va_end.
std::vector<InterfacePair> ReadPairs(va_list Args) {
  std::vector<InterfacePair> Pairs;
  for (;;) {
    EFI_GUID *Guid = va_arg(Args, EFI_GUID *);
    if (Guid == nullptr) {
      return Pairs;
    }
    Pairs.push_back({Guid, va_arg(Args, VOID *)});
  }
}

}  // namespace

EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  va_list Args;
  va_start(Args, Handle);
  std::vector<InterfacePair> Pairs = ReadPairs(Args);
  va_end(Args);

  HandleDatabase::State &Db = DatabaseState();
  // Notifies run only after every interface is in place, or none is.
  TplGuard Lock;
  EFI_HANDLE Original = *Handle;
  EFI_STATUS Status = EFI_SUCCESS;
  // Both the index of the next pair and the number to undo: if the third of three pairs fails, it
  // stands at 2 and the rollback removes pairs 1 and 0.
  std::size_t Installed = 0;
  for (; Installed < Pairs.size(); Installed++) {
    const InterfacePair &Pair = Pairs[Installed];
    if (SameGuid(*Pair.Guid, gEfiDevicePathProtocolGuid)) {
      EFI_DEVICE_PATH_PROTOCOL *Remaining = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Pair.Interface);
      EFI_HANDLE Existing = nullptr;
      // LocateDevicePath moves Remaining past the part it matched, so an end node here means the
      // whole path is already on some handle. Remaining is a local copy, which leaves the pair's
      // own pointer intact for Install.
      if (!EFI_ERROR(Db.LocateDevicePath(gEfiDevicePathProtocolGuid, &Remaining, &Existing)) &&
          Remaining->Type == END_DEVICE_PATH_TYPE && Remaining->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
        Status = EFI_ALREADY_STARTED;
        break;
      }
    }
    Status = Db.Install(Handle, *Pair.Guid, Pair.Interface);
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  if (EFI_ERROR(Status)) {
    // Undone in reverse. If this call created the handle, removing its first pair also deletes it,
    // and the caller's original null is then put back.
    while (Installed > 0) {
      Installed--;
      Db.Uninstall(*Handle, *Pairs[Installed].Guid, Pairs[Installed].Interface);
    }
    *Handle = Original;
  }
  return Status;
}

EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  va_list Args;
  va_start(Args, Handle);
  std::vector<InterfacePair> Pairs = ReadPairs(Args);
  va_end(Args);

  HandleDatabase::State &Db = DatabaseState();
  {
    TplGuard Lock;
    if (Db.FindHandle(Handle) == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  std::size_t Removed = 0;
  for (; Removed < Pairs.size(); Removed++) {
    if (EFI_ERROR(Db.Uninstall(Handle, *Pairs[Removed].Guid, Pairs[Removed].Interface))) {
      break;
    }
  }
  if (Removed == Pairs.size()) {
    return EFI_SUCCESS;
  }
  // Put back what went, on the same handle value even if it was freed.
  TplGuard Lock;
  // With pairs A and B on a handle that carries only A, removing A frees the handle and B then
  // fails. The handle is revived and A installed again. A restored interface counts as a new
  // install, with fresh order numbers and notifies.
  for (std::size_t Index = 0; Index < Removed; Index++) {
    if (Db.FindHandle(Handle) == nullptr) {
      Db.ReviveHandle(Handle);
    }
    // Install writes through the pointer it is given, so it gets a copy of the handle.
    EFI_HANDLE Same = Handle;
    Db.Install(&Same, *Pairs[Index].Guid, Pairs[Index].Interface);
  }
  // The status is the same whatever made the uninstall fail, a driver's refusal included.
  return EFI_INVALID_PARAMETER;
}

}  // namespace HandleServices

}  // namespace Host

// OpenProtocol and its companions: who uses which interface, and how.
#include "HandlesInternal.h"

#include <algorithm>

namespace Host::HandleServices {

namespace {

// Keeps the list of opens on each interface and reports it. OpenProtocol checks its arguments,
// then applies the exclusivity rules and adds a record in one locked step; when drivers stand in
// the way of an exclusive open, it releases the lock, stops them through DisconnectController and
// starts over from a fresh lookup. CloseProtocol removes records, and the query functions copy
// what they find into buffers for the caller. Record pointers are used only while TplGuard is
// held.
constexpr UINT32 kByDriver = EFI_OPEN_PROTOCOL_BY_DRIVER;
constexpr UINT32 kExclusive = EFI_OPEN_PROTOCOL_EXCLUSIVE;

// The exclusivity rules for a BY_DRIVER and/or EXCLUSIVE open. Returns
// EFI_SUCCESS when the open may go ahead, or after the BY_DRIVER holders
// listed in Disconnect have been stopped.
EFI_STATUS CheckExclusive(const InterfaceRecord &Record, EFI_HANDLE Agent, UINT32 Attributes,
                          std::vector<EFI_HANDLE> &Disconnect) {
  // Needs a full pass of its own: in a single loop, an agent repeating its BY_DRIVER|EXCLUSIVE
  // open would meet the exclusive test below and get EFI_ACCESS_DENIED. Attributes must match
  // exactly, but the controller is not compared.
  for (const OpenRecord &Open : Record.Opens) {
    if (Open.Agent == Agent && (Open.Attributes & kByDriver) != 0 && Open.Attributes == Attributes) {
      return EFI_ALREADY_STARTED;
    }
  }
  for (const OpenRecord &Open : Record.Opens) {
    if ((Open.Attributes & kExclusive) != 0) {
      return EFI_ACCESS_DENIED;
    }
    // Opens with neither flag, such as GET_PROTOCOL, pass both tests and never block.
    if ((Open.Attributes & kByDriver) != 0) {
      if ((Attributes & kExclusive) == 0) {
        return EFI_ACCESS_DENIED;
      }
      if (std::find(Disconnect.begin(), Disconnect.end(), Open.Agent) == Disconnect.end()) {
        Disconnect.push_back(Open.Agent);
      }
    }
  }
  return EFI_SUCCESS;
}

// Two HandleProtocol calls for the same interface leave one record with OpenCount 2; an open that
// differs only in Attributes gets a record of its own.
void AddOpen(InterfaceRecord &Record, EFI_HANDLE Agent, EFI_HANDLE Controller, UINT32 Attributes) {
  for (OpenRecord &Open : Record.Opens) {
    if (Open.Agent == Agent && Open.Controller == Controller && Open.Attributes == Attributes) {
      Open.OpenCount++;
      return;
    }
  }
  Record.Opens.push_back({Agent, Controller, Attributes, 1});
}

}  // namespace

EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle,
                               EFI_HANDLE ControllerHandle, UINT32 Attributes) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // TEST_PROTOCOL only asks whether the interface exists, so Interface is neither required nor
  // written.
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    if (Interface == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *Interface = nullptr;
  }

  HandleDatabase::State &Db = DatabaseState();
  {
    TplGuard Lock;
    if (Db.FindHandle(Handle) == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    bool AgentValid = Db.FindHandle(AgentHandle) != nullptr;
    bool ControllerValid = Db.FindHandle(ControllerHandle) != nullptr;
    // The whole value is matched, so BY_DRIVER with EXCLUSIVE is the only combination accepted;
    // other mixes of bits fall to default.
    switch (Attributes) {
      case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
        if (!AgentValid || !ControllerValid || Handle == ControllerHandle) {
          return EFI_INVALID_PARAMETER;
        }
        break;
      case EFI_OPEN_PROTOCOL_BY_DRIVER:
      case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
        if (!AgentValid || !ControllerValid) {
          return EFI_INVALID_PARAMETER;
        }
        break;
      case EFI_OPEN_PROTOCOL_EXCLUSIVE:
        if (!AgentValid) {
          return EFI_INVALID_PARAMETER;
        }
        break;
      case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
      case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
      case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
        break;
      default:
        return EFI_INVALID_PARAMETER;
    }
  }

  // An exclusive open may first have to stop the drivers that hold the
  // interface; the rules are checked again once they have let go.
  bool Stopped = false;
  // Runs at most twice. If a driver holds the interface BY_DRIVER and an application asks for
  // EXCLUSIVE, the first pass lists the driver, which is then stopped, and the second finds no
  // holder and adds the open.
  for (;;) {
    std::vector<EFI_HANDLE> Disconnect;
    {
      TplGuard Lock;
      // Looked up again on each pass, since a record from before the drivers were stopped may be
      // gone.
      InterfaceRecord *Record = Db.FindInterface(Handle, *Protocol);
      if (Record == nullptr) {
        return EFI_UNSUPPORTED;
      }
      if ((Attributes & (kByDriver | kExclusive)) != 0) {
        EFI_STATUS Status = CheckExclusive(*Record, AgentHandle, Attributes, Disconnect);
        // The agent already has this open, so it gets the interface along with the error, and
        // OpenCount stays as it was.
        if (Status == EFI_ALREADY_STARTED && Interface != nullptr) {
          *Interface = Record->Interface;
        }
        if (EFI_ERROR(Status)) {
          return Status;
        }
        // A driver that holds the interface even after the stop ends the attempt; without this the
        // loop could go on forever.
        if (!Disconnect.empty() && Stopped) {
          return EFI_ACCESS_DENIED;
        }
      }
      if (Disconnect.empty()) {
        AddOpen(*Record, AgentHandle, ControllerHandle, Attributes);
        if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
          *Interface = Record->Interface;
        }
        return EFI_SUCCESS;
      }
    }
    // Runs outside the lock's scope, as stopping a driver runs its own code, which may call these
    // services to close its opens.
    for (EFI_HANDLE Holder : Disconnect) {
      if (EFI_ERROR(DisconnectController(Handle, Holder, nullptr))) {
        return EFI_ACCESS_DENIED;
      }
    }
    Stopped = true;
  }
}

// The open is charged to CoreImage with no controller, so CloseProtocol needs that same pair to
// remove it.
EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  return OpenProtocol(Handle, Protocol, Interface, DatabaseState().CoreImage, nullptr,
                      EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                EFI_HANDLE ControllerHandle) {
  HandleDatabase::State &Db = DatabaseState();
  TplGuard Lock;
  if (Protocol == nullptr || Db.FindHandle(Handle) == nullptr || Db.FindHandle(AgentHandle) == nullptr ||
      (ControllerHandle != nullptr && Db.FindHandle(ControllerHandle) == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  InterfaceRecord *Record = Db.FindInterface(Handle, *Protocol);
  if (Record == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Removes each record of the pair, whatever its attributes or OpenCount: a GET_PROTOCOL record
  // opened three times and a BY_DRIVER one both go in a single call, with Closed 2.
  std::size_t Closed = std::erase_if(Record->Opens, [&](const OpenRecord &Open) {
    return Open.Agent == AgentHandle && Open.Controller == ControllerHandle;
  });
  return Closed == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer, UINTN *EntryCount) {
  HandleDatabase::State &Db = DatabaseState();
  TplGuard Lock;
  if (Protocol == nullptr || EntryBuffer == nullptr || EntryCount == nullptr || Db.FindHandle(Handle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  InterfaceRecord *Record = Db.FindInterface(Handle, *Protocol);
  if (Record == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Never a zero-sized buffer: the caller frees what it gets, entries or not.
  UINTN Count = Record->Opens.size();
  auto *Entries = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(
      AllocateCallerBuffer(std::max<UINTN>(Count, 1) * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY)));
  // Neither output has been written yet, so on failure the caller's variables keep their values.
  if (Entries == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    const OpenRecord &Open = Record->Opens[Index];
    Entries[Index] = {Open.Agent, Open.Controller, Open.Attributes, Open.OpenCount};
  }
  *EntryBuffer = Entries;
  *EntryCount = Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount) {
  HandleDatabase::State &Db = DatabaseState();
  TplGuard Lock;
  HandleRecord *Record = Db.FindHandle(Handle);
  if (Record == nullptr || ProtocolBuffer == nullptr || ProtocolBufferCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Count = Record->Interfaces.size();
  auto **Guids = static_cast<EFI_GUID **>(AllocateCallerBuffer(Count * sizeof(EFI_GUID *)));
  if (Guids == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // Points at the database's own GUID, not a copy: the caller frees the array but not what its
    // entries point to.
    Guids[Index] = &Record->Interfaces[Index]->Protocol->Guid;
  }
  *ProtocolBuffer = Guids;
  *ProtocolBufferCount = Count;
  return EFI_SUCCESS;
}

}  // namespace Host::HandleServices

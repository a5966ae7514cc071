// Finding handles and interfaces: LocateHandle and its buffer form,
// LocateProtocol, protocol notifies and LocateDevicePath.
#include "HandlesInternal.h"

#include <algorithm>

namespace Host {

// Registers protocol notifies and answers searches of the handle database by protocol,
// registration or device path. The service functions hold the TPL_NOTIFY lock around State methods
// and Search, which read the records without locking themselves. Notify searches share each
// registration's LastSerial: it moves forward only once an answer is ready for the caller, so a
// failed call can be repeated without losing an install. The device-path search depends on
// MeasureDevicePath to bound both paths before their bytes are compared.
bool MeasureDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN &Size) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN Offset = 0;
  while (Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= HandleDatabase::kMaxDevicePathBytes) {
    const UINT8 *Node = Bytes + Offset;
    // The length is little-endian and read byte by byte, so Path needs no alignment: bytes 0x0C
    // 0x00 give 12.
    UINTN Length = Node[2] | (UINTN(Node[3]) << 8);
    // A length of 0 would leave Offset where it is and repeat the same node forever.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return false;
    }
    if (Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      Size = Offset;
      return true;
    }
    Offset += Length;
  }
  return false;
}

HandleDatabase::State::InstanceList HandleDatabase::State::InstancesOf(const EFI_GUID &Guid) const {
  InstanceList Result;
  for (const auto &Entry : Handles) {
    if (InterfaceRecord *Interface = Entry.second->Find(Guid)) {
      Result.push_back({Entry.second.get(), Interface});
    }
  }
  // Handles runs in creation order, which need not be install order: if the first handle got the
  // protocol at InstallOrder 9 and the second at 4, the second must come first.
  std::sort(Result.begin(), Result.end(),
            [](const auto &A, const auto &B) { return A.second->InstallOrder < B.second->InstallOrder; });
  return Result;
}

// Compares addresses only and never reads through Registration, so a key that matches no
// registration gives NULL.
NotifyRecord *HandleDatabase::State::FindNotify(const VOID *Registration) const {
  for (const auto &Notify : Notifies) {
    if (Notify.get() == Registration) {
      return Notify.get();
    }
  }
  return nullptr;
}

// Picks the smallest NotifySerial above LastSerial: with LastSerial 5 and serials 4, 7 and 6 it
// returns the interface with 6, and 7 once 6 is marked. An interface carries one serial, so two
// reinstalls between calls are reported once. Owner is written only on a find, and marking is left
// to the caller.
InterfaceRecord *HandleDatabase::State::NextForNotify(const NotifyRecord &Notify, HandleRecord **Owner) const {
  InterfaceRecord *Best = nullptr;
  for (const auto &Entry : Handles) {
    InterfaceRecord *Interface = Entry.second->Find(Notify.Protocol->Guid);
    if (Interface != nullptr && Interface->NotifySerial > Notify.LastSerial &&
        (Best == nullptr || Interface->NotifySerial < Best->NotifySerial)) {
      Best = Interface;
      *Owner = Entry.second.get();
    }
  }
  return Best;
}

EFI_STATUS HandleDatabase::State::LocateDevicePath(const EFI_GUID &Guid, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                                   EFI_HANDLE *Device) {
  if (DevicePath == nullptr || *DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Source = reinterpret_cast<const UINT8 *>(*DevicePath);
  UINTN SourceSize = 0;
  if (!MeasureDevicePath(*DevicePath, SourceSize)) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRecord *Best = nullptr;
  UINTN BestSize = 0;
  for (const auto &Entry : Handles) {
    HandleRecord *Record = Entry.second.get();
    InterfaceRecord *Path = Record->Find(gEfiDevicePathProtocolGuid);
    if (Record->Find(Guid) == nullptr || Path == nullptr || Path->Interface == nullptr) {
      continue;
    }
    // A handle's path matches when it is a run of whole nodes at the start
    // of the caller's: equal bytes include equal node lengths.
    UINTN Size = 0;
    // The size test must come before memcmp: it keeps the comparison inside the caller's measured
    // path.
    if (!MeasureDevicePath(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path->Interface), Size) || Size > SourceSize ||
        std::memcmp(Path->Interface, Source, Size) != 0) {
      continue;
    }
    // The longest match wins, and on equal sizes the earliest handle. If the caller's nodes take
    // 12 and 6 bytes, a handle path of 18 beats one of 12, and *DevicePath ends up at the End
    // node. A path of only an End node has Size 0 and matches any caller, hence the separate test
    // for no Best yet.
    if (Best == nullptr || Size > BestSize) {
      Best = Record;
      BestSize = Size;
    }
  }
  if (Best == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Checked after the search, so a missing match is EFI_NOT_FOUND even when Device is NULL.
  if (Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Device = Best->Value;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(Source) + BestSize);
  return EFI_SUCCESS;
}

namespace HandleServices {

namespace {

// The handles a search finds; for ByRegisterNotify also the registration
// and the install to mark as reported once the caller has the answer.
struct SearchResult {
  EFI_STATUS Status = EFI_SUCCESS;
  std::vector<EFI_HANDLE> Handles;
  NotifyRecord *Notify = nullptr;
  UINT64 Serial = 0;
};

// Caller holds the lock. Success means at least one handle. Nothing in the database changes here,
// so the caller can still fail without using up a notify.
SearchResult Search(HandleDatabase::State &Db, EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                    const VOID *SearchKey) {
  SearchResult Result;
  switch (SearchType) {
    case AllHandles:
      for (const auto &Entry : Db.Handles) {
        Result.Handles.push_back(Entry.second->Value);
      }
      break;
    case ByProtocol:
      if (Protocol == nullptr) {
        Result.Status = EFI_INVALID_PARAMETER;
        return Result;
      }
      for (const auto &Instance : Db.InstancesOf(*Protocol)) {
        Result.Handles.push_back(Instance.first->Value);
      }
      break;
    case ByRegisterNotify: {
      // One new handle per call, as the caller loops until none is left.
      if (SearchKey == nullptr) {
        Result.Status = EFI_INVALID_PARAMETER;
        return Result;
      }
      Result.Notify = Db.FindNotify(SearchKey);
      HandleRecord *Owner = nullptr;
      InterfaceRecord *Next = Result.Notify == nullptr ? nullptr : Db.NextForNotify(*Result.Notify, &Owner);
      if (Next != nullptr) {
        Result.Handles.push_back(Owner->Value);
        Result.Serial = Next->NotifySerial;
      }
      break;
    }
    default:
      Result.Status = EFI_INVALID_PARAMETER;
      return Result;
  }
  // An unknown registration key also ends here, as a search without a result.
  if (Result.Handles.empty()) {
    Result.Status = EFI_NOT_FOUND;
  }
  return Result;
}

// Call only after a successful Search: one that found no install leaves Serial at 0, and storing
// that would make old installs count as new again.
void MarkReported(const SearchResult &Result) {
  if (Result.Notify != nullptr) {
    Result.Notify->LastSerial = Result.Serial;
  }
}

}  // namespace

EFI_STATUS EFIAPI RegisterProtocolNotify(EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration) {
  if (Protocol == nullptr || Event == nullptr || Registration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleDatabase::State &Db = DatabaseState();
  TplGuard Lock;
  // Only installs from now on are news to this registration.
  auto Notify = std::make_unique<NotifyRecord>(NotifyRecord{Db.Protocol(*Protocol), Event, Db.NotifyCounter});
  *Registration = Notify.get();
  // Moving the unique_ptr leaves the record at its address, so the key already handed out stays
  // good as the vector grows.
  Db.Notifies.push_back(std::move(Notify));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                               UINTN *BufferSize, EFI_HANDLE *Buffer) {
  if (BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Lock;
  SearchResult Result = Search(DatabaseState(), SearchType, Protocol, SearchKey);
  if (EFI_ERROR(Result.Status)) {
    return Result.Status;
  }
  UINTN Needed = Result.Handles.size() * sizeof(EFI_HANDLE);
  // The size test precedes the Buffer test, so a call with *BufferSize 0 and no Buffer learns the
  // size needed: 24 bytes for three 8-byte handles.
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::copy(Result.Handles.begin(), Result.Handles.end(), Buffer);
  *BufferSize = Needed;
  MarkReported(Result);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                     UINTN *NoHandles, EFI_HANDLE **Buffer) {
  if (NoHandles == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NoHandles = 0;
  *Buffer = nullptr;
  TplGuard Lock;
  SearchResult Result = Search(DatabaseState(), SearchType, Protocol, SearchKey);
  if (EFI_ERROR(Result.Status)) {
    return Result.Status;
  }
  auto *Handles = static_cast<EFI_HANDLE *>(AllocateCallerBuffer(Result.Handles.size() * sizeof(EFI_HANDLE)));
  if (Handles == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::copy(Result.Handles.begin(), Result.Handles.end(), Handles);
  *Buffer = Handles;
  *NoHandles = Result.Handles.size();
  MarkReported(Result);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleDatabase::State &Db = DatabaseState();
  TplGuard Lock;
  // A registration takes precedence: it alone picks the protocol, and Protocol then only has to be
  // non-NULL.
  if (Registration != nullptr) {
    NotifyRecord *Notify = Db.FindNotify(Registration);
    HandleRecord *Owner = nullptr;
    InterfaceRecord *Next = Notify == nullptr ? nullptr : Db.NextForNotify(*Notify, &Owner);
    if (Next == nullptr) {
      return EFI_NOT_FOUND;
    }
    Notify->LastSerial = Next->NotifySerial;
    *Interface = Next->Interface;
    return EFI_SUCCESS;
  }
  auto Instances = Db.InstancesOf(*Protocol);
  if (Instances.empty()) {
    return EFI_NOT_FOUND;
  }
  *Interface = Instances.front().second->Interface;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Lock;
  return DatabaseState().LocateDevicePath(*Protocol, DevicePath, Device);
}

}  // namespace HandleServices

}  // namespace Host

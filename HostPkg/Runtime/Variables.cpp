// GetVariable, SetVariable, GetNextVariableName and QueryVariableInfo over
// the machine's variable store.
#include <HostPkg/Variables.h>

#include <cstring>

namespace Host {

namespace {

// Attribute bits this platform knows. It has no authenticated variables and
// no separate store for hardware error records.
constexpr UINT32 kEnhancedAuthenticatedAccess = 0x00000080;
// The bits kept with a variable. SetVariable masks with these before storing, so the append bit is
// never saved.
constexpr UINT32 kAccessAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// Bits outside this set are an invalid parameter. Some bits inside it are refused as well, but
// later and with a more telling status.
constexpr UINT32 kKnownAttributes =
    kAccessAttributes | EFI_VARIABLE_HARDWARE_ERROR_RECORD | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
    EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_APPEND_WRITE | kEnhancedAuthenticatedAccess;

// The name up to its terminator, or nothing when no terminator comes within
// MaxCharacters: a caller's buffer is never read past what it may hold.
std::optional<std::u16string> BoundedName(const CHAR16 *Name, UINTN MaxCharacters) {
  // A limit of zero reads nothing and gives no name, which is different from the empty name that a
  // terminator at index 0 gives.
  for (UINTN Index = 0; Index < MaxCharacters; Index++) {
    if (Name[Index] == 0) {
      return std::u16string(Name, Index);
    }
  }
  return std::nullopt;
}

// Size in bytes with the terminator, as callers and the file count it: "Boot" gives 10.
UINT64 NameBytes(const std::u16string &Name) {
  return (Name.size() + 1) * sizeof(CHAR16);
}

// The trampolines the runtime-services table points at.
EFI_STATUS EFIAPI RtGetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize,
                                VOID *Data) {
  // The services table holds plain function pointers with no room for an object, so the store is
  // looked up through the current machine on each call.
  return Machine::Current().Variables().GetVariable(VariableName, VendorGuid, Attributes, DataSize, Data);
}

EFI_STATUS EFIAPI RtGetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid) {
  return Machine::Current().Variables().GetNextVariableName(VariableNameSize, VariableName, VendorGuid);
}

EFI_STATUS EFIAPI RtSetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                                VOID *Data) {
  return Machine::Current().Variables().SetVariable(VariableName, VendorGuid, Attributes, DataSize, Data);
}

EFI_STATUS EFIAPI RtQueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                      UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize) {
  return Machine::Current().Variables().QueryVariableInfo(Attributes, MaximumVariableStorageSize,
                                                          RemainingVariableStorageSize, MaximumVariableSize);
}

}  // namespace

// Turns the GUID into raw bytes in memory order, a form that can be part of a key. Save copies the
// same bytes back, so a key survives a round trip through the file.
std::array<UINT8, 16> VariableStore::GuidBytes(const EFI_GUID &Guid) {
  std::array<UINT8, 16> Bytes;
  std::memcpy(Bytes.data(), &Guid, sizeof(Guid));
  return Bytes;
}

// Loading happens during construction, so a store file that is refused stops the machine before
// any variable service can use it.
VariableStore::VariableStore(Machine &Owner) : Machine_(Owner) {
  Load();
}

// Removal goes through the machine's boot services, so these must still work when the store is
// destroyed.
VariableStore::~VariableStore() {
  RemoveLockProtocol();
}

void VariableStore::InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices) {
  RuntimeServices.GetVariable = RtGetVariable;
  RuntimeServices.GetNextVariableName = RtGetNextVariableName;
  RuntimeServices.SetVariable = RtSetVariable;
  RuntimeServices.QueryVariableInfo = RtQueryVariableInfo;
}

// Adds up one pool, non-volatile or volatile, each having its own limit. A variable costs its
// record header, its name with terminator and its data: "Boot" with 4 bytes costs the record
// header plus 14. Volatile variables are charged the header too, although they are never written.
// Platform settings are not counted.
UINT64 VariableStore::UsedStorage(bool NonVolatile) const {
  UINT64 Used = 0;
  for (const auto &[VariableKey, Value] : Variables_) {
    if (((Value.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) == NonVolatile) {
      Used += sizeof(VariableFileRecord) + NameBytes(VariableKey.Name) + Value.Data.size();
    }
  }
  return Used;
}

EFI_STATUS VariableStore::GetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes,
                                      UINTN *DataSize, VOID *Data) {
  if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // This limit includes the terminator. It is enough for any stored name, since name and data
  // together must fit in kMaximumVariableSize.
  std::optional<std::u16string> Name = BoundedName(VariableName, kMaximumVariableSize / sizeof(CHAR16));
  if (!Name || Name->empty()) {
    return EFI_NOT_FOUND;
  }
  auto Found = Variables_.find(Key{GuidBytes(*VendorGuid), *Name});
  if (Found == Variables_.end()) {
    return EFI_NOT_FOUND;
  }
  const Variable &Value = Found->second;
  // The attributes come back even when the buffer is too small.
  if (Attributes != nullptr) {
    *Attributes = Value.Attributes;
  }
  // Stored data is never empty, so a caller asking for the size with *DataSize at 0 and a null
  // Data gets its answer here, before the null check.
  if (*DataSize < Value.Data.size()) {
    *DataSize = Value.Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(Data, Value.Data.data(), Value.Data.size());
  *DataSize = Value.Data.size();
  return EFI_SUCCESS;
}

// Walks the variables in the container's order without keeping a position: the name and GUID
// passed in are the position. An empty name starts the walk, and its GUID is then ignored.
EFI_STATUS VariableStore::GetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid) {
  if (VariableNameSize == nullptr || VariableName == nullptr || VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The name given must end within the buffer size given.
  std::optional<std::u16string> Name = BoundedName(VariableName, *VariableNameSize / sizeof(CHAR16));
  if (!Name) {
    return EFI_INVALID_PARAMETER;
  }
  auto Next = Variables_.begin();
  if (!Name->empty()) {
    auto Current = Variables_.find(Key{GuidBytes(*VendorGuid), *Name});
    // A variable deleted during a walk is no longer a valid position, so the caller has to start
    // again.
    if (Current == Variables_.end()) {
      return EFI_INVALID_PARAMETER;
    }
    Next = std::next(Current);
  }
  if (Next == Variables_.end()) {
    return EFI_NOT_FOUND;
  }
  UINT64 Needed = NameBytes(Next->first.Name);
  // On this path the name and GUID stay as they were, so the caller can retry from the same
  // position with a larger buffer.
  if (*VariableNameSize < Needed) {
    *VariableNameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(VariableName, Next->first.Name.c_str(), Needed);
  std::memcpy(VendorGuid, Next->first.Guid.data(), sizeof(EFI_GUID));
  *VariableNameSize = Needed;
  return EFI_SUCCESS;
}

// Checks the request in full before touching the store, then deletes, replaces or appends.
// Non-volatile changes are made in memory first, because Save writes what memory holds, and are
// undone if it fails.
EFI_STATUS VariableStore::SetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes,
                                      UINTN DataSize, const VOID *Data) {
  if (VariableName == nullptr || VendorGuid == nullptr || (DataSize != 0 && Data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & ~kKnownAttributes) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The deprecated count-based form is refused outright; a time-based or
  // enhanced payload can never pass validation here, as this platform
  // verifies no signatures.
  if ((Attributes & EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS) != 0) {
    return EFI_UNSUPPORTED;
  }
  if ((Attributes & (EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | kEnhancedAuthenticatedAccess)) != 0) {
    return EFI_SECURITY_VIOLATION;
  }
  if ((Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Non-volatile and runtime variables must also be reachable at boot time.
  if (Attributes != 0 && (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const bool Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  const UINT32 Stored = Attributes & kAccessAttributes;

  std::optional<std::u16string> Name = BoundedName(VariableName, kMaximumVariableSize / sizeof(CHAR16) + 1);
  if (!Name || Name->empty()) {
    return EFI_INVALID_PARAMETER;
  }
  Key VariableKey{GuidBytes(*VendorGuid), *Name};
  // The lock is checked before the lookup, so it stops creation and deletion as well as changes.
  if (Locked_.count(VariableKey) != 0) {
    return EFI_WRITE_PROTECTED;
  }
  auto Found = Variables_.find(VariableKey);
  // An existing variable keeps its attributes; changing them takes a deletion first. The storage
  // sum further down depends on this, as old and new costs must belong to the same pool.
  if (Found != Variables_.end() && Attributes != 0 && Found->second.Attributes != Stored) {
    return EFI_INVALID_PARAMETER;
  }

  // Zero attributes delete whatever the data size. Empty data deletes too, except when appending.
  if (Attributes == 0 || (DataSize == 0 && !Append)) {
    if (Found == Variables_.end()) {
      return EFI_NOT_FOUND;
    }
    // Kept so that the variable can be put back if the store cannot be written.
    Variable Old = std::move(Found->second);
    Variables_.erase(Found);
    if ((Old.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0 && !Save()) {
      Variables_.emplace(std::move(VariableKey), std::move(Old));
      return EFI_DEVICE_ERROR;
    }
    return EFI_SUCCESS;
  }
  if (DataSize == 0) {
    return EFI_SUCCESS;  // appending nothing changes nothing
  }

  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  UINT64 OldDataSize = Found != Variables_.end() ? Found->second.Data.size() : 0;
  UINT64 NewDataSize = (Append ? OldDataSize : 0) + DataSize;
  // DataSize is tested alone first: a huge value could wrap the sums, and that test already
  // refuses it. With the name "Boot" and 4 old bytes, appending 6 gives 10 + 10 = 20 to compare.
  if (DataSize > kMaximumVariableSize || NameBytes(*Name) + NewDataSize > kMaximumVariableSize) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 OldCost = Found != Variables_.end() ? sizeof(VariableFileRecord) + NameBytes(*Name) + OldDataSize : 0;
  UINT64 NewCost = sizeof(VariableFileRecord) + NameBytes(*Name) + NewDataSize;
  // The old cost is part of the used total, so taking it off cannot go below zero, and a
  // replacement is charged only for its growth.
  if (UsedStorage((Stored & EFI_VARIABLE_NON_VOLATILE) != 0) - OldCost + NewCost > kMaximumStorageSize) {
    return EFI_OUT_OF_RESOURCES;
  }

  std::optional<Variable> Old;
  if (Found != Variables_.end()) {
    // A copy and not a move, since an append still needs the old bytes in place.
    Old = Found->second;
  }
  Variable &Value = Variables_[VariableKey];
  Value.Attributes = Stored;
  if (!Append) {
    Value.Data.clear();
  }
  Value.Data.insert(Value.Data.end(), Bytes, Bytes + DataSize);
  if ((Stored & EFI_VARIABLE_NON_VOLATILE) != 0 && !Save()) {
    // A variable that existed gets its old value back; one that this call created is removed
    // again.
    if (Old) {
      Variables_[VariableKey] = std::move(*Old);
    } else {
      Variables_.erase(VariableKey);
    }
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

// Locking the same name twice succeeds and changes nothing. Locks are not part of what Save
// writes, so they do not come back from the file.
EFI_STATUS VariableStore::RequestToLock(const CHAR16 *VariableName, const EFI_GUID *VendorGuid) {
  if (VariableName == nullptr || VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::optional<std::u16string> Name = BoundedName(VariableName, kMaximumVariableSize / sizeof(CHAR16) + 1);
  if (!Name || Name->empty()) {
    return EFI_INVALID_PARAMETER;
  }
  // A variable that does not exist yet may be locked too: it can then never be created.
  Locked_.insert(Key{GuidBytes(*VendorGuid), *Name});
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::QueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                            UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize) {
  if (MaximumVariableStorageSize == nullptr || RemainingVariableStorageSize == nullptr ||
      MaximumVariableSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The append bit passes this check and has no effect on the answer, which depends only on the
  // non-volatile bit.
  if (Attributes == 0 || (Attributes & ~kKnownAttributes) != 0 || (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & (EFI_VARIABLE_HARDWARE_ERROR_RECORD | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                     EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | kEnhancedAuthenticatedAccess)) != 0) {
    return EFI_UNSUPPORTED;
  }
  *MaximumVariableStorageSize = kMaximumStorageSize;
  *RemainingVariableStorageSize = kMaximumStorageSize - UsedStorage((Attributes & EFI_VARIABLE_NON_VOLATILE) != 0);
  *MaximumVariableSize = kMaximumVariableSize;
  return EFI_SUCCESS;
}

// Returns a copy; no value means the setting is absent, which differs from a setting with empty
// data.
std::optional<std::vector<UINT8>> VariableStore::PlatformSetting(const std::string &Name) const {
  auto Found = Settings_.find(Name);
  if (Found == Settings_.end()) {
    return std::nullopt;
  }
  return Found->second;
}

// Settings share the file with the variables, so each change rewrites the whole store. If that
// fails, the old value is restored, or the new name removed.
EFI_STATUS VariableStore::SetPlatformSetting(const std::string &Name, const std::vector<UINT8> &Data) {
  std::optional<std::vector<UINT8>> Old = PlatformSetting(Name);
  Settings_[Name] = Data;
  if (!Save()) {
    if (Old) {
      Settings_[Name] = std::move(*Old);
    } else {
      Settings_.erase(Name);
    }
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

}  // namespace Host

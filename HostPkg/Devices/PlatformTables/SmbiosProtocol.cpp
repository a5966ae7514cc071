// The SMBIOS protocol's records: taken from the published table, walked by
// GetNext in order, changed by Add, UpdateString and Remove.
#include <HostPkg/SmbiosProtocol.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// Serves SMBIOS records from a list of byte vectors, each holding one structure together with its
// strings. Load fills the list from a table image; the protocol's static functions recover the
// object with From, look records up by handle with Find, and then edit or walk the list. Edits
// touch these copies and not the image given to Load. GetNext hands out pointers into the vectors,
// so a caller may use one only until that record is updated or removed, or the list is loaded
// again.
constexpr UINT8 kEndOfTable = 127;
// A record's strings, both closing NULs included, must fit in this many
// bytes: Add has no size to bound its walk by.
constexpr UINTN kLargestRecord = 0x10000;

}  // namespace

SmbiosProtocol::SmbiosProtocol(Machine &Owner) : Machine_(Owner) {
  Interface_.Protocol.Add = Add;
  Interface_.Protocol.UpdateString = UpdateString;
  Interface_.Protocol.Remove = Remove;
  Interface_.Protocol.GetNext = GetNext;
  // From reads this back, as protocol callers pass nothing but the address of Interface_.Protocol.
  Interface_.Self = this;
}

SmbiosProtocol::~SmbiosProtocol() {
  if (Handle_ != nullptr) {
    Machine_.BootServices()->UninstallMultipleProtocolInterfaces(Handle_, &gEfiSmbiosProtocolGuid, &Interface_.Protocol,
                                                                 nullptr);
  }
}

void SmbiosProtocol::Start(EFI_HANDLE Handle) {
  // Handle is the local copy, so a handle created for a null argument lands there. Handle_ is set
  // only after success, which tells the destructor whether there is anything to uninstall.
  if (EFI_ERROR(Machine_.BootServices()->InstallMultipleProtocolInterfaces(&Handle, &gEfiSmbiosProtocolGuid,
                                                                           &Interface_.Protocol, nullptr))) {
    throw std::runtime_error("SMBIOS: cannot install its protocol");
  }
  Handle_ = Handle;
}

// Measures a structure: Record[1] is the length of its formatted part, and the strings behind it
// end at the first pair of NULs. With a length of 4 and then 'A', 0, 0 the pair starts at 5 and
// the size is 7; without strings it is 6. A result of 0 means malformed or not terminated within
// Size.
UINTN SmbiosProtocol::StructureSize(const UINT8 *Record, UINTN Size) {
  if (Size < sizeof(EFI_SMBIOS_TABLE_HEADER) || Record[1] < sizeof(EFI_SMBIOS_TABLE_HEADER) || Record[1] > Size) {
    return 0;
  }
  // At + 1 < Size keeps the read of the second NUL inside the range.
  for (UINTN At = Record[1]; At + 1 < Size; ++At) {
    if (Record[At] == 0 && Record[At + 1] == 0) {
      return At + 2;
    }
  }
  return 0;
}

void SmbiosProtocol::Load(const UINT8 *Table, UINTN Size, UINT8 MajorVersion, UINT8 MinorVersion) {
  Records_.clear();
  Interface_.Protocol.MajorVersion = MajorVersion;
  Interface_.Protocol.MinorVersion = MinorVersion;
  for (UINTN At = 0; At < Size;) {
    const UINTN Whole = StructureSize(Table + At, Size - At);
    // A malformed structure ends the load, but the records before it are kept.
    if (Whole == 0) {
      return;
    }
    // Loaded records have no producer, so GetNext reports a null handle for them. The end-of-table
    // structure is stored too, before the loop stops at it.
    Records_.push_back({std::vector<UINT8>(Table + At, Table + At + Whole), nullptr});
    if (Table[At] == kEndOfTable) {
      return;
    }
    At += Whole;
  }
}

SmbiosProtocol *SmbiosProtocol::From(const EFI_SMBIOS_PROTOCOL *This) {
  // The cast requires Protocol to be the first member of Interface, so that both share one
  // address.
  return This == nullptr ? nullptr : reinterpret_cast<const Interface *>(This)->Self;
}

// Returns the first match in list order, or null. The pointer aims into Records_ and holds only
// until the list changes.
SmbiosProtocol::Record *SmbiosProtocol::Find(EFI_SMBIOS_HANDLE Handle) {
  for (Record &Entry : Records_) {
    EFI_SMBIOS_TABLE_HEADER Header;
    std::memcpy(&Header, Entry.Bytes.data(), sizeof(Header));
    if (Header.Handle == Handle) {
      return &Entry;
    }
  }
  return nullptr;
}

// The lowest handle no record has; 0xFEFF is the last one a record may
// take, as 0xFF00 and above are reserved.
EFI_SMBIOS_HANDLE SmbiosProtocol::FreeHandle() const {
  std::vector<bool> Used(0xFF00, false);
  for (const Record &Entry : Records_) {
    EFI_SMBIOS_TABLE_HEADER Header;
    std::memcpy(&Header, Entry.Bytes.data(), sizeof(Header));
    // Loaded tables may carry handles from 0xFF00 up; those have no slot in Used and cannot
    // collide with a handle given out here.
    if (Header.Handle < Used.size()) {
      Used[Header.Handle] = true;
    }
  }
  const auto Free = std::find(Used.begin(), Used.end(), false);
  return Free == Used.end() ? SMBIOS_HANDLE_PI_RESERVED : static_cast<EFI_SMBIOS_HANDLE>(Free - Used.begin());
}

EFI_STATUS EFIAPI SmbiosProtocol::Add(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle,
                                      EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TABLE_HEADER *Record) {
  SmbiosProtocol *Self = From(This);
  if (Self == nullptr || SmbiosHandle == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The caller gives no size, so the record must really end in two NULs; kLargestRecord merely
  // bounds the search for them.
  const UINTN Whole = StructureSize(reinterpret_cast<const UINT8 *>(Record), kLargestRecord);
  if (Whole == 0) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SMBIOS_HANDLE Handle = *SmbiosHandle;
  // SMBIOS_HANDLE_PI_RESERVED asks for a handle to be chosen. Any other value is taken as given,
  // unless a record already has it.
  if (Handle == SMBIOS_HANDLE_PI_RESERVED) {
    Handle = Self->FreeHandle();
    if (Handle == SMBIOS_HANDLE_PI_RESERVED) {
      return EFI_OUT_OF_RESOURCES;
    }
  } else if (Self->Find(Handle) != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Record);
  Self->Records_.push_back({std::vector<UINT8>(Bytes, Bytes + Whole), ProducerHandle});
  // The handle sits behind the type and length bytes. It is written to the copy, so the caller's
  // record keeps its own, and the caller learns the handle through SmbiosHandle.
  std::memcpy(Self->Records_.back().Bytes.data() + 2, &Handle, sizeof(Handle));
  *SmbiosHandle = Handle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmbiosProtocol::UpdateString(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                               EFI_SMBIOS_STRING_NUMBER *StringNumber, CHAR8 *String) {
  SmbiosProtocol *Self = From(This);
  if (Self == nullptr || SmbiosHandle == nullptr || StringNumber == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Looking one character past the limit tells a string of exactly the maximum length, which is
  // accepted, from a longer one without reading further.
  const UINTN Length = strnlen(String, SMBIOS_STRING_MAX_LENGTH + 1);
  if (Length > SMBIOS_STRING_MAX_LENGTH) {
    return EFI_UNSUPPORTED;
  }
  Record *Entry = Self->Find(*SmbiosHandle);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Find string N in the set; a set without strings holds only two NULs.
  std::vector<UINT8> &Bytes = Entry->Bytes;
  UINTN Start = Bytes[1];
  const bool Empty = Bytes[Start] == 0 && Bytes[Start + 1] == 0;
  // Each step passes one string and its NUL. With "AB" and "C" starting at 4, string 2 is at 4 + 3
  // = 7; asking for string 3 stops at the closing NUL at 9, which the next test reports as not
  // found.
  for (EFI_SMBIOS_STRING_NUMBER N = 1; !Empty && N < *StringNumber && Bytes[Start] != 0; ++N) {
    Start += std::strlen(reinterpret_cast<const char *>(&Bytes[Start])) + 1;
  }
  if (*StringNumber == 0 || Empty || Bytes[Start] == 0) {
    return EFI_NOT_FOUND;
  }
  const UINTN OldLength = std::strlen(reinterpret_cast<const char *>(&Bytes[Start]));
  // Only the characters are exchanged and the string's own NUL stays: replacing "AB" with "XYZ"
  // makes the record one byte longer.
  Bytes.erase(Bytes.begin() + static_cast<std::ptrdiff_t>(Start),
              Bytes.begin() + static_cast<std::ptrdiff_t>(Start + OldLength));
  Bytes.insert(Bytes.begin() + static_cast<std::ptrdiff_t>(Start), String, String + Length);
  return EFI_SUCCESS;
}

// A caller that removes records during a walk must fetch the next handle first, since GetNext
// cannot continue from a handle that is gone.
EFI_STATUS EFIAPI SmbiosProtocol::Remove(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE SmbiosHandle) {
  SmbiosProtocol *Self = From(This);
  if (Self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Record *Entry = Self->Find(SmbiosHandle);
  if (Entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Find returned a pointer to an element, so the difference from data() is its index. The
  // remaining records keep their order.
  Self->Records_.erase(Self->Records_.begin() + (Entry - Self->Records_.data()));
  return EFI_SUCCESS;
}

// The record after *SmbiosHandle in table order (the first for
// SMBIOS_HANDLE_PI_RESERVED), of *Type when one is given.
EFI_STATUS EFIAPI SmbiosProtocol::GetNext(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                          EFI_SMBIOS_TYPE *Type, EFI_SMBIOS_TABLE_HEADER **Record,
                                          EFI_HANDLE *ProducerHandle) {
  SmbiosProtocol *Self = From(This);
  if (Self == nullptr || SmbiosHandle == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Index = 0;
  if (*SmbiosHandle != SMBIOS_HANDLE_PI_RESERVED) {
    const SmbiosProtocol::Record *Current = Self->Find(*SmbiosHandle);
    if (Current == nullptr) {
      *SmbiosHandle = SMBIOS_HANDLE_PI_RESERVED;
      return EFI_NOT_FOUND;
    }
    // The walk's only state is the caller's handle, so the position is looked up anew in each
    // call.
    Index = static_cast<UINTN>(Current - Self->Records_.data()) + 1;
  }
  for (; Index < Self->Records_.size(); ++Index) {
    SmbiosProtocol::Record &Entry = Self->Records_[Index];
    // The caller receives the stored record itself, not a copy.
    auto *Header = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Entry.Bytes.data());
    if (Type != nullptr && Header->Type != *Type) {
      continue;
    }
    *SmbiosHandle = Header->Handle;
    *Record = Header;
    if (ProducerHandle != nullptr) {
      *ProducerHandle = Entry.Producer;
    }
    return EFI_SUCCESS;
  }
  *SmbiosHandle = SMBIOS_HANDLE_PI_RESERVED;
  // With the handle reset, another call would start again at the first record, so a caller's loop
  // has to end on this status.
  return EFI_NOT_FOUND;
}

}  // namespace Host

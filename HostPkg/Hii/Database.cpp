// Package lists of the HII database: validation, storage, update, listing,
// export and package notifications.
#include <HostPkg/HiiDatabase.h>

#include <algorithm>
#include <cstring>

namespace Host {

namespace {

// Keeps package lists as parsed objects and turns them back into their binary form on export. A
// list comes in through ParseList, which checks it before anything is stored, and its handle is
// the address of the stored object. New, updated, removed and exported packages are reported
// through Signal to the functions registered for them. Those functions may call back into the
// database, so the methods work on copies and look handles up again after a call.
constexpr UINT32 kListHeaderSize = sizeof(EFI_HII_PACKAGE_LIST_HEADER);

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) {
  return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0;
}

// The GUID follows the 4-byte package header. The result points into Package.Bytes and lasts as
// long as they do; ParseList has made sure that the bytes are there.
const EFI_GUID *PackageGuidOf(const HiiPackage &Package) {
  if (Package.Type != EFI_HII_PACKAGE_TYPE_GUID) {
    return nullptr;
  }
  return reinterpret_cast<const EFI_GUID *>(Package.Bytes.data() + sizeof(EFI_HII_PACKAGE_HEADER));
}

// Reads the packages of a list up to its end package. The list's own length
// is all there is to go by, so every package must fit inside it.
EFI_STATUS ParseList(const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_GUID &Guid, std::vector<HiiPackage> &Out) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(List);
  UINT32 Length = 0;
  // Fields are copied out bytewise because the caller's buffer need not be aligned.
  std::memcpy(&Guid, Bytes, sizeof(EFI_GUID));
  std::memcpy(&Length, Bytes + OFFSET_OF(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), sizeof(Length));
  // A length below the 20-byte header cannot be right. Exactly 20 is accepted and gives a list
  // without packages.
  if (Length < kListHeaderSize) {
    return EFI_INVALID_PARAMETER;
  }
  std::size_t Offset = kListHeaderSize;
  // An end package is not required: reaching the list's length ends the loop as well.
  while (Offset < Length) {
    // Offset is below Length here, so the subtraction cannot wrap.
    if (Length - Offset < sizeof(EFI_HII_PACKAGE_HEADER)) {
      return EFI_INVALID_PARAMETER;
    }
    UINT32 Word = 0;
    std::memcpy(&Word, Bytes + Offset, sizeof(Word));
    // The header is one 32-bit word with the length in the low 24 bits and the type in the top 8:
    // 0x04000020 is type 4, strings, with 32 bytes.
    UINT32 PackageLength = Word & 0xFFFFFF;
    UINT8 Type = (UINT8)(Word >> 24);
    // The lower bound also keeps the loop moving, since a length of 0 would leave Offset where it
    // is.
    if (PackageLength < sizeof(EFI_HII_PACKAGE_HEADER) || PackageLength > Length - Offset) {
      return EFI_INVALID_PARAMETER;
    }
    // The end package is not stored; Export writes a new one.
    if (Type == EFI_HII_PACKAGE_END) {
      break;
    }
    HiiPackage Package;
    Package.Type = Type;
    Package.Bytes.assign(Bytes + Offset, Bytes + Offset + PackageLength);
    // Guarantees the GUID that PackageGuidOf reads without a check of its own.
    if (Type == EFI_HII_PACKAGE_TYPE_GUID && PackageLength < sizeof(EFI_HII_GUID_PACKAGE_HDR)) {
      return EFI_INVALID_PARAMETER;
    }
    if (Type == EFI_HII_PACKAGE_STRINGS) {
      HiiParseResult Parsed = ParseHiiStringPackage(Package.Bytes.data(), Package.Bytes.size());
      if (EFI_ERROR(Parsed.Status)) {
        return EFI_INVALID_PARAMETER;
      }
      // From here on the parsed form stands for the package, and HiiPackageBytes rebuilds the
      // binary form from it.
      Package.Strings = std::move(Parsed.Packages.front());
      Package.StringsSize = HiiStringPackageSize(Package.Strings);
      // Duplicate and SCSU blocks are written back as UCS-2 strings of their
      // own; a package that would outgrow its length field cannot be kept.
      if (Package.StringsSize > kHiiMaxPackageLength) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
    // Out may already hold packages when a later one fails, so callers parse into temporaries.
    Out.push_back(std::move(Package));
    Offset += PackageLength;
  }
  return EFI_SUCCESS;
}

// Appends the device-path package of a driver handle's path: the path's
// nodes up to and with its End-Entire node, after a package header. A path
// with a node shorter than its header adds nothing.
void AppendDevicePathPackage(const EFI_DEVICE_PATH_PROTOCOL *Path, std::vector<HiiPackage> &Packages) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  std::size_t Size = 0;
  for (;;) {
    // The node length is stored low byte first at offsets 2 and 3: 0x0C, 0x00 is 12.
    std::size_t Length = Bytes[Size + 2] | (Bytes[Size + 3] << 8);
    // An end node that merely closes one instance of a multi-instance path has another subtype and
    // does not stop the walk.
    bool End = Bytes[Size] == END_DEVICE_PATH_TYPE && Bytes[Size + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    // A zero length would otherwise loop forever.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return;
    }
    Size += Length;
    if (End) {
      break;
    }
  }
  HiiPackage Package;
  Package.Type = EFI_HII_PACKAGE_DEVICE_PATH;
  // For a 28-byte path the length is 4 + 28 = 32 and the word 0x08000020.
  UINT32 Word =
      static_cast<UINT32>(sizeof(EFI_HII_PACKAGE_HEADER) + Size) | (UINT32(EFI_HII_PACKAGE_DEVICE_PATH) << 24);
  Package.Bytes.resize(sizeof(Word));
  std::memcpy(Package.Bytes.data(), &Word, sizeof(Word));
  Package.Bytes.insert(Package.Bytes.end(), Bytes, Bytes + Size);
  Packages.push_back(std::move(Package));
}

}  // namespace

// String packages are built anew from their parsed form, so the result can differ from the bytes
// handed in; other types come back as stored.
std::vector<UINT8> HiiPackageBytes(const HiiPackage &Package) {
  if (Package.Type == EFI_HII_PACKAGE_STRINGS) {
    return BuildHiiStringPackage(Package.Strings);
  }
  return Package.Bytes;
}

// Compares addresses without reading through Handle, so a handle whose list is gone can be passed
// and yields null.
HiiPackageList *HiiDatabase::Find(EFI_HII_HANDLE Handle) {
  for (auto &List : Lists_) {
    if (List.get() == Handle) {
      return List.get();
    }
  }
  return nullptr;
}

// Collects the matching registrations first and calls them afterwards. One that is removed by an
// earlier function in the same round is still called.
void HiiDatabase::Signal(HiiPackageList &List, const HiiPackage &Package, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  // A notify function may register, unregister or change lists: work from a
  // copy of the registrations and of the package.
  std::vector<Notify> Matching;
  for (const auto &Registered : Notifies_) {
    // NotifyType is a bit mask in the registration: 3 covers new (1) and remove (2) but not
    // export, as 3 & 4 is 0.
    if ((Registered->NotifyType & NotifyType) == 0 || Registered->PackageType != Package.Type) {
      continue;
    }
    if (Package.Type == EFI_HII_PACKAGE_TYPE_GUID && !SameGuid(Registered->PackageGuid, *PackageGuidOf(Package))) {
      continue;
    }
    Matching.push_back(*Registered);
  }
  if (Matching.empty()) {
    return;
  }
  // Built once for all functions and released on return, so a function that needs the bytes later
  // must copy them.
  std::vector<UINT8> Bytes = HiiPackageBytes(Package);
  const EFI_GUID *Guid = Package.Type == EFI_HII_PACKAGE_TYPE_GUID
                             ? reinterpret_cast<const EFI_GUID *>(Bytes.data() + sizeof(EFI_HII_PACKAGE_HEADER))
                             : nullptr;
  for (const Notify &Registered : Matching) {
    Registered.Function(Package.Type, Guid, reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Bytes.data()), &List,
                        NotifyType);
  }
}

EFI_STATUS HiiDatabase::NewPackageList(const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_HANDLE DriverHandle,
                                       EFI_HII_HANDLE *Handle, const EFI_DEVICE_PATH_PROTOCOL *DriverPath) {
  if (List == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Parsed into a list of its own, so that a bad package list leaves the database untouched.
  auto Made = std::make_unique<HiiPackageList>();
  EFI_STATUS Status = ParseList(List, Made->Guid, Made->Packages);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Made->DriverHandle = DriverHandle;
  // A device path package supplied in the list takes precedence over the driver's path.
  bool HasPath = std::any_of(Made->Packages.begin(), Made->Packages.end(),
                             [](const HiiPackage &Package) { return Package.Type == EFI_HII_PACKAGE_DEVICE_PATH; });
  if (DriverPath != nullptr && !HasPath) {
    AppendDevicePathPackage(DriverPath, Made->Packages);
  }
  // The list is held by pointer and stays in place when Lists_ grows, which lets its address serve
  // as the handle.
  HiiPackageList *Stored = Made.get();
  Lists_.push_back(std::move(Made));
  *Handle = Stored;
  for (std::size_t Index = 0; Index < Stored->Packages.size() && Find(Stored) != nullptr; Index++) {
    // A copy, because a notify function may change the vector the package sits in.
    HiiPackage Package = Stored->Packages[Index];
    Signal(*Stored, Package, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  }
  return EFI_SUCCESS;
}

// Functions are told while the list is still stored, so they can still look it up; it is erased
// afterwards.
EFI_STATUS HiiDatabase::RemovePackageList(EFI_HII_HANDLE Handle) {
  HiiPackageList *List = Find(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Copied so that the loop does not depend on the list's own vector during the calls.
  std::vector<HiiPackage> Packages = List->Packages;
  for (const HiiPackage &Package : Packages) {
    Signal(*List, Package, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  }
  // A notify function may have removed the list itself.
  auto Found = std::find_if(Lists_.begin(), Lists_.end(), [&](const auto &Each) { return Each.get() == Handle; });
  if (Found != Lists_.end()) {
    Lists_.erase(Found);
  }
  return EFI_SUCCESS;
}

// Replaces by type and not one for one: two incoming string packages displace all old ones and
// both stay. Kept packages come first afterwards, then the incoming ones in their order.
EFI_STATUS HiiDatabase::UpdatePackageList(EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_LIST_HEADER *List) {
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *Target = Find(Handle);
  if (Target == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_GUID Guid{};
  std::vector<HiiPackage> Incoming;
  // Parsed before the target is touched, so an invalid list changes nothing. The GUID read here is
  // not used; the stored list keeps its own.
  EFI_STATUS Status = ParseList(List, Guid, Incoming);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Each incoming package replaces every package of its type (GUID packages:
  // of its type and GUID) that was there before this update.
  auto Replaced = [&](const HiiPackage &Old) {
    return std::any_of(Incoming.begin(), Incoming.end(), [&](const HiiPackage &New) {
      if (New.Type != Old.Type) {
        return false;
      }
      return New.Type != EFI_HII_PACKAGE_TYPE_GUID || SameGuid(*PackageGuidOf(New), *PackageGuidOf(Old));
    });
  };
  std::vector<HiiPackage> Removed;
  std::vector<HiiPackage> Kept;
  for (HiiPackage &Old : Target->Packages) {
    (Replaced(Old) ? Removed : Kept).push_back(std::move(Old));
  }
  // Done before the signals, so a function told of a removal finds the list already without the
  // package.
  Target->Packages = std::move(Kept);
  for (const HiiPackage &Old : Removed) {
    Signal(*Target, Old, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  }
  for (HiiPackage &New : Incoming) {
    // A function called for the previous package may have removed the list, and Target must not be
    // used then.
    if (Find(Handle) == nullptr) {
      break;
    }
    // Added before its signal, so the function sees it in the list.
    Target->Packages.push_back(New);
    Signal(*Target, New, EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  }
  return EFI_SUCCESS;
}

// Collects the handles of lists holding at least one package of the type. No match is
// EFI_NOT_FOUND and leaves the length as it was.
EFI_STATUS HiiDatabase::ListPackageLists(UINT8 PackageType, const EFI_GUID *PackageGuid, UINTN *HandleBufferLength,
                                         EFI_HII_HANDLE *Handles) {
  if (HandleBufferLength == nullptr || (*HandleBufferLength > 0 && Handles == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // A GUID must be given exactly when the type is the GUID type.
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HII_HANDLE> Matching;
  for (const auto &List : Lists_) {
    // A query for all types also takes lists without packages.
    bool Match = PackageType == EFI_HII_PACKAGE_TYPE_ALL;
    for (const HiiPackage &Package : List->Packages) {
      if (Package.Type == PackageType && (PackageGuid == nullptr || SameGuid(*PackageGuidOf(Package), *PackageGuid))) {
        Match = true;
      }
    }
    if (Match) {
      Matching.push_back(List.get());
    }
  }
  if (Matching.empty()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Matching.size() * sizeof(EFI_HII_HANDLE);
  // Lengths are in bytes: three handles of 8 bytes need 24. The caller can pass 0 to learn the
  // size.
  if (*HandleBufferLength < Needed) {
    *HandleBufferLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Handles, Matching.data(), Needed);
  *HandleBufferLength = Needed;
  return EFI_SUCCESS;
}

// The header's length field stays 0 until the packages are in, since the total is not known
// earlier. A list without packages gives 20 + 4 = 24 bytes.
std::vector<UINT8> HiiDatabase::Export(const HiiPackageList &List) const {
  std::vector<UINT8> Out(kListHeaderSize);
  std::memcpy(Out.data(), &List.Guid, sizeof(EFI_GUID));
  for (const HiiPackage &Package : List.Packages) {
    std::vector<UINT8> Bytes = HiiPackageBytes(Package);
    Out.insert(Out.end(), Bytes.begin(), Bytes.end());
  }
  // The length 4 in three bytes, low byte first, then the type.
  const UINT8 End[4] = {4, 0, 0, EFI_HII_PACKAGE_END};
  Out.insert(Out.end(), End, End + 4);
  UINT32 Length = (UINT32)Out.size();
  std::memcpy(Out.data() + OFFSET_OF(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), &Length, sizeof(Length));
  return Out;
}

// A null handle exports all lists back to back, each with its own header and end package.
EFI_STATUS HiiDatabase::ExportPackageLists(EFI_HII_HANDLE Handle, UINTN *BufferSize,
                                           EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  if (BufferSize == nullptr || (*BufferSize > 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<HiiPackageList *> Chosen;
  if (Handle == nullptr) {
    for (const auto &List : Lists_) {
      Chosen.push_back(List.get());
    }
  } else if (HiiPackageList *List = Find(Handle)) {
    Chosen.push_back(List);
  } else {
    return EFI_NOT_FOUND;
  }
  std::vector<UINT8> Out;
  for (HiiPackageList *List : Chosen) {
    std::vector<UINT8> One = Export(*List);
    Out.insert(Out.end(), One.begin(), One.end());
  }
  // Returns before any signal, so asking for the size notifies nobody.
  if (*BufferSize < Out.size()) {
    *BufferSize = Out.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Out.data(), Out.size());
  *BufferSize = Out.size();
  for (HiiPackageList *List : Chosen) {
    std::vector<HiiPackage> Packages = List->Packages;
    for (const HiiPackage &Package : Packages) {
      // An earlier function may have removed this list; its remaining packages are then not
      // reported.
      if (Find(List) == nullptr) {
        break;
      }
      Signal(*List, Package, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::RegisterPackageNotify(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                              EFI_HII_DATABASE_NOTIFY Function, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
                                              EFI_HANDLE *NotifyHandle) {
  if (Function == nullptr || NotifyHandle == nullptr || NotifyType == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // Without a GUID the field is filled with zeros, and Signal does not compare it for such types.
  // The record's address becomes the notify handle.
  auto Made =
      std::make_unique<Notify>(Notify{PackageType, PackageGuid ? *PackageGuid : EFI_GUID{}, Function, NotifyType});
  *NotifyHandle = Made.get();
  Notifies_.push_back(std::move(Made));
  return EFI_SUCCESS;
}

// The handle is compared, not read through, so an unknown one just gives EFI_NOT_FOUND.
EFI_STATUS HiiDatabase::UnregisterPackageNotify(EFI_HANDLE NotifyHandle) {
  auto Found =
      std::find_if(Notifies_.begin(), Notifies_.end(), [&](const auto &Each) { return Each.get() == NotifyHandle; });
  if (Found == Notifies_.end()) {
    return EFI_NOT_FOUND;
  }
  Notifies_.erase(Found);
  return EFI_SUCCESS;
}

// Returns the driver handle given to NewPackageList, which may be null. An unknown list is an
// invalid parameter here, not EFI_NOT_FOUND as in RemovePackageList.
EFI_STATUS HiiDatabase::GetPackageListHandle(EFI_HII_HANDLE Handle, EFI_HANDLE *DriverHandle) {
  if (DriverHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = Find(Handle);
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *DriverHandle = List->DriverHandle;
  return EFI_SUCCESS;
}

}  // namespace Host

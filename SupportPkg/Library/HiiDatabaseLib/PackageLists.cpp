// The database protocol: package lists checked and stored, updated, listed,
// exported, and the notifications about their packages.
#include <Library/BaseLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiDatabaseLib.h>
#include <Library/HiiWalkLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "HiiDatabaseInternal.h"
#include "StringPackage.h"

namespace {

// Keeps the package lists that drivers hand in as one linked list, newest first, and serves the
// HII database protocol from it. Incoming lists are checked before anything is stored; after that
// the code steps from package to package by the lengths inside them, so unchecked bytes must not
// get into a record. A handle is the address of its record and is looked up by comparison before
// the record is used. Notify functions run inside these calls and may call back into the database,
// which is why packages are copied, links saved and lists looked up again around signals.
constexpr UINTN kListHeaderSize = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
// Closes an exported list, since records are stored without an end package. Its length counts just
// its own 4-byte header.
constexpr UINT8 kEndPackage[] = {sizeof(EFI_HII_PACKAGE_HEADER), 0, 0, EFI_HII_PACKAGE_END};

// One registration. The record's address is the notification handle given to the caller, and
// PackageGuid stays zero unless PackageType is the GUID type.
struct HII_NOTIFY_RECORD {
  HII_NOTIFY_RECORD *Next;
  UINT8 PackageType;
  EFI_GUID PackageGuid;
  EFI_HII_DATABASE_NOTIFY Function;
  // A bit mask, tested with & in Signal, so one registration can ask for several kinds of event.
  EFI_HII_DATABASE_NOTIFY_TYPE NotifyType;
};

// New records go in at the head, so a walk meets the newest list first; functions that answer
// oldest first fill their output from the back.
HII_LIST_RECORD *mLists;
HII_NOTIFY_RECORD *mNotifies;

// A GUID package carries its GUID right after the package header. Other types give NULL, which is
// also what notify functions receive for them.
CONST EFI_GUID *GuidOf(CONST UINT8 *Package) {
  return HiiPackageTypeAt(Package) == EFI_HII_PACKAGE_TYPE_GUID
             ? (CONST EFI_GUID *)(Package + sizeof(EFI_HII_PACKAGE_HEADER))
             : NULL;
}

// For GUID packages the GUIDs must match too. For other types Guid is not read and may be NULL.
BOOLEAN SameKind(CONST UINT8 *Package, UINT8 Type, CONST EFI_GUID *Guid) {
  if (HiiPackageTypeAt(Package) != Type) {
    return FALSE;
  }
  return Type != EFI_HII_PACKAGE_TYPE_GUID || CompareMem(GuidOf(Package), Guid, sizeof(EFI_GUID)) == 0;
}

EFI_STATUS CheckPackage(CONST EFI_HII_PACKAGE_HEADER *Header) {
  CONST UINT8 *Package = (CONST UINT8 *)Header;
  const UINTN Length = HiiPackageLengthAt(Package);
  switch (HiiPackageTypeAt(Package)) {
    case EFI_HII_PACKAGE_TYPE_GUID:
      // GuidOf points just past the header, so a package too short to hold a GUID there has to be
      // refused before it is stored.
      return Length >= sizeof(EFI_HII_GUID_PACKAGE_HDR) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    case EFI_HII_PACKAGE_STRINGS:
      return StringPackageCheck(Package, Length);
    case EFI_HII_PACKAGE_FORMS: {
      HII_WALK Walk;
      HiiWalkFormPackage(Header, &Walk);
      // Nothing is done with the opcodes; the walk is run to its end because its status is judged
      // only then.
      while (HiiNextOpCode(&Walk) != NULL) {
      }
      return Walk.Status == EFI_SUCCESS ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    }
    // Other types are stored as opaque bytes, without a look at their contents.
    default:
      return EFI_SUCCESS;
  }
}

// Checks a list from outside and finds where its packages are: every
// package lies inside the list's own length and is well formed; the end
// package, when there is one, ends the list.
EFI_STATUS CheckList(CONST EFI_HII_PACKAGE_LIST_HEADER *List, OUT CONST UINT8 **Packages, OUT UINTN *Size) {
  // Read unaligned, because a caller's list may start at any address. The protocol call passes no
  // buffer size, so this length is the only bound the walk gets.
  const UINT32 Length =
      ReadUnaligned32((CONST UINT32 *)((CONST UINT8 *)List + OFFSET_OF(EFI_HII_PACKAGE_LIST_HEADER, PackageLength)));
  HII_WALK Walk;
  if (EFI_ERROR(HiiWalkPackageList(List, Length, &Walk))) {
    return EFI_INVALID_PARAMETER;
  }
  *Packages = (CONST UINT8 *)List + kListHeaderSize;
  *Size = 0;
  while (CONST EFI_HII_PACKAGE_HEADER *Package = HiiNextPackage(&Walk)) {
    // Size has grown by checked packages alone, so here it covers just the bytes before the end
    // package.
    if (HiiPackageTypeAt((CONST UINT8 *)Package) == EFI_HII_PACKAGE_END) {
      return EFI_SUCCESS;
    }
    if (EFI_ERROR(CheckPackage(Package))) {
      return EFI_INVALID_PARAMETER;
    }
    *Size += HiiPackageLengthAt((CONST UINT8 *)Package);
  }
  // Reached when the walk stops without an end package; the list is still taken if the walk's
  // status is success.
  return Walk.Status == EFI_SUCCESS ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// Tells every registration that wants it about each package of Size bytes
// at Packages that Select takes. The notify functions may change the
// database, so the packages are a copy, and the signals stop once the list
// is gone.
template <typename Selector>
VOID Signal(HII_LIST_RECORD *List, CONST UINT8 *Packages, UINTN Size, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
            Selector Select) {
  if (mNotifies == NULL || Size == 0) {
    return;
  }
  Zel::PoolPtr<UINT8> Copy((UINT8 *)AllocateCopyPool(Size, Packages));
  // A failed copy drops the notifications without an error; the caller's own work still succeeds.
  if (!Copy) {
    return;
  }
  // The lookup compares addresses, so it does not read a record that a notify function has freed.
  // Offsets step through the copy, whose lengths stay put even when the list's packages are
  // replaced meanwhile.
  for (UINTN Offset = 0; Offset < Size && HiiFindList(List) != NULL; Offset += HiiPackageLengthAt(&Copy[Offset])) {
    CONST UINT8 *Package = &Copy[Offset];
    if (!Select(Package)) {
      continue;
    }
    // Next is read before the call because the function may unregister its own record, which frees
    // it. A record registered during the call goes in at the head, so it is first met with the
    // following package.
    for (HII_NOTIFY_RECORD *Notify = mNotifies, *Next = NULL; Notify != NULL; Notify = Next) {
      Next = Notify->Next;
      if ((Notify->NotifyType & NotifyType) != 0 && SameKind(Package, Notify->PackageType, &Notify->PackageGuid)) {
        Notify->Function(HiiPackageTypeAt(Package), GuidOf(Package), (CONST EFI_HII_PACKAGE_HEADER *)Package, List,
                         NotifyType);
      }
    }
  }
}

VOID SignalAll(HII_LIST_RECORD *List, CONST UINT8 *Packages, UINTN Size, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  Signal(List, Packages, Size, NotifyType, [](CONST UINT8 *) { return TRUE; });
}

BOOLEAN HasPackageOfType(CONST UINT8 *Packages, UINTN Size, UINT8 Type) {
  for (UINTN Offset = 0; Offset < Size; Offset += HiiPackageLengthAt(Packages + Offset)) {
    if (HiiPackageTypeAt(Packages + Offset) == Type) {
      return TRUE;
    }
  }
  return FALSE;
}

// The packages of a new list: the checked ones, then the device-path
// package of the driver handle's path when the list brings none.
EFI_STATUS StorePackages(CONST UINT8 *Packages, UINTN Size, EFI_HANDLE DriverHandle, HII_LIST_RECORD *Record) {
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  UINTN PathSize = 0;
  // A device-path package in the incoming list wins over the handle's own path. A handle without
  // the device path protocol adds nothing and is no error.
  if (DriverHandle != NULL && !HasPackageOfType(Packages, Size, EFI_HII_PACKAGE_DEVICE_PATH) &&
      !EFI_ERROR(gBS->HandleProtocol(DriverHandle, &gEfiDevicePathProtocolGuid, (VOID **)&Path))) {
    PathSize = GetDevicePathSize(Path);
  }
  const UINTN PathPackageSize = PathSize == 0 ? 0 : sizeof(EFI_HII_PACKAGE_HEADER) + PathSize;
  // The extra byte keeps the request above zero when the list is empty and there is no path.
  Record->Packages = (UINT8 *)AllocatePool(Size + PathPackageSize + 1);
  if (Record->Packages == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Record->Packages, Packages, Size);
  if (PathPackageSize != 0) {
    // The length takes the low 24 bits and the type the top 8: a 20-byte path makes a 24-byte
    // package, and with type 8 the word is 0x08000018.
    const UINT32 Header = (UINT32)PathPackageSize | ((UINT32)EFI_HII_PACKAGE_DEVICE_PATH << 24);
    CopyMem(Record->Packages + Size, &Header, sizeof(Header));
    CopyMem(Record->Packages + Size + sizeof(Header), Path, PathSize);
  }
  Record->PackagesSize = Size + PathPackageSize;
  return EFI_SUCCESS;
}

// Checks, copies, links and then signals. A failure before the linking leaves the database as it
// was, and the record is freed by its PoolPtr. The stored packages are a copy, so the caller keeps
// its own buffer.
EFI_STATUS EFIAPI NewPackageList(IN CONST EFI_HII_DATABASE_PROTOCOL *This,
                                 IN CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList, IN EFI_HANDLE DriverHandle,
                                 OUT EFI_HII_HANDLE *Handle) {
  if (PackageList == NULL || Handle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CONST UINT8 *Packages = NULL;
  UINTN Size = 0;
  EFI_STATUS Status = CheckList(PackageList, &Packages, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Zel::PoolPtr<HII_LIST_RECORD> Record((HII_LIST_RECORD *)AllocateZeroPool(sizeof(HII_LIST_RECORD)));
  if (!Record) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = StorePackages(Packages, Size, DriverHandle, Record.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyMem(&Record->Guid, &PackageList->PackageListGuid, sizeof(EFI_GUID));
  Record->DriverHandle = DriverHandle;
  Record->Next = mLists;
  // Take hands the record over to the database. Linking has to come before the signal, since
  // Signal stays silent about a list that HiiFindList does not know.
  mLists = Record.Take();
  *Handle = (EFI_HII_HANDLE)mLists;
  SignalAll(mLists, mLists->Packages, mLists->PackagesSize, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  return EFI_SUCCESS;
}

// Signals first, while the handle and its packages can still be used by the notify functions, and
// only then unlinks and frees.
EFI_STATUS EFIAPI RemovePackageList(IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN EFI_HII_HANDLE Handle) {
  HII_LIST_RECORD *List = HiiFindList(Handle);
  if (List == NULL) {
    return EFI_NOT_FOUND;
  }
  SignalAll(List, List->Packages, List->PackagesSize, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  // A notify function may have removed the list itself.
  for (HII_LIST_RECORD **Link = &mLists; *Link != NULL; Link = &(*Link)->Next) {
    // Link points at the pointer that leads to the record, so the head needs no case of its own.
    // List is compared before it is dereferenced, as it may already be freed.
    if (*Link == List) {
      *Link = List->Next;
      FreePool(List->Packages);
      FreePool(List);
      break;
    }
  }
  return EFI_SUCCESS;
}

// Builds the new bytes beside the old ones and then swaps them in, so a failed check or allocation
// leaves the list alone. If the list holds forms of 100 bytes and strings of 40 and 60, an update
// with strings of 50 keeps 100 and stores 150, with two removals and one addition to signal.
EFI_STATUS EFIAPI UpdatePackageList(IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN EFI_HII_HANDLE Handle,
                                    IN CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList) {
  if (PackageList == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  HII_LIST_RECORD *List = HiiFindList(Handle);
  if (List == NULL) {
    return EFI_NOT_FOUND;
  }
  CONST UINT8 *Incoming = NULL;
  UINTN IncomingSize = 0;
  EFI_STATUS Status = CheckList(PackageList, &Incoming, &IncomingSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Each incoming package replaces every package of its type (GUID
  // packages: of its type and GUID) that the list had before.
  auto Replaced = [&](CONST UINT8 *Old) {
    for (UINTN Offset = 0; Offset < IncomingSize; Offset += HiiPackageLengthAt(Incoming + Offset)) {
      if (SameKind(Old, HiiPackageTypeAt(Incoming + Offset), GuidOf(Incoming + Offset))) {
        return TRUE;
      }
    }
    return FALSE;
  };
  UINTN Kept = 0;
  // Measures with the same test that the copying pass uses; the two must agree, or the copy would
  // not fit Updated.
  HiiForEachPackage(List, [&](CONST UINT8 *Old) { Kept += Replaced(Old) ? 0 : HiiPackageLengthAt(Old); });
  Zel::PoolPtr<UINT8> Updated((UINT8 *)AllocatePool(Kept + IncomingSize + 1));
  if (!Updated) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Used = 0;
  HiiForEachPackage(List, [&](CONST UINT8 *Old) {
    if (!Replaced(Old)) {
      CopyMem(&Updated[Used], Old, HiiPackageLengthAt(Old));
      Used += HiiPackageLengthAt(Old);
    }
  });
  CopyMem(&Updated[Used], Incoming, IncomingSize);
  // Takes over the old bytes, so they last through the removal signal and are freed on return.
  Zel::PoolPtr<UINT8> Previous(List->Packages);
  const UINTN PreviousSize = List->PackagesSize;
  List->Packages = Updated.Take();
  List->PackagesSize = Kept + IncomingSize;
  // Comes after the swap, so a notify function that exports the list sees the new packages.
  // Replaced still reads the caller's list here, which must therefore stay unchanged until the
  // return.
  Signal(List, Previous.Get(), PreviousSize, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, Replaced);
  // If a notify function removed the list during the signal before, Signal finds it gone and tells
  // nobody.
  SignalAll(List, Incoming, IncomingSize, EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  return EFI_SUCCESS;
}

// The buffer length is in bytes, both in and out. A length of 0 asks for the size: with three
// matching lists on a 64-bit platform the answer is EFI_BUFFER_TOO_SMALL and 24.
EFI_STATUS EFIAPI ListPackageLists(IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN UINT8 PackageType,
                                   IN CONST EFI_GUID *PackageGuid, IN OUT UINTN *HandleBufferLength,
                                   OUT EFI_HII_HANDLE *Handles) {
  if (HandleBufferLength == NULL || (*HandleBufferLength > 0 && Handles == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  // The GUID type needs a GUID, and the other types must come without one.
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  // Oldest first, as the lists were made.
  UINTN Count = 0;
  for (HII_LIST_RECORD *List = mLists; List != NULL; List = List->Next) {
    // Asking for all types takes a list even when it holds no packages.
    BOOLEAN Match = PackageType == EFI_HII_PACKAGE_TYPE_ALL;
    HiiForEachPackage(List, [&](CONST UINT8 *Package) { Match |= SameKind(Package, PackageType, PackageGuid); });
    Count += Match ? 1 : 0;
  }
  // An empty result is an error of its own and leaves *HandleBufferLength as it was.
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  const UINTN Needed = Count * sizeof(EFI_HII_HANDLE);
  if (*HandleBufferLength < Needed) {
    *HandleBufferLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Filling from the last slot down puts the oldest list in slot 0. Both walks must use the same
  // test for Index to end there.
  UINTN Index = Count;
  for (HII_LIST_RECORD *List = mLists; List != NULL; List = List->Next) {
    BOOLEAN Match = PackageType == EFI_HII_PACKAGE_TYPE_ALL;
    HiiForEachPackage(List, [&](CONST UINT8 *Package) { Match |= SameKind(Package, PackageType, PackageGuid); });
    if (Match) {
      Handles[--Index] = (EFI_HII_HANDLE)List;
    }
  }
  *HandleBufferLength = Needed;
  return EFI_SUCCESS;
}

// The export notifications, list by list. A notify function may remove
// lists, so the handles are taken first and each is looked up again.
VOID SignalExported(HII_LIST_RECORD *Only) {
  if (mNotifies == NULL) {
    return;
  }
  if (Only != NULL) {
    SignalAll(Only, Only->Packages, Only->PackagesSize, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);
    return;
  }
  UINTN Count = 0;
  for (HII_LIST_RECORD *List = mLists; List != NULL; List = List->Next) {
    Count++;
  }
  Zel::PoolPtr<HII_LIST_RECORD *> Lists((HII_LIST_RECORD **)AllocatePool(Count * sizeof(HII_LIST_RECORD *) + 1));
  // Without memory for the handles the notifications are dropped, while the export itself still
  // succeeds.
  if (!Lists) {
    return;
  }
  UINTN Index = 0;
  for (HII_LIST_RECORD *List = mLists; List != NULL; List = List->Next) {
    Lists[Index++] = List;
  }
  for (Index = 0; Index < Count; Index++) {
    // An entry whose list has been removed meanwhile is passed over without being dereferenced.
    if (HII_LIST_RECORD *List = HiiFindList(Lists[Index])) {
      SignalAll(List, List->Packages, List->PackagesSize, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);
    }
  }
}

// A 20-byte list header, the packages and a 4-byte end package: 100 bytes of packages export as
// 124.
UINTN ExportedSize(CONST HII_LIST_RECORD *List) {
  return kListHeaderSize + List->PackagesSize + sizeof(kEndPackage);
}

// Out must have room for ExportedSize bytes. The fields go in with CopyMem because a list that
// follows another may start at an unaligned offset.
VOID ExportOne(CONST HII_LIST_RECORD *List, UINT8 *Out) {
  const UINT32 Length = (UINT32)ExportedSize(List);
  CopyMem(Out, &List->Guid, sizeof(EFI_GUID));
  CopyMem(Out + OFFSET_OF(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), &Length, sizeof(Length));
  CopyMem(Out + kListHeaderSize, List->Packages, List->PackagesSize);
  CopyMem(Out + kListHeaderSize + List->PackagesSize, kEndPackage, sizeof(kEndPackage));
}

// A NULL handle exports all lists back to back, any other handle just its own list. An empty
// database exported whole succeeds with a size of 0.
EFI_STATUS EFIAPI ExportPackageLists(IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN EFI_HII_HANDLE Handle,
                                     IN OUT UINTN *BufferSize, OUT EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  if (BufferSize == NULL || (*BufferSize > 0 && Buffer == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  HII_LIST_RECORD *Only = NULL;
  // Past this test Only is NULL just for a NULL handle, which the code below reads as all lists.
  if (Handle != NULL && (Only = HiiFindList(Handle)) == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = 0;
  for (HII_LIST_RECORD *List = mLists; List != NULL; List = List->Next) {
    Needed += (Only == NULL || List == Only) ? ExportedSize(List) : 0;
  }
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Oldest first: the lists are linked newest first, so they are written
  // from the buffer's end.
  UINTN End = Needed;
  // With an oldest list of 124 bytes and a newest of 200, Needed is 324: the newest goes to offset
  // 124, then the oldest to 0.
  for (HII_LIST_RECORD *List = mLists; List != NULL; List = List->Next) {
    if (Only == NULL || List == Only) {
      End -= ExportedSize(List);
      ExportOne(List, (UINT8 *)Buffer + End);
    }
  }
  *BufferSize = Needed;
  // The buffer is complete by now, so whatever the notify functions change does not reach this
  // export.
  SignalExported(Only);
  return EFI_SUCCESS;
}

// The registration lasts until UnregisterPackageNotify gets the returned handle. Lists already in
// the database are not announced to it.
EFI_STATUS EFIAPI RegisterPackageNotify(IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN UINT8 PackageType,
                                        IN CONST EFI_GUID *PackageGuid, IN EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                        IN EFI_HII_DATABASE_NOTIFY_TYPE NotifyType, OUT EFI_HANDLE *NotifyHandle) {
  if (PackageNotifyFn == NULL || NotifyHandle == NULL || NotifyType == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  HII_NOTIFY_RECORD *Notify = (HII_NOTIFY_RECORD *)AllocateZeroPool(sizeof(HII_NOTIFY_RECORD));
  if (Notify == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Notify->PackageType = PackageType;
  if (PackageGuid != NULL) {
    CopyMem(&Notify->PackageGuid, PackageGuid, sizeof(EFI_GUID));
  }
  Notify->Function = PackageNotifyFn;
  Notify->NotifyType = NotifyType;
  Notify->Next = mNotifies;
  mNotifies = Notify;
  *NotifyHandle = Notify;
  return EFI_SUCCESS;
}

// The handle is only compared with the records' addresses, so an unknown one gives EFI_NOT_FOUND
// without being read.
EFI_STATUS EFIAPI UnregisterPackageNotify(IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN EFI_HANDLE NotificationHandle) {
  for (HII_NOTIFY_RECORD **Link = &mNotifies; *Link != NULL; Link = &(*Link)->Next) {
    if (*Link == NotificationHandle) {
      HII_NOTIFY_RECORD *Notify = *Link;
      *Link = Notify->Next;
      FreePool(Notify);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// The console has no keyboard layouts to offer.
EFI_STATUS EFIAPI FindKeyboardLayouts(IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN OUT UINT16 *KeyGuidBufferLength,
                                      OUT EFI_GUID *KeyGuidBuffer) {
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI GetKeyboardLayout(IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN CONST EFI_GUID *KeyGuid,
                                    IN OUT UINT16 *KeyboardLayoutLength, OUT EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout) {
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI SetKeyboardLayout(IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN CONST EFI_GUID *KeyGuid) {
  return EFI_NOT_FOUND;
}

// An unknown handle is an invalid parameter here, where removal, update and export answer
// EFI_NOT_FOUND. The result is the handle given to NewPackageList, which may have been NULL.
EFI_STATUS EFIAPI GetPackageListHandle(IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN EFI_HII_HANDLE PackageListHandle,
                                       OUT EFI_HANDLE *DriverHandle) {
  if (DriverHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  HII_LIST_RECORD *List = HiiFindList(PackageListHandle);
  if (List == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *DriverHandle = List->DriverHandle;
  return EFI_SUCCESS;
}

}  // namespace

// Handle is compared and not dereferenced, so NULL or the handle of a removed list can be passed
// in; the caller must test the result.
HII_LIST_RECORD *HiiFindList(IN EFI_HII_HANDLE Handle) {
  for (HII_LIST_RECORD *List = mLists; List != NULL; List = List->Next) {
    if ((EFI_HII_HANDLE)List == Handle) {
      return List;
    }
  }
  return NULL;
}

// Filled by position, so the entries must keep the order of the protocol's members.
EFI_HII_DATABASE_PROTOCOL gZelHiiDatabase = {
    NewPackageList,     RemovePackageList,     UpdatePackageList,       ListPackageLists,
    ExportPackageLists, RegisterPackageNotify, UnregisterPackageNotify, FindKeyboardLayouts,
    GetKeyboardLayout,  SetKeyboardLayout,     GetPackageListHandle,
};

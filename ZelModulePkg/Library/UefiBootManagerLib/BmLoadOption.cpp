// Load options as UEFI EFI_LOAD_OPTION variables and the order variables
// that list them.
#include "InternalBm.h"

#include <Guid/GlobalVariable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/VariableLock.h>

using Zel::PoolPtr;

namespace {

constexpr UINT32 kOptionAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// Without the non-volatile attribute these variables do not survive a reset, so recovery options
// have to be written again on each boot.
constexpr UINT32 kRecoveryAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Indexed by option type, as is kOrderName below, so the entries must keep the order of the
// enumeration.
constexpr const CHAR16 *kOptionPrefix[LoadOptionTypeMax] = {u"Driver", u"SysPrep", u"Boot", u"PlatformRecovery"};
// PlatformRecovery options have no order variable.
constexpr const CHAR16 *kOrderName[LoadOptionTypeMax] = {u"DriverOrder", u"SysPrepOrder", u"BootOrder", NULL};

// An order variable as read: its entries, none when it is absent.
struct OptionOrder {
  PoolPtr<UINT16> Entries;
  UINTN Count = 0;

  VOID Read(CONST CHAR16 *Name) {
    UINTN Size = 0;
    VOID *Data = NULL;
    // Count is cleared first, so a failed read leaves an empty order even if the object was used
    // before.
    Count = 0;
    if (!EFI_ERROR(GetVariableAllocated(Name, &gEfiGlobalVariableGuid, &Data, &Size))) {
      Entries.Reset(static_cast<UINT16 *>(Data));
      // An odd trailing byte is dropped by the division: 5 bytes give 2 entries.
      Count = Size / sizeof(UINT16);
    }
  }

  // Number is wider than an entry, so a value above 0xFFFF is not found instead of being cut down
  // to some other option's number.
  BOOLEAN Contains(UINTN Number) const {
    for (UINTN Index = 0; Index < Count; Index++) {
      if (ReadUnaligned16(&Entries[Index]) == Number) {
        return TRUE;
      }
    }
    return FALSE;
  }
};

BOOLEAN OptionVariableExists(EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type, UINTN Number) {
  CHAR16 Name[kBmOptionNameLength];
  BmOptionName(Name, Type, Number);
  UINTN Size = 0;
  // With a size of 0 and no buffer, a variable that exists answers EFI_BUFFER_TOO_SMALL. This
  // tests for existence without allocating or reading the data.
  return gRT->GetVariable(Name, &gEfiGlobalVariableGuid, NULL, &Size, NULL) == EFI_BUFFER_TOO_SMALL;
}

// Removes the first Number from the order variable; FALSE when it was not there.
BOOLEAN RemoveFromOrder(CONST CHAR16 *OrderName, UINTN Number) {
  OptionOrder Order;
  Order.Read(OrderName);
  for (UINTN Index = 0; Index < Order.Count; Index++) {
    if (ReadUnaligned16(&Order.Entries[Index]) == Number) {
      // CopyMem allows overlap, so the tail can close the gap in place. Removing 1 from {3, 1, 4}
      // moves one entry and writes {3, 4}, 4 bytes. Removing the sole entry writes 0 bytes, which
      // deletes the order variable.
      CopyMem(&Order.Entries[Index], &Order.Entries[Index + 1], (Order.Count - Index - 1) * sizeof(UINT16));
      gRT->SetVariable(const_cast<CHAR16 *>(OrderName), &gEfiGlobalVariableGuid, kOptionAttributes,
                       (Order.Count - 1) * sizeof(UINT16), Order.Entries.Get());
      return TRUE;
    }
  }
  return FALSE;
}

// Size of the NUL-terminated string at String including its terminator when
// the terminator lies within MaxSize bytes; 0 otherwise. Reads only whole
// characters inside the bound.
UINTN BmStrSizeBounded(CONST UINT8 *String, UINTN MaxSize) {
  // The bound is tested for the whole character. With MaxSize 5, offsets 0 and 2 are read and
  // offset 4 is not; a one-letter string gives 4.
  for (UINTN Offset = 0; Offset + sizeof(CHAR16) <= MaxSize; Offset += sizeof(CHAR16)) {
    if (ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(String + Offset)) == 0) {
      return Offset + sizeof(CHAR16);
    }
  }
  return 0;
}

// The path list holds whole nodes only, each at least a header long, and its
// last node is an End-Entire node; the first path is a device path the
// device-path library accepts (its End-Entire node four bytes long) that
// ends inside the list.
BOOLEAN BmValidateDevicePathList(CONST UINT8 *List, UINTN Length) {
  UINTN Offset = 0;
  BOOLEAN EndLast = FALSE;
  while (Offset < Length) {
    // Offset is below Length here, so the subtraction cannot wrap. The header must fit before the
    // length field in it is read.
    if (Length - Offset < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return FALSE;
    }
    CONST UINT8 *Node = List + Offset;
    UINTN NodeLength = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Node + 2));
    // The lower limit also guarantees progress, as a node length of 0 would loop forever. The
    // upper limit keeps Offset from passing Length.
    if (NodeLength < sizeof(EFI_DEVICE_PATH_PROTOCOL) || NodeLength > Length - Offset) {
      return FALSE;
    }
    // Overwritten for each node, so after the loop it tells about the last one. An empty list
    // leaves it FALSE and is refused.
    EndLast = Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    Offset += NodeLength;
  }
  return EndLast && IsDevicePathValid(reinterpret_cast<CONST EFI_DEVICE_PATH_PROTOCOL *>(List), Length);
}

// Bytes of the first device path of a validated path list, its End-Entire
// node included.
UINTN FirstPathSize(CONST UINT8 *List) {
  UINTN Offset = 0;
  for (;;) {
    CONST UINT8 *Node = List + Offset;
    Offset += ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Node + 2));
    if (Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Offset;
    }
  }
}

// The array grows by one record per option kept; whoever started the enumeration takes it over and
// has to free it.
struct CollectContext {
  EFI_BOOT_MANAGER_LOAD_OPTION *Options = NULL;
  UINTN Count = 0;
};

// Keeps the valid PlatformRecovery#### variables, sorted by number.
VOID BmCollectLoadOptions(CHAR16 *Name, EFI_GUID *Guid, VOID *Context) {
  CollectContext *Collected = static_cast<CollectContext *>(Context);
  EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type;
  UINT16 Number;
  if (!CompareGuid(Guid, &gEfiGlobalVariableGuid) || !BmIsValidLoadOptionVariableName(Name, &Type, &Number) ||
      Type != LoadOptionTypePlatformRecovery) {
    return;
  }
  EFI_BOOT_MANAGER_LOAD_OPTION Option;
  if (EFI_ERROR(EfiBootManagerLoadOptionFromVariableEx(Name, Guid, &Option))) {
    return;
  }
  // ReallocatePool leaves the old array alone when it fails, so the options collected so far
  // survive and just the new one is released.
  EFI_BOOT_MANAGER_LOAD_OPTION *Grown = static_cast<EFI_BOOT_MANAGER_LOAD_OPTION *>(
      ReallocatePool(Collected->Count * sizeof(Option), (Collected->Count + 1) * sizeof(Option), Collected->Options));
  if (Grown == NULL) {
    EfiBootManagerFreeLoadOption(&Option);
    return;
  }
  Collected->Options = Grown;
  UINTN At = 0;
  while (At < Collected->Count && Grown[At].OptionNumber < Option.OptionNumber) {
    At++;
  }
  // Opens a gap at the insertion point: with options 1 and 4 present, option 2 gets At = 1 and one
  // record moves up. The assignment copies the record's pointers, so the array now owns its
  // buffers and Option must not be freed.
  CopyMem(&Grown[At + 1], &Grown[At], (Collected->Count - At) * sizeof(Option));
  Grown[At] = Option;
  Collected->Count++;
}

}  // namespace

// PrintLib prints %x with uppercase digits, so option 26 becomes "Boot001A", which
// BmIsValidLoadOptionVariableName can read back. The array reference fixes the buffer size at
// compile time. Type indexes kOptionPrefix unchecked, so callers must check it first.
VOID BmOptionName(CHAR16 (&Name)[kBmOptionNameLength], EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type, UINTN Number) {
  UnicodeSPrint(Name, sizeof(Name), u"%s%04x", kOptionPrefix[Type], static_cast<UINT32>(Number));
}

// Takes uppercase digits only, as load option variable names are written in uppercase. MAX_UINTN
// marks any other character, since 0 is a digit value.
UINTN BmCharToUint(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') {
    return Char - u'0';
  }
  if (Char >= u'A' && Char <= u'F') {
    return Char - u'A' + 10;
  }
  return MAX_UINTN;
}

// Compares the paths as bytes, end nodes included. The sizes are compared first, so CompareMem
// does not read past the shorter path.
BOOLEAN BmDevicePathEqual(CONST EFI_DEVICE_PATH_PROTOCOL *First, CONST EFI_DEVICE_PATH_PROTOCOL *Second) {
  UINTN Size = GetDevicePathSize(First);
  return Size == GetDevicePathSize(Second) && CompareMem(First, Second, Size) == 0;
}

// Makes deep copies of description, path and optional data, so the caller keeps its own buffers
// and releases the record's with EfiBootManagerFreeLoadOption.
EFI_STATUS EFIAPI EfiBootManagerInitializeLoadOption(IN OUT EFI_BOOT_MANAGER_LOAD_OPTION *Option, IN UINTN OptionNumber,
                                                     IN EFI_BOOT_MANAGER_LOAD_OPTION_TYPE OptionType,
                                                     IN UINT32 Attributes, IN CONST CHAR16 *Description,
                                                     IN CONST EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                                     IN CONST UINT8 *OptionalData OPTIONAL,
                                                     IN UINT32 OptionalDataSize) {
  if (Option == NULL || Description == NULL || FilePath == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Optional data and its size must be given together or not at all.
  if ((OptionalData != NULL && OptionalDataSize == 0) || (OptionalData == NULL && OptionalDataSize != 0) ||
      static_cast<UINT32>(OptionType) >= LoadOptionTypeMax) {
    return EFI_INVALID_PARAMETER;
  }
  // From here on a failure leaves an all-zero record, which EfiBootManagerFreeLoadOption accepts
  // because it skips NULL pointers.
  ZeroMem(Option, sizeof(*Option));
  // A record is whole or empty: callers free what they get, and a partly
  // filled one would boot without its description or data.
  PoolPtr<CHAR16> Copy(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Description), Description)));
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(DuplicateDevicePath(FilePath));
  PoolPtr<UINT8> Data;
  if (OptionalData != NULL) {
    Data.Reset(static_cast<UINT8 *>(AllocateCopyPool(OptionalDataSize, OptionalData)));
  }
  if (!Copy || !Path || (OptionalData != NULL && !Data)) {
    return EFI_OUT_OF_RESOURCES;
  }
  Option->OptionNumber = OptionNumber;
  Option->OptionType = OptionType;
  Option->Attributes = Attributes;
  // Take hands each buffer to the record. Until this point the PoolPtr objects own them, so a
  // partial allocation failure releases the others.
  Option->Description = Copy.Take();
  Option->FilePath = Path.Take();
  Option->OptionalData = Data.Take();
  Option->OptionalDataSize = OptionalDataSize;
  return EFI_SUCCESS;
}

// Writes the packed variable: attributes, 16-bit path length, description with terminator, path,
// optional data. The order variable is not touched; EfiBootManagerAddLoadOptionVariable does that.
EFI_STATUS EFIAPI EfiBootManagerLoadOptionToVariable(IN CONST EFI_BOOT_MANAGER_LOAD_OPTION *Option) {
  if (Option == NULL || Option->OptionNumber == LoadOptionNumberUnassigned || Option->FilePath == NULL ||
      static_cast<UINT32>(Option->OptionType) >= LoadOptionTypeMax) {
    return EFI_INVALID_PARAMETER;
  }
  // A missing description is stored as an empty string, because the format needs the terminator to
  // find where the path starts.
  CONST CHAR16 *Description = Option->Description != NULL ? Option->Description : u"";
  UINTN DescriptionSize = StrSize(Description);
  UINTN PathSize = GetDevicePathSize(Option->FilePath);
  // FilePathListLength is 16 bits wide.
  if (PathSize == 0 || PathSize > MAX_UINT16) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = kBmLoadOptionHeaderSize + DescriptionSize + PathSize + Option->OptionalDataSize;
  PoolPtr<UINT8> Data(static_cast<UINT8 *>(AllocatePool(Size)));
  ASSERT_NOT_NULL(Data.Get());
  if (!Data) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Cursor = Data.Get();
  // The fields are packed without padding, and the path starts wherever the description ends,
  // hence the unaligned writes and byte copies.
  WriteUnaligned32(reinterpret_cast<UINT32 *>(Cursor), Option->Attributes);
  WriteUnaligned16(reinterpret_cast<UINT16 *>(Cursor + sizeof(UINT32)), static_cast<UINT16>(PathSize));
  Cursor += kBmLoadOptionHeaderSize;
  CopyMem(Cursor, Description, DescriptionSize);
  Cursor += DescriptionSize;
  CopyMem(Cursor, Option->FilePath, PathSize);
  Cursor += PathSize;
  if (Option->OptionalDataSize != 0) {
    CopyMem(Cursor, Option->OptionalData, Option->OptionalDataSize);
  }

  CHAR16 Name[kBmOptionNameLength];
  BmOptionName(Name, Option->OptionType, Option->OptionNumber);
  UINT32 Attributes = kOptionAttributes;
  if (Option->OptionType == LoadOptionTypePlatformRecovery) {
    VARIABLE_LOCK_PROTOCOL *Lock = NULL;
    // The lock request names the variable and does not need it to exist yet, so it can precede the
    // write. A platform without the protocol writes the option unlocked.
    if (!EFI_ERROR(gBS->LocateProtocol(&gVariableLockProtocolGuid, NULL, reinterpret_cast<VOID **>(&Lock)))) {
      EFI_STATUS Status = Lock->RequestToLock(Lock, Name, &gEfiGlobalVariableGuid);
      ASSERT_EFI_ERROR(Status);
    }
    Attributes = kRecoveryAttributes;
  }
  return gRT->SetVariable(Name, &gEfiGlobalVariableGuid, Attributes, Size, Data.Get());
}

EFI_STATUS BmGetFreeOptionNumber(EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type, UINT16 *FreeOptionNumber) {
  // Types from PlatformRecovery upward are refused, since there is no order variable to search for
  // them.
  if (static_cast<UINT32>(Type) >= LoadOptionTypePlatformRecovery || FreeOptionNumber == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  OptionOrder Order;
  Order.Read(kOrderName[Type]);
  // BootNext may name an option that no order lists. Its number is kept out of use, so that a new
  // option is not booted in its place.
  UINTN BootNext = LoadOptionNumberUnassigned;
  if (Type == LoadOptionTypeBoot) {
    UINT16 Next = 0;
    UINTN Size = sizeof(Next);
    if (!EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootNext"), &gEfiGlobalVariableGuid, NULL, &Size, &Next)) &&
        Size == sizeof(Next)) {
      BootNext = Next;
    }
  }
  // A number whose variable exists is taken even when no order lists it:
  // writing over it would destroy an option another program made.
  for (UINTN Number = 0; Number <= LoadOptionNumberMax; Number++) {
    // The tests in memory come first and spare a variable lookup for listed numbers. With order
    // {0, 1}, BootNext 2 and an unlisted Boot0003, the result is 4.
    if (!Order.Contains(Number) && Number != BootNext && !OptionVariableExists(Type, Number)) {
      *FreeOptionNumber = static_cast<UINT16>(Number);
      return EFI_SUCCESS;
    }
  }
  return EFI_OUT_OF_RESOURCES;
}

// Puts OptionNumber in front of the entry now at Position. A number already listed is refused, not
// moved, so it cannot appear twice.
EFI_STATUS BmInsertOptionNumberIntoOrder(CONST CHAR16 *OrderVariableName, UINT16 OptionNumber, UINTN Position) {
  OptionOrder Order;
  Order.Read(OrderVariableName);
  if (Order.Contains(OptionNumber)) {
    return EFI_ALREADY_STARTED;
  }
  // Any position past the end means append, so callers can pass a large value to add an option
  // last.
  if (Position > Order.Count) {
    Position = Order.Count;
  }
  PoolPtr<UINT16> NewOrder(static_cast<UINT16 *>(AllocatePool((Order.Count + 1) * sizeof(UINT16))));
  ASSERT_NOT_NULL(NewOrder.Get());
  if (!NewOrder) {
    return EFI_OUT_OF_RESOURCES;
  }
  // An absent order has no entries buffer to copy from. Otherwise the entries before and after
  // Position are copied around the gap: 7 at position 1 of {2, 5} gives {2, 7, 5}.
  if (Order.Count != 0) {
    CopyMem(NewOrder.Get(), Order.Entries.Get(), Position * sizeof(UINT16));
    CopyMem(&NewOrder[Position + 1], &Order.Entries[Position], (Order.Count - Position) * sizeof(UINT16));
  }
  WriteUnaligned16(&NewOrder[Position], OptionNumber);
  return gRT->SetVariable(const_cast<CHAR16 *>(OrderVariableName), &gEfiGlobalVariableGuid, kOptionAttributes,
                          (Order.Count + 1) * sizeof(UINT16), NewOrder.Get());
}

// Picks a free number if the option has none, lists it in the order variable, then writes the
// option. A picked number is stored in Option and stays there even when a later step fails.
EFI_STATUS EFIAPI EfiBootManagerAddLoadOptionVariable(IN OUT EFI_BOOT_MANAGER_LOAD_OPTION *Option, IN UINTN Position) {
  if (Option == NULL || static_cast<UINT32>(Option->OptionType) >= LoadOptionTypePlatformRecovery) {
    return EFI_INVALID_PARAMETER;
  }
  if (Option->OptionNumber == LoadOptionNumberUnassigned) {
    UINT16 Number;
    EFI_STATUS Status = BmGetFreeOptionNumber(Option->OptionType, &Number);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Option->OptionNumber = Number;
  }
  // Checked before the cast to 16 bits below, which would otherwise turn a larger number into that
  // of another option.
  if (Option->OptionNumber > LoadOptionNumberMax) {
    return EFI_INVALID_PARAMETER;
  }
  CONST CHAR16 *OrderName = kOrderName[Option->OptionType];
  // The order comes first because it refuses a number that is already listed; the option variable
  // of that number is then not overwritten.
  EFI_STATUS Status = BmInsertOptionNumberIntoOrder(OrderName, static_cast<UINT16>(Option->OptionNumber), Position);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = EfiBootManagerLoadOptionToVariable(Option);
  if (EFI_ERROR(Status)) {
    // Only the order entry is ours: a variable of that number that was
    // there before stays as it was.
    RemoveFromOrder(OrderName, Option->OptionNumber);
  }
  return Status;
}

EFI_STATUS EFIAPI EfiBootManagerDeleteLoadOptionVariable(IN UINTN OptionNumber,
                                                         IN EFI_BOOT_MANAGER_LOAD_OPTION_TYPE OptionType) {
  if (static_cast<UINT32>(OptionType) >= LoadOptionTypeMax || OptionNumber > LoadOptionNumberMax) {
    return EFI_INVALID_PARAMETER;
  }
  // The reference goes before the variable does, so the order does not list a deleted option.
  // Recovery options have no order to clean up.
  if (kOrderName[OptionType] != NULL) {
    RemoveFromOrder(kOrderName[OptionType], OptionNumber);
  }
  CHAR16 Name[kBmOptionNameLength];
  BmOptionName(Name, OptionType, OptionNumber);
  // A size of 0 deletes the variable. The status is that of this deletion, whether or not the
  // order held the number.
  return gRT->SetVariable(Name, &gEfiGlobalVariableGuid, 0, 0, NULL);
}

// Splits a name into prefix and four uppercase hex digits: "Boot001A" gives the Boot type and 26.
// Both outputs may be NULL, and they are written only after the whole name has passed.
BOOLEAN BmIsValidLoadOptionVariableName(CONST CHAR16 *VariableName, EFI_BOOT_MANAGER_LOAD_OPTION_TYPE *OptionType,
                                        UINT16 *OptionNumber) {
  if (VariableName == NULL) {
    return FALSE;
  }
  // No name of ours is longer than the buffer that builds one.
  UINTN Length = StrnLenS(VariableName, kBmOptionNameLength);
  // StrnLenS stops at its bound, so a length equal to it means that the name is too long. More
  // than 4 characters are needed for a prefix to remain before the digits.
  if (Length <= 4 || Length >= kBmOptionNameLength) {
    return FALSE;
  }
  UINTN Type = 0;
  for (; Type < LoadOptionTypeMax; Type++) {
    UINTN PrefixLength = StrLen(kOptionPrefix[Type]);
    // Comparing lengths first keeps CompareMem inside the name and refuses extra characters:
    // "BootOrder" has 9 characters where Boot needs 8.
    if (PrefixLength + 4 == Length &&
        CompareMem(VariableName, kOptionPrefix[Type], PrefixLength * sizeof(CHAR16)) == 0) {
      break;
    }
  }
  if (Type == LoadOptionTypeMax) {
    return FALSE;
  }
  UINTN Number = 0;
  for (UINTN Index = Length - 4; Index < Length; Index++) {
    UINTN Digit = BmCharToUint(VariableName[Index]);
    if (Digit == MAX_UINTN) {
      return FALSE;
    }
    Number = Number * 16 + Digit;
  }
  if (OptionType != NULL) {
    *OptionType = static_cast<EFI_BOOT_MANAGER_LOAD_OPTION_TYPE>(Type);
  }
  if (OptionNumber != NULL) {
    *OptionNumber = static_cast<UINT16>(Number);
  }
  return TRUE;
}

// Checks everything that EfiBootManagerLoadOptionFromVariableEx later reads without bounds of its
// own. Bytes behind the path list are optional data with no format to check.
BOOLEAN BmIsValidLoadOptionData(CONST UINT8 *Data, UINTN Size) {
  if (Data == NULL || Size <= kBmLoadOptionHeaderSize) {
    return FALSE;
  }
  UINTN PathListLength = ReadUnaligned16(reinterpret_cast<CONST UINT16 *>(Data + sizeof(UINT32)));
  UINTN DescriptionSize = BmStrSizeBounded(Data + kBmLoadOptionHeaderSize, Size - kBmLoadOptionHeaderSize);
  if (PathListLength == 0 || DescriptionSize == 0 ||
      PathListLength > Size - kBmLoadOptionHeaderSize - DescriptionSize) {
    return FALSE;
  }
  return BmValidateDevicePathList(Data + kBmLoadOptionHeaderSize + DescriptionSize, PathListLength);
}

// Unpacks a variable into a record that owns its buffers. Option is left unwritten when the name
// or the data is refused, and is all zero when EfiBootManagerInitializeLoadOption runs out of
// memory.
EFI_STATUS EFIAPI EfiBootManagerLoadOptionFromVariableEx(IN CONST CHAR16 *VariableName, IN CONST EFI_GUID *VendorGuid,
                                                         IN OUT EFI_BOOT_MANAGER_LOAD_OPTION *Option) {
  EFI_BOOT_MANAGER_LOAD_OPTION_TYPE Type;
  UINT16 Number;
  if (VendorGuid == NULL || Option == NULL || !BmIsValidLoadOptionVariableName(VariableName, &Type, &Number)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = 0;
  PoolPtr<UINT8> Data;
  if (EFI_ERROR(GetVariableAllocated(VariableName, VendorGuid, reinterpret_cast<VOID **>(Data.Out()), &Size))) {
    return EFI_NOT_FOUND;
  }
  // Must come before any parsing: the description size and FirstPathSize below rely on a
  // terminator and an end node being there.
  if (!BmIsValidLoadOptionData(Data.Get(), Size)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Cursor = Data.Get();
  UINT32 Attributes = ReadUnaligned32(reinterpret_cast<UINT32 *>(Cursor));
  UINTN PathListLength = ReadUnaligned16(reinterpret_cast<UINT16 *>(Cursor + sizeof(UINT32)));
  Cursor += kBmLoadOptionHeaderSize;
  // The description may sit at an odd offset: copy it to an aligned buffer.
  UINTN DescriptionSize = BmStrSizeBounded(Cursor, Size - kBmLoadOptionHeaderSize);
  PoolPtr<CHAR16> Description(static_cast<CHAR16 *>(AllocateCopyPool(DescriptionSize, Cursor)));
  Cursor += DescriptionSize;
  // Only the first path of the list is kept, in an aligned copy. Cursor then skips the whole list
  // by PathListLength, so that further paths are not taken for optional data.
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(FirstPathSize(Cursor), Cursor)));
  Cursor += PathListLength;
  UINTN OptionalSize = Size - (Cursor - Data.Get());
  if (!Description || !Path) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status =
      EfiBootManagerInitializeLoadOption(Option, Number, Type, Attributes, Description.Get(), Path.Get(),
                                         OptionalSize != 0 ? Cursor : NULL, static_cast<UINT32>(OptionalSize));
  if (!EFI_ERROR(Status)) {
    // Set last, because the initialisation clears the whole record, vendor GUID included.
    CopyGuid(&Option->VendorGuid, VendorGuid);
  }
  return Status;
}

EFI_STATUS EFIAPI EfiBootManagerLoadOptionFromVariable(IN CONST CHAR16 *VariableName,
                                                       IN OUT EFI_BOOT_MANAGER_LOAD_OPTION *Option) {
  return EfiBootManagerLoadOptionFromVariableEx(VariableName, &gEfiGlobalVariableGuid, Option);
}

VOID BmForEachVariable(BM_VARIABLE_VISITOR Visitor, VOID *Context) {
  // The enumeration starts from an empty name, which is a single zero character; the buffer grows
  // when a longer name turns up.
  UINTN BufferSize = sizeof(CHAR16);
  PoolPtr<CHAR16> Name(static_cast<CHAR16 *>(AllocateZeroPool(BufferSize)));
  if (!Name) {
    return;
  }
  EFI_GUID Guid;
  ZeroMem(&Guid, sizeof(Guid));
  for (;;) {
    // The call overwrites Size with the length of the name it found, so the buffer's real size is
    // kept apart in BufferSize.
    UINTN Size = BufferSize;
    EFI_STATUS Status = gRT->GetNextVariableName(&Size, Name.Get(), &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      // The previous name must survive the growth, since GetNextVariableName continues from it;
      // ReallocatePool copies it over.
      CHAR16 *Grown = static_cast<CHAR16 *>(ReallocatePool(BufferSize, Size, Name.Get()));
      if (Grown == NULL) {
        return;
      }
      // ReallocatePool has already freed the old buffer, so Name has to let go of it before taking
      // the new one. Reset alone would free it a second time.
      Name.Take();
      Name.Reset(Grown);
      BufferSize = Size;
      Status = gRT->GetNextVariableName(&Size, Name.Get(), &Guid);
    }
    // The normal end of the list arrives as an error status too, so any error ends the walk
    // quietly.
    if (EFI_ERROR(Status)) {
      return;
    }
    // The visitor gets the working name and GUID themselves. It must not change them, because the
    // next step starts from both.
    Visitor(Name.Get(), &Guid, Context);
  }
}

// Returns an array for EfiBootManagerFreeLoadOptions, or NULL with a count of 0 when there is
// nothing to return. Recovery options come sorted by number, the other types in the sequence of
// their order variable.
EFI_BOOT_MANAGER_LOAD_OPTION *EFIAPI EfiBootManagerGetLoadOptions(OUT UINTN *OptionCount,
                                                                  IN EFI_BOOT_MANAGER_LOAD_OPTION_TYPE OptionType) {
  ASSERT_NOT_NULL(OptionCount);
  *OptionCount = 0;
  if (OptionType == LoadOptionTypePlatformRecovery) {
    CollectContext Collected;
    BmForEachVariable(BmCollectLoadOptions, &Collected);
    *OptionCount = Collected.Count;
    return Collected.Options;
  }
  if (static_cast<UINT32>(OptionType) >= LoadOptionTypeMax) {
    return NULL;
  }
  OptionOrder Order;
  Order.Read(kOrderName[OptionType]);
  if (Order.Count == 0) {
    return NULL;
  }
  EFI_BOOT_MANAGER_LOAD_OPTION *Options =
      static_cast<EFI_BOOT_MANAGER_LOAD_OPTION *>(AllocatePool(Order.Count * sizeof(EFI_BOOT_MANAGER_LOAD_OPTION)));
  ASSERT_NOT_NULL(Options);
  if (Options == NULL) {
    return NULL;
  }
  UINTN Read = 0;
  for (UINTN Index = 0; Index < Order.Count; Index++) {
    UINTN Number = ReadUnaligned16(&Order.Entries[Index]);
    CHAR16 Name[kBmOptionNameLength];
    BmOptionName(Name, OptionType, Number);
    // Writes to the next free slot, and Read advances on success alone, so the result has no gaps.
    // If the order is {3, 9, 1} and option 9 is invalid, the array holds 3 and 1 and the count is
    // 2.
    EFI_STATUS Status = EfiBootManagerLoadOptionFromVariable(Name, &Options[Read]);
    if (Status == EFI_NOT_FOUND) {
      DEBUG((DEBUG_INFO, "[Bds] %s doesn't exist - Update ****Order variable to remove the reference!!", Name));
      EfiBootManagerDeleteLoadOptionVariable(Number, OptionType);
    } else if (EFI_ERROR(Status)) {
      // An option we cannot read may be another program's: it is left alone.
      DEBUG((DEBUG_INFO, "[Bds] %s is not a valid load option - skipped\n", Name));
    } else {
      Read++;
    }
  }
  // An empty array is released here, because a caller that gets NULL has nothing to free.
  if (Read == 0) {
    FreePool(Options);
    return NULL;
  }
  *OptionCount = Read;
  return Options;
}

// Frees the buffers the record owns, not the record itself, which may be an array element or a
// global. ExitData is left to the caller.
EFI_STATUS EFIAPI EfiBootManagerFreeLoadOption(IN EFI_BOOT_MANAGER_LOAD_OPTION *Option) {
  if (Option == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Option->Description != NULL) {
    FreePool(Option->Description);
  }
  if (Option->FilePath != NULL) {
    FreePool(Option->FilePath);
  }
  if (Option->OptionalData != NULL) {
    FreePool(Option->OptionalData);
  }
  // Clearing the pointers makes a second call on the same record harmless.
  Option->Description = NULL;
  Option->FilePath = NULL;
  Option->OptionalData = NULL;
  return EFI_SUCCESS;
}

// Count must be the one returned with the array. A count of 0 still frees the array itself.
EFI_STATUS EFIAPI EfiBootManagerFreeLoadOptions(IN EFI_BOOT_MANAGER_LOAD_OPTION *Options, IN UINTN Count) {
  if (Options == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EfiBootManagerFreeLoadOption(&Options[Index]);
  }
  FreePool(Options);
  return EFI_SUCCESS;
}

// Looks for an option with the same content; the option number is not compared, so the same option
// stored under another number is found. Returns the first index, or -1. Key and the entries
// compared with it need a description.
INTN EFIAPI EfiBootManagerFindLoadOption(IN CONST EFI_BOOT_MANAGER_LOAD_OPTION *Key,
                                         IN CONST EFI_BOOT_MANAGER_LOAD_OPTION *Array, IN UINTN Count) {
  if (Key == NULL || Array == NULL) {
    return -1;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    CONST EFI_BOOT_MANAGER_LOAD_OPTION &Option = Array[Index];
    if (Key->OptionType == Option.OptionType && Key->Attributes == Option.Attributes &&
        StrCmp(Key->Description, Option.Description) == 0 && BmDevicePathEqual(Key->FilePath, Option.FilePath) &&
        Key->OptionalDataSize == Option.OptionalDataSize &&
        CompareMem(Key->OptionalData, Option.OptionalData, Key->OptionalDataSize) == 0) {
      return static_cast<INTN>(Index);
    }
  }
  return -1;
}

// bcfg add, addp and addh: a new option variable and its place in the order.
#include <Guid/GlobalVariable.h>
#include <Library/DevicePathLib.h>
#include <Library/HandleParsingLib.h>
#include <Library/ShellResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/LoadedImage.h>

#include "Bcfg.h"

namespace {

// Creates a new load option and enters its number in the boot or driver order. BcfgAdd gets a
// device path from HandlePath or FilePath, takes the lowest number that NumberIsFree accepts,
// writes the option variable and then writes the order with one more entry. The option goes first,
// so the order does not come to name an option that was not stored. Buffers allocated on the way
// belong to PoolPtr owners, which lets the functions return early on an error.
constexpr UINT32 kLoadOptionActive = 0x00000001;
// The search stops here, so 0xFFFF is not given to a new option.
constexpr UINTN kLastOptionNumber = 0xFFFE;
// The path length is stored in a 16-bit field, so a longer path could not be described.
constexpr UINTN kLargestPathSize = 0xFFFF;
constexpr UINT8 kMediaType = 0x04;
constexpr UINT8 kHardDriveSubType = 0x01;

VOID Report(EFI_STRING_ID Message, CONST CHAR16 *Argument = NULL) {
  ShellPrintHiiString(-1, -1, NULL, Message, gShellBcfgHiiHandle, u"bcfg", Argument);
}

// Asks with size 0 and no buffer, so an existing variable answers that the buffer is too small and
// its data is not read. Any answer but EFI_NOT_FOUND counts as existing, so an unexpected error
// makes the caller pass over the number instead of overwriting something.
BOOLEAN VariableExists(CONST CHAR16 *Name) {
  UINTN Size = 0;
  return gRT->GetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, NULL, &Size, NULL) != EFI_NOT_FOUND;
}

// A number is free when the order does not hold it, no option variable of
// that number exists (one left outside the order would be overwritten) and,
// for boot options, BootNext does not name it.
BOOLEAN NumberIsFree(UINT16 Number, CONST CHAR16 *Prefix, CONST UINT16 *OrderArray, UINTN OrderCount, INT32 BootNext) {
  for (UINTN Index = 0; Index < OrderCount; Index++) {
    if (OrderArray[Index] == Number) {
      return FALSE;
    }
  }
  // BootNext is compared as INT32 because -1 stands for "none" and no 16-bit number can equal it.
  if (static_cast<INT32>(Number) == BootNext) {
    return FALSE;
  }
  CHAR16 Name[kBcfgNameLength];
  BcfgOptionName(Name, Prefix, Number);
  return !VariableExists(Name);
}

// BootNext's number, or -1 when there is none of the right size.
INT32 ReadBootNext(UINT32 ListKind) {
  UINT16 Value = 0;
  UINTN Size = sizeof(Value);
  // A variable larger than two bytes makes GetVariable fail, and a smaller one is caught by
  // comparing the returned size. The driver list skips the read, since BootNext names boot options
  // only.
  if (ListKind != BcfgListBoot ||
      EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootNext"), &gEfiGlobalVariableGuid, NULL, &Size, &Value)) ||
      Size != sizeof(Value)) {
    return -1;
  }
  return Value;
}

// The device path of a handle; for the driver list a new path, owned by
// Owned.
SHELL_STATUS HandlePath(UINTN HandleNumber, UINT32 ListKind, CONST EFI_DEVICE_PATH_PROTOCOL **Path,
                        Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> &Owned) {
  EFI_HANDLE Handle = HandleParsingIndexToHandle(HandleNumber);
  if (Handle == NULL) {
    Report(STR_GEN_PARAM_INV, u"Handle Number");
    return SHELL_INVALID_PARAMETER;
  }
  UINTN Drivers = 0;
  UINTN Parents = 0;
  UINTN Children = 0;
  // With NULL for the result buffers only the counts are asked for. One driver, parent or child is
  // enough to treat the handle as a controller.
  HandleParsingGetManagedHandles(NULL, Handle, HANDLE_REL_DRIVER_BINDING | HANDLE_REL_DEVICE_DRIVER, &Drivers, NULL);
  HandleParsingGetManagedHandles(NULL, Handle, HANDLE_REL_PARENT, &Parents, NULL);
  HandleParsingGetChildControllers(Handle, &Children, NULL);
  VOID *Interface = NULL;
  BOOLEAN HasPath = !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Interface));
  BOOLEAN Controller = Drivers != 0 || Parents != 0 || Children != 0;
  // A boot option needs a controller that carries a device path. The result then points at the
  // interface installed on the handle, so Owned stays empty and nothing may free the path.
  if (ListKind == BcfgListBoot) {
    if (!Controller || !HasPath) {
      ShellPrintHiiString(-1, -1, NULL, STR_BCFG_HANDLE_NO_PATH, gShellBcfgHiiHandle, u"bcfg",
                          static_cast<UINT32>(HandleNumber));
      return SHELL_INVALID_PARAMETER;
    }
    *Path = static_cast<CONST EFI_DEVICE_PATH_PROTOCOL *>(Interface);
    return SHELL_SUCCESS;
  }
  // A driver option needs the image's full path; without one nothing is
  // written rather than an option with an empty path.
  if (Controller || HasPath || EFI_ERROR(BcfgGetDriverImagePath(Handle, Owned.Out()))) {
    Report(STR_GEN_PARAM_INV, u"Handle Number");
    return SHELL_INVALID_PARAMETER;
  }
  *Path = Owned.Get();
  return SHELL_SUCCESS;
}

// The path of the one file FileName names; for addp from its hard-drive
// node on.
SHELL_STATUS FilePath(CONST CHAR16 *FileName, BOOLEAN FromPartition, Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> &Owned) {
  Zel::ShellFileList List;
  if (EFI_ERROR(ShellOpenFileList(const_cast<CHAR16 *>(FileName), EFI_FILE_MODE_READ, List.Out())) || !List) {
    Report(STR_GEN_FILE_OPEN_FAIL, FileName);
    return SHELL_INVALID_PARAMETER;
  }
  LIST_ENTRY *Head = &List->Link;
  LIST_ENTRY *First = GetFirstNode(Head);
  // For an empty list GetFirstNode returns the head itself, so this test must come before First is
  // read as a file entry.
  if (IsListEmpty(Head)) {
    Report(STR_GEN_FILE_OPEN_FAIL, FileName);
    return SHELL_INVALID_PARAMETER;
  }
  if (!IsNodeAtEnd(Head, First)) {
    Report(STR_BCFG_FILE_MULTI, FileName);
    return SHELL_INVALID_PARAMETER;
  }
  CONST EFI_SHELL_FILE_INFO *Entry = BASE_CR(First, EFI_SHELL_FILE_INFO, Link);
  if (EFI_ERROR(Entry->Status)) {
    Report(STR_BCFG_FILE_NOT_OPEN, FileName);
    return SHELL_INVALID_PARAMETER;
  }
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Whole(gShellProtocol->GetDevicePathFromFilePath(Entry->FullName));
  if (!Whole) {
    Report(STR_BCFG_FILE_NO_PATH, Entry->FullName);
    return SHELL_UNSUPPORTED;
  }
  CONST EFI_DEVICE_PATH_PROTOCOL *Start = Whole.Get();
  // For addp the nodes before the first hard-drive node are dropped: a path of controller, disk,
  // partition and file becomes partition and file. A path without such a node is refused.
  if (FromPartition) {
    while (!IsDevicePathEnd(Start) &&
           !(DevicePathType(Start) == kMediaType && DevicePathSubType(Start) == kHardDriveSubType)) {
      Start = NextDevicePathNode(Start);
    }
    if (IsDevicePathEnd(Start)) {
      return SHELL_INVALID_PARAMETER;
    }
  }
  // Start may point into the middle of Whole, which is freed on return, so the caller gets a copy
  // of its own.
  Owned.Reset(DuplicateDevicePath(Start));
  return Owned ? SHELL_SUCCESS : SHELL_OUT_OF_RESOURCES;
}

}  // namespace

// Joins the device path of the device the image was loaded from with the image's own file path. On
// success the result is a new path that the caller must free; HandlePath does so through its
// owner. If either protocol cannot be opened, *FilePath is not written.
EFI_STATUS BcfgGetDriverImagePath(IN EFI_HANDLE Handle, OUT EFI_DEVICE_PATH_PROTOCOL **FilePath) {
  Zel::OpenedProtocol<EFI_LOADED_IMAGE_PROTOCOL> Image;
  EFI_STATUS Status =
      Image.Open(Handle, &gEfiLoadedImageProtocolGuid, gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Zel::OpenedProtocol<EFI_DEVICE_PATH_PROTOCOL> Device;
  Status =
      Device.Open(Image->DeviceHandle, &gEfiDevicePathProtocolGuid, gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!EFI_ERROR(Status)) {
    *FilePath = AppendDevicePath(Device.Get(), Image->FilePath);
    if (*FilePath == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
    }
  }
  return Status;
}

SHELL_STATUS BcfgAdd(IN UINTN Position, IN CONST CHAR16 *FileName, IN CONST CHAR16 *Description,
                     IN CONST UINT16 *OrderArray, IN UINTN OrderCount, IN UINT32 ListKind, IN BOOLEAN UseHandle,
                     IN BOOLEAN UsePath, IN UINTN HandleNumber) {
  // A handle number of 0 is refused. With UseHandle the description is not checked here although
  // its size is taken below, so the caller has to pass a string; RunOperation passes an empty one
  // if there is none.
  if (UseHandle ? HandleNumber == 0 : (FileName == NULL || Description == NULL)) {
    return SHELL_INVALID_PARAMETER;
  }
  // A position past the end appends: with 3 entries, position 9 becomes 3.
  if (Position > OrderCount) {
    Position = OrderCount;
  }
  CONST EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  Zel::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Owned;
  SHELL_STATUS Status =
      UseHandle ? HandlePath(HandleNumber, ListKind, &Path, Owned) : FilePath(FileName, UsePath, Owned);
  if (Status != SHELL_SUCCESS) {
    return Status;
  }
  if (!UseHandle) {
    Path = Owned.Get();
  }
  UINTN PathSize = GetDevicePathSize(Path);
  if (PathSize > kLargestPathSize) {
    Report(STR_GEN_PARAM_INV, UseHandle ? u"Handle Number" : FileName);
    return SHELL_INVALID_PARAMETER;
  }

  CONST CHAR16 *Prefix = BcfgListPrefix(ListKind);
  INT32 BootNext = ReadBootNext(ListKind);
  UINTN Number = 0;
  // With order {0, 1, 3} and a Boot0002 that exists outside the order, 0 to 3 are all refused and
  // 4 is taken, unless Boot0004 exists or BootNext is 4.
  while (Number <= kLastOptionNumber &&
         !NumberIsFree(static_cast<UINT16>(Number), Prefix, OrderArray, OrderCount, BootNext)) {
    Number++;
  }
  if (Number > kLastOptionNumber) {
    Report(STR_BCFG_NO_TARGET);
    return SHELL_INVALID_PARAMETER;
  }
  ShellPrintHiiString(-1, -1, NULL, STR_BCFG_TARGET, gShellBcfgHiiHandle, static_cast<UINT32>(Number));

  CHAR16 Name[kBcfgNameLength];
  BcfgOptionName(Name, Prefix, Number);
  UINTN DescriptionSize = StrSize(Description);
  // A description of 10 characters takes 22 bytes with its NUL, so with a path of 50 bytes the
  // option is 6 + 22 + 50 = 78 bytes long.
  UINTN Size = kBcfgLoadOptionHeaderSize + DescriptionSize + PathSize;
  Zel::PoolPtr<UINT8> Option(static_cast<UINT8 *>(AllocateZeroPool(Size)));
  // Attributes lie at offset 0, the path length at 4, the description at 6 and the path right
  // after the description's NUL. The option ends with the path, so it has no optional data yet.
  if (Option) {
    UINT32 Attributes = kLoadOptionActive;
    UINT16 PathLength = static_cast<UINT16>(PathSize);
    CopyMem(Option.Get(), &Attributes, sizeof(Attributes));
    CopyMem(Option.Get() + 4, &PathLength, sizeof(PathLength));
    CopyMem(Option.Get() + kBcfgLoadOptionHeaderSize, Description, DescriptionSize);
    CopyMem(Option.Get() + kBcfgLoadOptionHeaderSize + DescriptionSize, Path, PathSize);
  }
  if (!Option || EFI_ERROR(BcfgWriteVariable(Name, Size, Option.Get()))) {
    Report(STR_BCFG_SET_FAIL, Name);
    return SHELL_INVALID_PARAMETER;
  }

  Zel::PoolPtr<UINT16> NewOrder(static_cast<UINT16 *>(AllocateZeroPool((OrderCount + 1) * sizeof(UINT16))));
  if (!NewOrder) {
    return SHELL_OUT_OF_RESOURCES;
  }
  // Entries before Position stay, the new number takes its place and the rest moves up by one: {5,
  // 6, 7} with number 2 at position 1 becomes {5, 2, 6, 7}.
  CopyMem(NewOrder.Get(), OrderArray, Position * sizeof(UINT16));
  NewOrder[Position] = static_cast<UINT16>(Number);
  CopyMem(NewOrder.Get() + Position + 1, OrderArray + Position, (OrderCount - Position) * sizeof(UINT16));
  if (EFI_ERROR(BcfgWriteVariable(BcfgOrderName(ListKind), (OrderCount + 1) * sizeof(UINT16), NewOrder.Get()))) {
    Report(STR_BCFG_WRITE_FAIL, BcfgOrderName(ListKind));
    return SHELL_INVALID_PARAMETER;
  }
  Print(u"bcfg: Add %s as %x\n", Name, static_cast<UINT32>(Position));
  return SHELL_SUCCESS;
}

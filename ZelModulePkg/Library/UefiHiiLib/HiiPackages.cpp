// Package lists built from the string arrays modules carry, registered with
// and removed from the HII database.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiHiiServicesLib.h>

namespace {

// Each package array starts with its total length, this field included.
constexpr UINTN kArrayLengthSize = sizeof(UINT32);

}  // namespace

// Makes two passes over the caller's arrays, which end with a NULL argument: the first adds up the
// package bytes, the second copies them behind a list header, and an end package closes the list.
// Two arrays whose length fields read 104 and 54 give 100 + 50 package bytes, so the list takes 20
// + 150 + 4 = 174 bytes.
EFI_HII_HANDLE EFIAPI HiiAddPackages(IN CONST EFI_GUID *PackageListGuid, IN EFI_HANDLE DeviceHandle OPTIONAL, ...) {
  ASSERT(PackageListGuid != NULL);

  VA_LIST Args;
  VA_START(Args, DeviceHandle);
  UINTN PackagesLength = 0;
  for (CONST UINT8 *Array = VA_ARG(Args, CONST UINT8 *); Array != NULL; Array = VA_ARG(Args, CONST UINT8 *)) {
    PackagesLength += ReadUnaligned32((CONST UINT32 *)Array) - kArrayLengthSize;
  }
  VA_END(Args);
  // No arrays, or arrays holding only their length field, register nothing.
  if (PackagesLength == 0) {
    return NULL;
  }

  EFI_HII_PACKAGE_HEADER End = {};
  End.Length = sizeof(EFI_HII_PACKAGE_HEADER);
  End.Type = EFI_HII_PACKAGE_END;
  UINTN ListLength = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + PackagesLength + sizeof(End);
  UINT8 *List = (UINT8 *)AllocateZeroPool(ListLength);
  if (List == NULL) {
    return NULL;
  }
  EFI_HII_PACKAGE_LIST_HEADER Header;
  CopyMem(&Header.PackageListGuid, PackageListGuid, sizeof(EFI_GUID));
  Header.PackageLength = (UINT32)ListLength;
  CopyMem(List, &Header, sizeof(Header));

  UINT8 *Cursor = List + sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  // The first pass used up the argument list, so it has to be started again from DeviceHandle.
  VA_START(Args, DeviceHandle);
  for (CONST UINT8 *Array = VA_ARG(Args, CONST UINT8 *); Array != NULL; Array = VA_ARG(Args, CONST UINT8 *)) {
    UINTN Length = ReadUnaligned32((CONST UINT32 *)Array) - kArrayLengthSize;
    CopyMem(Cursor, Array + kArrayLengthSize, Length);
    Cursor += Length;
  }
  VA_END(Args);
  CopyMem(Cursor, &End, sizeof(End));

  // The database keeps a copy of its own.
  EFI_HII_HANDLE HiiHandle = NULL;
  EFI_STATUS Status =
      gHiiDatabase->NewPackageList(gHiiDatabase, (EFI_HII_PACKAGE_LIST_HEADER *)List, DeviceHandle, &HiiHandle);
  // Freed before the status is looked at, so success and failure both release the list.
  FreePool(List);
  if (EFI_ERROR(Status)) {
    return NULL;
  }
  return HiiHandle;
}

// Has no way to report a failure to the caller: a handle the database rejects shows up only
// through the assertion.
VOID EFIAPI HiiRemovePackages(IN EFI_HII_HANDLE HiiHandle) {
  ASSERT(HiiHandle != NULL);
  EFI_STATUS Status = gHiiDatabase->RemovePackageList(gHiiDatabase, HiiHandle);
  ASSERT_EFI_ERROR(Status);
}

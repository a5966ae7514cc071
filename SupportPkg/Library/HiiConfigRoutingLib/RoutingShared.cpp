// Finding a header's driver and joining configuration strings.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

#include "RoutingInternal.h"

// The lookups below call through this pointer without testing it, so it has to be set before
// either of them runs.
EFI_HII_DATABASE_PROTOCOL *gRoutingHiiDatabase = NULL;

CHAR16 *RoutingCopyText(IN CONST CHAR16 *Start, IN UINTN Length) {
  CHAR16 *Copy = (CHAR16 *)AllocatePool((Length + 1) * sizeof(CHAR16));
  if (Copy != NULL) {
    CopyMem(Copy, Start, Length * sizeof(CHAR16));
    Copy[Length] = 0;
  }
  return Copy;
}

EFI_STATUS RoutingAppend(IN OUT CHAR16 **Results, IN CONST CHAR16 *Part) {
  UINTN OldLength = *Results == NULL ? 0 : StrLen(*Results);
  // The separator is counted only when there is old text, so an empty string that is not NULL
  // gains no leading "&". Joining "A=1" and "B=2" allocates 3 + 1 + 3 + 1 = 8 characters.
  UINTN Joint = OldLength == 0 ? 0 : 1;
  UINTN PartLength = StrLen(Part);
  CHAR16 *Joined = (CHAR16 *)AllocatePool((OldLength + Joint + PartLength + 1) * sizeof(CHAR16));
  if (Joined == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (OldLength != 0) {
    CopyMem(Joined, *Results, OldLength * sizeof(CHAR16));
    Joined[OldLength] = u'&';
  }
  // The extra character copied is Part's own terminator, which ends the joined string.
  CopyMem(Joined + OldLength + Joint, Part, (PartLength + 1) * sizeof(CHAR16));
  if (*Results != NULL) {
    FreePool(*Results);
  }
  *Results = Joined;
  return EFI_SUCCESS;
}

EFI_STATUS RoutingListPackageLists(OUT EFI_HII_HANDLE **Lists, OUT UINTN *Count) {
  *Lists = NULL;
  *Count = 0;
  UINTN Size = 0;
  EFI_STATUS Status =
      gRoutingHiiDatabase->ListPackageLists(gRoutingHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, NULL);
  // With a size of zero, only a database that has lists to return answers that the buffer is too
  // small. Any other status, success included, is reported as nothing found.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<EFI_HII_HANDLE> Handles((EFI_HII_HANDLE *)AllocatePool(Size));
  if (!Handles) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status =
      gRoutingHiiDatabase->ListPackageLists(gRoutingHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, Handles.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Count = Size / sizeof(EFI_HII_HANDLE);
  *Lists = Handles.Take();
  return EFI_SUCCESS;
}

EFI_STATUS RoutingFindConfigAccess(IN CONST HII_CONFIG_HEADER *Header, OUT EFI_HII_CONFIG_ACCESS_PROTOCOL **Access) {
  if (Header->PathSize == 0) {
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<UINT8> Path((UINT8 *)AllocatePool(Header->PathSize));
  if (!Path) {
    return EFI_OUT_OF_RESOURCES;
  }
  HiiConfigStringHeaderPath(Header, Path.Get());
  // The path bytes come from the header's text, so they are checked to end within PathSize before
  // their size is taken. Requiring equal sizes also refuses bytes that follow the end node.
  if (!IsDevicePathValid((EFI_DEVICE_PATH_PROTOCOL *)Path.Get(), Header->PathSize) ||
      GetDevicePathSize((EFI_DEVICE_PATH_PROTOCOL *)Path.Get()) != Header->PathSize) {
    return EFI_NOT_FOUND;
  }

  Zel::PoolPtr<EFI_HII_HANDLE> Lists;
  UINTN Count = 0;
  EFI_STATUS Status = RoutingListPackageLists(Lists.Out(), &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_HANDLE Driver = NULL;
    if (EFI_ERROR(gRoutingHiiDatabase->GetPackageListHandle(gRoutingHiiDatabase, Lists[Index], &Driver)) ||
        Driver == NULL) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *DriverPath = DevicePathFromHandle(Driver);
    // Sizes are compared first, so CompareMem does not read past the end of a shorter driver path.
    if (DriverPath == NULL || GetDevicePathSize(DriverPath) != Header->PathSize ||
        CompareMem(DriverPath, Path.Get(), Header->PathSize) != 0) {
      continue;
    }
    // A matching path without the access protocol does not end the search, as a later list may
    // still lead to a handle that has it.
    if (!EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiHiiConfigAccessProtocolGuid, (VOID **)Access))) {
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

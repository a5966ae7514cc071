// Node-by-node and package-by-package checks of outside data.
#include "DataChecks.h"

#include <Library/BaseLib.h>
#include <Library/HiiWalkLib.h>
#include <Protocol/DevicePath.h>

BOOLEAN Driver1DevicePathIsWellFormed(IN CONST VOID *Data, IN UINTN Size) {
  CONST UINT8 *Bytes = (CONST UINT8 *)Data;
  UINTN Offset = 0;
  while (Size - Offset >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    CONST UINT8 Type = Bytes[Offset];
    CONST UINT8 SubType = Bytes[Offset + 1];
    CONST UINTN Length = (UINTN)Bytes[Offset + 2] | ((UINTN)Bytes[Offset + 3] << 8);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > Size - Offset) {
      return FALSE;
    }
    // End nodes carry nothing; the instance walk copies them as 4 bytes.
    if (Type == END_DEVICE_PATH_TYPE && Length != sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return FALSE;
    }
    Offset += Length;
    if (Type == END_DEVICE_PATH_TYPE && SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Offset == Size;
    }
  }
  // The bytes ended inside a node header or without an End-Entire node.
  return FALSE;
}

BOOLEAN DrvCfgPackageFileIsValid(IN CONST VOID *Data, IN UINTN Size) {
  CONST UINT8 *Bytes = (CONST UINT8 *)Data;
  if (Size == 0) {
    return FALSE;
  }
  UINTN Offset = 0;
  while (Offset < Size) {
    HII_WALK Walk;
    if (EFI_ERROR(HiiWalkPackageList(Bytes + Offset, Size - Offset, &Walk))) {
      return FALSE;
    }
    while (CONST EFI_HII_PACKAGE_HEADER *Package = HiiNextPackage(&Walk)) {
      if (Driver1PackageType(Package) == EFI_HII_PACKAGE_END) {
        break;
      }
      if (Driver1PackageType(Package) == EFI_HII_PACKAGE_DEVICE_PATH &&
          !Driver1DevicePathIsWellFormed(Package + 1, Driver1PackageLength(Package) - sizeof(EFI_HII_PACKAGE_HEADER))) {
        return FALSE;
      }
    }
    if (EFI_ERROR(Walk.Status)) {
      return FALSE;
    }
    // The walk checked the length: at least the header, inside the file.
    Offset += ReadUnaligned32((CONST UINT32 *)(Bytes + Offset + OFFSET_OF(EFI_HII_PACKAGE_LIST_HEADER, PackageLength)));
  }
  return TRUE;
}

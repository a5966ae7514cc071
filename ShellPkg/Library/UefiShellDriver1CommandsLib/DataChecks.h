// Checks of the outside data the commands read before anything walks it:
// console variables (which an operating system may write) and the package
// lists of a drvcfg import file. Each takes untrusted bytes and reads
// nothing outside them.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// The fields of a package header, read bytewise: packages of a file sit at
// any alignment.
inline UINT8 Driver1PackageType(IN CONST EFI_HII_PACKAGE_HEADER *Package) {
  return ((CONST UINT8 *)Package)[3];
}
inline UINTN Driver1PackageLength(IN CONST EFI_HII_PACKAGE_HEADER *Package) {
  CONST UINT8 *Bytes = (CONST UINT8 *)Package;
  return (UINTN)Bytes[0] | ((UINTN)Bytes[1] << 8) | ((UINTN)Bytes[2] << 16);
}

// A device path of exactly Size bytes, instances allowed: every node has a
// header of at least 4 bytes inside Size, every end node is exactly 4
// bytes, and the End-Entire node is its last bytes.
BOOLEAN Driver1DevicePathIsWellFormed(IN CONST VOID *Data, IN UINTN Size);

// One or more HII package lists back to back filling exactly Size bytes:
// every list length at least its header and inside the file, every package
// length at least its header and inside its list, up to an end package or
// the list's end, and the path of every device-path package well formed.
BOOLEAN DrvCfgPackageFileIsValid(IN CONST VOID *Data, IN UINTN Size);

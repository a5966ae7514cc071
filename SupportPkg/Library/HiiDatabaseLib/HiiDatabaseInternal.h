// The database's package lists, shared by its database and string fronts.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

// One package list. Its HII handle is the record's address, looked up in
// the database's lists before use; Packages holds the list's packages in
// order, each checked, without the end package.
struct HII_LIST_RECORD {
  HII_LIST_RECORD *Next;
  EFI_GUID Guid;
  EFI_HANDLE DriverHandle;
  UINT8 *Packages;
  UINTN PackagesSize;
};

// The record behind an HII handle, or NULL for a handle that is not one.
HII_LIST_RECORD *HiiFindList(IN EFI_HII_HANDLE Handle);

// The 24-bit length and the type of a stored package, read bytewise:
// packages sit at any alignment.
inline UINTN HiiPackageLengthAt(CONST UINT8 *Package) {
  return (UINTN)Package[0] | ((UINTN)Package[1] << 8) | ((UINTN)Package[2] << 16);
}

inline UINT8 HiiPackageTypeAt(CONST UINT8 *Package) {
  return Package[3];
}

// Calls Visit(Package) for each stored package of a list.
template <typename Visitor>
VOID HiiForEachPackage(CONST HII_LIST_RECORD *List, Visitor Visit) {
  for (UINTN Offset = 0; Offset < List->PackagesSize; Offset += HiiPackageLengthAt(List->Packages + Offset)) {
    Visit(List->Packages + Offset);
  }
}

// Replaces a list's packages with Transform's: Transform(Package, &Out) is
// called for each package and leaves Out NULL to keep it, or gives a pool
// package to put in its place; an error leaves the list as it was. Extra,
// when not NULL, is a package to append; it stays the caller's. The list
// keeps copies, so the replacements are freed either way.
template <typename Transformer>
EFI_STATUS HiiRewriteList(HII_LIST_RECORD *List, Transformer Transform, CONST UINT8 *Extra) {
  UINTN Count = 0;
  HiiForEachPackage(List, [&](CONST UINT8 *) { Count++; });
  Zel::PoolPtr<UINT8 *> Replacements((UINT8 **)AllocateZeroPool((Count + 1) * sizeof(UINT8 *)));
  if (!Replacements) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto FreeReplacements = [&]() {
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Replacements[Index] != NULL) {
        FreePool(Replacements[Index]);
      }
    }
  };
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Total = Extra != NULL ? HiiPackageLengthAt(Extra) : 0;
  UINTN Index = 0;
  HiiForEachPackage(List, [&](CONST UINT8 *Package) {
    if (!EFI_ERROR(Status)) {
      Status = Transform(Package, &Replacements[Index]);
    }
    Total += HiiPackageLengthAt(Replacements[Index] != NULL ? Replacements[Index] : Package);
    Index++;
  });
  UINT8 *Rewritten = EFI_ERROR(Status) ? NULL : (UINT8 *)AllocatePool(Total + 1);
  if (Rewritten == NULL) {
    FreeReplacements();
    return EFI_ERROR(Status) ? Status : EFI_OUT_OF_RESOURCES;
  }
  UINTN Used = 0;
  Index = 0;
  HiiForEachPackage(List, [&](CONST UINT8 *Package) {
    CONST UINT8 *Source = Replacements[Index] != NULL ? Replacements[Index] : Package;
    CopyMem(Rewritten + Used, Source, HiiPackageLengthAt(Source));
    Used += HiiPackageLengthAt(Source);
    Index++;
  });
  if (Extra != NULL) {
    CopyMem(Rewritten + Used, Extra, HiiPackageLengthAt(Extra));
  }
  FreeReplacements();
  FreePool(List->Packages);
  List->Packages = Rewritten;
  List->PackagesSize = Total;
  return EFI_SUCCESS;
}

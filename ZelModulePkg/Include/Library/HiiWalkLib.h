// Bounded walks over HII data from outside the module: the packages of a
// package list, the opcodes of a forms package or of an opcode buffer. A
// walk ends when it reaches its container's end; an item whose length is
// shorter than its header or runs past the container ends it too, and the
// walk then reports EFI_NOT_FOUND, so nothing loops or reads past.
//
//   HII_WALK Walk;
//   if (!EFI_ERROR(HiiWalkPackageList(List, Size, &Walk))) {
//     while (CONST EFI_HII_PACKAGE_HEADER *Package = HiiNextPackage(&Walk)) { ... }
//   }
//   if (EFI_ERROR(Walk.Status)) { ... malformed ... }
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

struct HII_WALK {
  CONST UINT8 *Cursor;  // the next item
  CONST UINT8 *End;     // the container's end
  EFI_STATUS Status;    // EFI_NOT_FOUND once a malformed item was met
};

// The packages of a package list of Size bytes: its PackageLength (read
// unaligned) must cover the header and fit in Size, else EFI_NOT_FOUND.
EFI_STATUS EFIAPI HiiWalkPackageList(IN CONST VOID *List, IN UINTN Size, OUT HII_WALK *Walk);

// The opcodes of a forms package whose header has been checked by a
// package walk (its Length lies within its container).
VOID EFIAPI HiiWalkFormPackage(IN CONST EFI_HII_PACKAGE_HEADER *Package, OUT HII_WALK *Walk);

// The opcodes of Size bytes of IFR.
VOID EFIAPI HiiWalkOpCodes(IN CONST VOID *Buffer, IN UINTN Size, OUT HII_WALK *Walk);

// The next package or opcode, or NULL at the end of the walk or at a
// malformed item (Walk->Status then EFI_NOT_FOUND, and it stays NULL).
CONST EFI_HII_PACKAGE_HEADER *EFIAPI HiiNextPackage(IN OUT HII_WALK *Walk);
CONST EFI_IFR_OP_HEADER *EFIAPI HiiNextOpCode(IN OUT HII_WALK *Walk);

// The package lists of the HII database: their GUIDs, the lists of one
// GUID, and the formset opcodes of a list.
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/HiiWalkLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiHiiServicesLib.h>

#include "HiiLibInternal.h"

// Reads package lists out of the HII database by asking for the size first and then fetching into
// a pool buffer. HiiExportPackageList does this for one handle, and the GUID lookup and the
// formset collection both work on the copy it returns. HiiListHandles does the same for the handle
// list and can filter it by calling HiiGetPackageListGuid on each handle. Buffers returned to
// callers are theirs to free.
EFI_STATUS HiiExportPackageList(IN EFI_HII_HANDLE Handle, OUT UINT8 **List, OUT UINTN *Size) {
  *List = NULL;
  *Size = 0;
  UINTN Needed = 0;
  EFI_STATUS Status = gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, &Needed, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    // A size query that succeeds with no room has nothing to export, so it is reported as not
    // found and not as success with a NULL list.
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  Zel::PoolPtr<UINT8> Buffer((UINT8 *)AllocatePool(Needed));
  if (!Buffer) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, &Needed, (EFI_HII_PACKAGE_LIST_HEADER *)Buffer.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *List = Buffer.Take();
  *Size = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HiiGetPackageListGuid(IN EFI_HII_HANDLE Handle, OUT EFI_GUID *Guid) {
  ASSERT(Handle != NULL);
  ASSERT(Guid != NULL);
  Zel::PoolPtr<UINT8> List;
  UINTN Size = 0;
  EFI_STATUS Status = HiiExportPackageList(Handle, List.Out(), &Size);
  ASSERT(Status != EFI_NOT_FOUND);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Size < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    return EFI_NOT_FOUND;
  }
  // The GUID is the first field of the package list header, so the start of the buffer is copied
  // directly.
  CopyMem(Guid, List.Get(), sizeof(EFI_GUID));
  return EFI_SUCCESS;
}

// Returns a NULL-terminated pool array, or NULL when no list exists, none has the GUID, or a call
// fails.
EFI_HII_HANDLE *EFIAPI HiiListHandles(IN CONST EFI_GUID *PackageListGuid OPTIONAL) {
  UINTN Size = 0;
  if (gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, NULL) !=
      EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  // One more entry for the terminating NULL.
  Zel::PoolPtr<EFI_HII_HANDLE> Handles((EFI_HII_HANDLE *)AllocateZeroPool(Size + sizeof(EFI_HII_HANDLE)));
  if (!Handles) {
    return NULL;
  }
  if (EFI_ERROR(gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, Handles.Get()))) {
    return NULL;
  }
  if (PackageListGuid == NULL) {
    return Handles.Take();
  }
  // Filters in place: Kept never passes Index, so a handle is read before its slot can be
  // overwritten. If the first and third of three match, they end up in slots 0 and 1 and slot 2
  // becomes the new NULL.
  UINTN Kept = 0;
  for (UINTN Index = 0; Handles[Index] != NULL; Index++) {
    EFI_GUID Guid;
    EFI_STATUS Status = HiiGetPackageListGuid(Handles[Index], &Guid);
    ASSERT_EFI_ERROR(Status);
    if (!EFI_ERROR(Status) && CompareGuid(&Guid, PackageListGuid)) {
      Handles[Kept++] = Handles[Index];
    }
  }
  // No match gives NULL, not an empty array, and the array is freed on return.
  if (Kept == 0) {
    return NULL;
  }
  Handles[Kept] = NULL;
  return Handles.Take();
}

// Joins the formset opcodes of the list's forms packages end to end. Each is just the opcode
// itself, without the forms inside it, and a reader steps from one to the next by the length in
// its header.
EFI_STATUS EFIAPI HiiCollectFormSetOpCodes(IN EFI_HII_HANDLE Handle, OUT EFI_IFR_FORM_SET **Buffer,
                                           OUT UINTN *BufferSize) {
  *Buffer = NULL;
  *BufferSize = 0;
  Zel::PoolPtr<UINT8> List;
  UINTN ListSize = 0;
  EFI_STATUS Status = HiiExportPackageList(Handle, List.Out(), &ListSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  HII_WALK Packages;
  if (EFI_ERROR(HiiWalkPackageList(List.Get(), ListSize, &Packages))) {
    return EFI_NOT_FOUND;
  }
  Zel::PoolPtr<UINT8> Collected;
  UINTN CollectedSize = 0;
  while (CONST EFI_HII_PACKAGE_HEADER *Package = HiiNextPackage(&Packages)) {
    if (Package->Type != EFI_HII_PACKAGE_FORMS) {
      continue;
    }
    HII_WALK OpCodes;
    HiiWalkFormPackage(Package, &OpCodes);
    CONST EFI_IFR_OP_HEADER *OpCode = HiiNextOpCode(&OpCodes);
    while (OpCode != NULL && OpCode->OpCode != EFI_IFR_FORM_SET_OP) {
      OpCode = HiiNextOpCode(&OpCodes);
    }
    // The search also stops when the opcodes are malformed. That fails the whole call, whereas a
    // package that simply has no formset is skipped.
    if (EFI_ERROR(OpCodes.Status)) {
      return EFI_NOT_FOUND;
    }
    if (OpCode == NULL) {
      continue;
    }
    // Only one formset is taken from each forms package.
    Zel::PoolPtr<UINT8> Grown((UINT8 *)AllocatePool(CollectedSize + OpCode->Length));
    if (!Grown) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (CollectedSize != 0) {
      CopyMem(Grown.Get(), Collected.Get(), CollectedSize);
    }
    // Adds the new opcode behind the earlier ones: lengths of 39 and 55 give 94 bytes. OpCode
    // points into List, which has to live until the loop ends.
    CopyMem(Grown.Get() + CollectedSize, OpCode, OpCode->Length);
    CollectedSize += OpCode->Length;
    Collected.Reset(Grown.Take());
  }
  // The walk ends with NULL on damage as well as at the end of the list, so its status decides
  // whether the result is complete. A list without a formset is not found either.
  if (EFI_ERROR(Packages.Status) || !Collected) {
    return EFI_NOT_FOUND;
  }
  *Buffer = (EFI_IFR_FORM_SET *)Collected.Take();
  *BufferSize = CollectedSize;
  return EFI_SUCCESS;
}

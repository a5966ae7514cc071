// The label-based form update: the opcodes of a start handle are spliced
// into a form after its start label, in place of what stood up to the end
// label, in every forms package of a package list.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/HiiWalkLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiHiiServicesLib.h>

#include "HiiLibInternal.h"

namespace {

// The largest length a package header's 24 bits can hold.
constexpr UINTN kMaxPackageLength = 0xFFFFFF;

// The first opcode of a handle (its label), or NULL when the handle holds
// no whole opcode.
CONST EFI_IFR_OP_HEADER *FirstOpCode(CONST HII_OPCODE_BUFFER *Handle) {
  // Position, not the size of the buffer, bounds the walk, as only the bytes before it have been
  // written.
  HII_WALK Walk;
  HiiWalkOpCodes(Handle->Buffer, Handle->Position, &Walk);
  return HiiNextOpCode(&Walk);
}

// The whole opcode has to match, so two labels differ as soon as their numbers do. Comparing the
// lengths first keeps CompareMem inside both opcodes.
BOOLEAN SameOpCode(CONST EFI_IFR_OP_HEADER *OpCode, CONST EFI_IFR_OP_HEADER *Label) {
  return OpCode->Length == Label->Length && CompareMem(OpCode, Label, Label->Length) == 0;
}

// Returns the position after the copied bytes, so calls chain; the caller must have sized the
// buffer.
UINT8 *Append(UINT8 *Out, CONST VOID *Bytes, UINTN Size) {
  CopyMem(Out, Bytes, Size);
  return Out + Size;
}

}  // namespace

// Copies the package opcode by opcode into TempPackage until the start label turns up in the
// wanted form, splices there once, then copies the rest in one piece. TempPackage needs room for
// the package plus the start handle. On any error its content is incomplete and must not be used.
EFI_STATUS EFIAPI HiiUpdateFormPackage(IN EFI_GUID *FormSetGuid OPTIONAL, IN EFI_FORM_ID FormId,
                                       IN EFI_HII_PACKAGE_HEADER *Package, IN HII_OPCODE_BUFFER *OpCodeBufferStart,
                                       IN HII_OPCODE_BUFFER *OpCodeBufferEnd OPTIONAL,
                                       OUT EFI_HII_PACKAGE_HEADER *TempPackage) {
  ASSERT(Package != NULL && OpCodeBufferStart != NULL && TempPackage != NULL);
  CONST EFI_IFR_OP_HEADER *StartLabel = FirstOpCode(OpCodeBufferStart);
  CONST EFI_IFR_OP_HEADER *EndLabel = OpCodeBufferEnd == NULL ? NULL : FirstOpCode(OpCodeBufferEnd);
  if (StartLabel == NULL || (OpCodeBufferEnd != NULL && EndLabel == NULL)) {
    return EFI_NOT_FOUND;
  }

  UINT8 *Out = Append((UINT8 *)TempPackage, Package, sizeof(EFI_HII_PACKAGE_HEADER));
  // Without a formset GUID every formset counts as the wanted one, and the branch below leaves
  // this flag alone.
  BOOLEAN InFormSet = FormSetGuid == NULL;
  BOOLEAN InForm = FALSE;
  HII_WALK Walk;
  HiiWalkFormPackage(Package, &Walk);
  while (CONST EFI_IFR_OP_HEADER *OpCode = HiiNextOpCode(&Walk)) {
    Out = Append(Out, OpCode, OpCode->Length);
    CONST UINT8 *Bytes = (CONST UINT8 *)OpCode;
    if (OpCode->OpCode == EFI_IFR_FORM_SET_OP && FormSetGuid != NULL) {
      // The GUID follows the two-byte opcode header; the length is checked first so that a short
      // opcode is not read past its end.
      InFormSet = OpCode->Length >= sizeof(EFI_IFR_GUID) && CompareGuid((CONST EFI_GUID *)(Bytes + 2), FormSetGuid);
    } else if (OpCode->OpCode == EFI_IFR_FORM_OP || OpCode->OpCode == EFI_IFR_FORM_MAP_OP) {
      InForm = OpCode->Length >= sizeof(EFI_IFR_FORM_MAP) && ReadUnaligned16((CONST UINT16 *)(Bytes + 2)) == FormId;
    }
    // Runs after the copy above, so the start label itself is already in the output.
    if (!InFormSet || !InForm || !SameOpCode(OpCode, StartLabel)) {
      continue;
    }
    // The start label is copied; what stood up to the end label goes.
    CONST EFI_IFR_OP_HEADER *Found = NULL;
    if (EndLabel != NULL) {
      do {
        Found = HiiNextOpCode(&Walk);
      } while (Found != NULL && !SameOpCode(Found, EndLabel));
      if (Found == NULL) {
        return EFI_NOT_FOUND;
      }
    }
    // The handle's own label is skipped, as the package's copy stands in the output already. A
    // 21-byte label followed by two 7-byte subtitles has Position 35, and 14 bytes are inserted.
    Out = Append(Out, (CONST UINT8 *)StartLabel + StartLabel->Length, OpCodeBufferStart->Position - StartLabel->Length);
    if (Found != NULL) {
      Out = Append(Out, Found, Found->Length);
    }
    // The cursor stands behind the end label, or behind the start label when no end label was
    // given; in that case the old content follows the new.
    Out = Append(Out, Walk.Cursor, (UINTN)(Walk.End - Walk.Cursor));
    UINTN Written = (UINTN)(Out - (UINT8 *)TempPackage);
    if (Written > kMaxPackageLength) {
      return EFI_OUT_OF_RESOURCES;
    }
    // Only the length changes; the package type came over with the copied header.
    TempPackage->Length = (UINT32)Written;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// Works on an exported copy of the list and hands the rebuilt one to the database in the last
// call, so an earlier return leaves the stored list as it was.
EFI_STATUS EFIAPI HiiUpdateForm(IN EFI_HII_HANDLE HiiHandle, IN EFI_GUID *FormSetGuid OPTIONAL, IN EFI_FORM_ID FormId,
                                IN VOID *StartOpCodeHandle, IN VOID *EndOpCodeHandle OPTIONAL) {
  ASSERT(HiiHandle != NULL);
  ASSERT(StartOpCodeHandle != NULL);
  HII_OPCODE_BUFFER *Start = (HII_OPCODE_BUFFER *)StartOpCodeHandle;
  Zel::PoolPtr<UINT8> List;
  UINTN ListSize = 0;
  EFI_STATUS Status = HiiExportPackageList(HiiHandle, List.Out(), &ListSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // Every forms package may grow by the start handle: size the new list
  // for all of them, and the scratch package for the largest.
  HII_WALK Packages;
  if (EFI_ERROR(HiiWalkPackageList(List.Get(), ListSize, &Packages))) {
    return EFI_NOT_FOUND;
  }
  UINTN FormsPackages = 0;
  UINTN LargestForms = 0;
  while (CONST EFI_HII_PACKAGE_HEADER *Package = HiiNextPackage(&Packages)) {
    if (Package->Type == EFI_HII_PACKAGE_FORMS) {
      FormsPackages++;
      LargestForms = Package->Length > LargestForms ? Package->Length : LargestForms;
    }
  }
  if (EFI_ERROR(Packages.Status) || FormsPackages == 0) {
    return EFI_NOT_FOUND;
  }
  // A package grows by less than Position, since the start label is not inserted twice. With two
  // forms packages and Position 35, 70 spare bytes are reserved.
  Zel::PoolPtr<UINT8> NewList((UINT8 *)AllocateZeroPool(ListSize + FormsPackages * Start->Position));
  Zel::PoolPtr<UINT8> Scratch((UINT8 *)AllocateZeroPool(LargestForms + Start->Position));
  if (!NewList || !Scratch) {
    return EFI_OUT_OF_RESOURCES;
  }

  UINT8 *Out = Append(NewList.Get(), List.Get(), sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  BOOLEAN Updated = FALSE;
  // The counting pass moved the walk to its end; it starts over for the copying pass.
  HiiWalkPackageList(List.Get(), ListSize, &Packages);
  while (CONST EFI_HII_PACKAGE_HEADER *Package = HiiNextPackage(&Packages)) {
    if (Package->Type == EFI_HII_PACKAGE_FORMS) {
      Status = HiiUpdateFormPackage(FormSetGuid, FormId, (EFI_HII_PACKAGE_HEADER *)Package, Start,
                                    (HII_OPCODE_BUFFER *)EndOpCodeHandle, (EFI_HII_PACKAGE_HEADER *)Scratch.Get());
      if (Status == EFI_SUCCESS) {
        Out = Append(Out, Scratch.Get(), ((EFI_HII_PACKAGE_HEADER *)Scratch.Get())->Length);
        Updated = TRUE;
        continue;
      }
      // A forms package without the form or its labels is no failure: it falls through and is
      // copied unchanged. Any other error gives up the whole update.
      if (Status != EFI_NOT_FOUND) {
        return Status;
      }
    }
    Out = Append(Out, Package, Package->Length);
  }
  if (!Updated) {
    return EFI_NOT_FOUND;
  }
  // The copied header still carries the old total, so it is overwritten with the number of bytes
  // really produced.
  WriteUnaligned32((UINT32 *)(NewList.Get() + OFFSET_OF(EFI_HII_PACKAGE_LIST_HEADER, PackageLength)),
                   (UINT32)(Out - NewList.Get()));
  return gHiiDatabase->UpdatePackageList(gHiiDatabase, HiiHandle, (EFI_HII_PACKAGE_LIST_HEADER *)NewList.Get());
}

// Every varstore of every registered form, extracted from its driver: the
// forms packages name the varstores, the package list's driver handle
// gives the path and the configuration access protocol.
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/HiiWalkLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiBootServicesTableLib.h>

#include "RoutingInternal.h"

namespace {

// The name of a buffer varstore (8-bit, terminated inside the opcode) as
// a pool UCS-2 string; NULL when it runs past the opcode.
CHAR16 *VarStoreName(CONST EFI_IFR_OP_HEADER *OpCode, UINTN NameOffset) {
  CONST UINT8 *Bytes = (CONST UINT8 *)OpCode;
  UINTN Length = 0;
  while (NameOffset + Length < OpCode->Length && Bytes[NameOffset + Length] != 0) {
    Length++;
  }
  if (NameOffset + Length >= OpCode->Length) {
    return NULL;
  }
  CHAR16 *Name = (CHAR16 *)AllocatePool((Length + 1) * sizeof(CHAR16));
  if (Name != NULL) {
    for (UINTN Index = 0; Index <= Length; Index++) {
      Name[Index] = Bytes[NameOffset + Index];
    }
  }
  return Name;
}

// TRUE when Results already holds a part that starts with Header: a
// driver whose package lists declare one varstore twice answers once.
BOOLEAN Holds(CONST CHAR16 *Results, CONST CHAR16 *Header) {
  UINTN Length = StrLen(Header);
  for (CONST CHAR16 *Found = Results == NULL ? NULL : StrStr(Results, Header); Found != NULL;
       Found = StrStr(Found + 1, Header)) {
    if ((Found == Results || Found[-1] == u'&') && (Found[Length] == u'&' || Found[Length] == 0)) {
      return TRUE;
    }
  }
  return FALSE;
}

// Asks the driver for one varstore (a header alone asks for all of it)
// and appends a well-formed answer; a driver that refuses is left out.
EFI_STATUS ExtractVarStore(EFI_HII_CONFIG_ACCESS_PROTOCOL *Access, CONST EFI_DEVICE_PATH_PROTOCOL *Path,
                           CONST EFI_GUID *Guid, CONST CHAR16 *Name, CHAR16 **Results) {
  Zel::PoolPtr<CHAR16> Request(HiiConfigStringBuildHeader(Guid, Name, Path));
  if (!Request) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Holds(*Results, Request.Get())) {
    return EFI_SUCCESS;
  }
  EFI_STRING Progress = NULL;
  Zel::PoolPtr<CHAR16> Answer;
  CONST CHAR16 *Fault = NULL;
  if (EFI_ERROR(Access->ExtractConfig(Access, Request.Get(), &Progress, Answer.Out())) || !Answer ||
      EFI_ERROR(HiiConfigStringCheck(Answer.Get(), &Fault))) {
    return EFI_SUCCESS;
  }
  return RoutingAppend(Results, Answer.Get());
}

// The varstores of one package list.
EFI_STATUS ExportList(EFI_HII_HANDLE List, CHAR16 **Results) {
  EFI_HANDLE Driver = NULL;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = NULL;
  if (EFI_ERROR(gRoutingHiiDatabase->GetPackageListHandle(gRoutingHiiDatabase, List, &Driver)) || Driver == NULL ||
      EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiHiiConfigAccessProtocolGuid, (VOID **)&Access))) {
    return EFI_SUCCESS;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Driver);
  if (Path == NULL) {
    return EFI_SUCCESS;
  }
  UINTN Size = 0;
  if (gRoutingHiiDatabase->ExportPackageLists(gRoutingHiiDatabase, List, &Size, NULL) != EFI_BUFFER_TOO_SMALL) {
    return EFI_SUCCESS;
  }
  Zel::PoolPtr<UINT8> Buffer((UINT8 *)AllocatePool(Size));
  if (!Buffer) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(gRoutingHiiDatabase->ExportPackageLists(gRoutingHiiDatabase, List, &Size,
                                                        (EFI_HII_PACKAGE_LIST_HEADER *)Buffer.Get()))) {
    return EFI_SUCCESS;
  }
  HII_WALK Packages;
  if (EFI_ERROR(HiiWalkPackageList(Buffer.Get(), Size, &Packages))) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  while (CONST EFI_HII_PACKAGE_HEADER *Package = HiiNextPackage(&Packages)) {
    if (Package->Type != EFI_HII_PACKAGE_FORMS) {
      continue;
    }
    HII_WALK OpCodes;
    HiiWalkFormPackage(Package, &OpCodes);
    while (CONST EFI_IFR_OP_HEADER *OpCode = HiiNextOpCode(&OpCodes)) {
      UINTN GuidOffset = 0;
      UINTN NameOffset = 0;
      if (OpCode->OpCode == EFI_IFR_VARSTORE_OP && OpCode->Length >= OFFSET_OF(EFI_IFR_VARSTORE, Name)) {
        GuidOffset = OFFSET_OF(EFI_IFR_VARSTORE, Guid);
        NameOffset = OFFSET_OF(EFI_IFR_VARSTORE, Name);
      } else if (OpCode->OpCode == EFI_IFR_VARSTORE_EFI_OP && OpCode->Length >= OFFSET_OF(EFI_IFR_VARSTORE_EFI, Name)) {
        GuidOffset = OFFSET_OF(EFI_IFR_VARSTORE_EFI, Guid);
        NameOffset = OFFSET_OF(EFI_IFR_VARSTORE_EFI, Name);
      } else {
        continue;
      }
      Zel::PoolPtr<CHAR16> Name(VarStoreName(OpCode, NameOffset));
      if (!Name) {
        continue;
      }
      EFI_GUID Guid;
      CopyMem(&Guid, (CONST UINT8 *)OpCode + GuidOffset, sizeof(Guid));
      Status = ExtractVarStore(Access, Path, &Guid, Name.Get(), Results);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI RoutingExportConfig(IN CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, OUT EFI_STRING *Results) {
  if (This == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Results = NULL;
  Zel::PoolPtr<EFI_HII_HANDLE> Lists;
  UINTN Count = 0;
  EFI_STATUS Status = RoutingListPackageLists(Lists.Out(), &Count);
  CHAR16 *Collected = NULL;
  for (UINTN Index = 0; !EFI_ERROR(Status) && Index < Count; Index++) {
    Status = ExportList(Lists[Index], &Collected);
  }
  Zel::PoolPtr<CHAR16> Owned(Collected);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!Owned) {
    return EFI_NOT_FOUND;
  }
  *Results = Owned.Take();
  return EFI_SUCCESS;
}

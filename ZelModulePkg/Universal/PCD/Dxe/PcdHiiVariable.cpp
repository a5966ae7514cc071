// Values kept in UEFI variables: the variable entry a descriptor leads to,
// reading a whole variable, writing one value into it (creating it from the
// defaults of every token it holds when it does not exist yet).
#include "PcdDatabase.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>
#include <Library/UefiRuntimeServicesTableLib.h>

// LocalTokenNumber must be a descriptor of one of the two variable-backed kinds, since its offset
// bits are followed without a check. The result points into the database itself and is not a copy.
CONST PCD_HII_VARIABLE_ENTRY *PcdHiiEntryOf(IN BOOLEAN PeiFlag, IN UINT32 LocalTokenNumber) {
  return reinterpret_cast<CONST PCD_HII_VARIABLE_ENTRY *>(PcdDatabaseOf(PeiFlag) +
                                                          (LocalTokenNumber & PCD_TOKEN_OFFSET_MASK));
}

// NameIndex counts bytes from the start of the string table, not characters, so it is added before
// the cast to CHAR16.
CONST CHAR16 *PcdHiiVariableName(IN BOOLEAN PeiFlag, IN CONST PCD_HII_VARIABLE_ENTRY *Entry) {
  return reinterpret_cast<CONST CHAR16 *>(PcdDatabaseOf(PeiFlag) + PcdHeaderOf(PeiFlag)->StringTableOffset +
                                          Entry->NameIndex);
}

// Here the cast comes before the addition, so GuidIndex counts whole GUIDs: index 2 lies 32 bytes
// into the table.
CONST EFI_GUID *PcdHiiVariableGuid(IN BOOLEAN PeiFlag, IN CONST PCD_HII_VARIABLE_ENTRY *Entry) {
  return reinterpret_cast<CONST EFI_GUID *>(PcdDatabaseOf(PeiFlag) + PcdHeaderOf(PeiFlag)->GuidTableOffset) +
         Entry->GuidIndex;
}

// DefaultOffset leads straight to the value for plain variable storage. For the string kind it
// leads to a 32-bit index into the string table: if the word there is 0x10 and the table starts at
// 0x800, the default is at 0x810. Writing through the result changes the database.
UINT8 *PcdHiiDefault(IN BOOLEAN PeiFlag, IN UINT32 LocalTokenNumber, IN CONST PCD_HII_VARIABLE_ENTRY *Entry) {
  UINT8 *Database = PcdDatabaseOf(PeiFlag);
  if (PcdStorageKind(LocalTokenNumber) == PCD_STORAGE_HII) {
    return Database + Entry->DefaultOffset;
  }
  UINT32 StringIndex = ReadUnaligned32(reinterpret_cast<CONST UINT32 *>(Database + Entry->DefaultOffset));
  return Database + PcdHeaderOf(PeiFlag)->StringTableOffset + StringIndex;
}

// The first call passes no buffer, so an existing variable answers with EFI_BUFFER_TOO_SMALL and
// its size; the second call fetches the data. On success the caller takes over the pool buffer; on
// failure Data stays NULL and Size 0.
EFI_STATUS PcdReadHiiVariable(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *Name, OUT VOID **Data, OUT UINTN *Size) {
  *Data = NULL;
  *Size = 0;
  UINTN Probe = 0;
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), NULL, &Probe, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    ASSERT(Status == EFI_NOT_FOUND);
    return Status;
  }
  Zel::PoolPtr<UINT8> Buffer(static_cast<UINT8 *>(AllocatePool(Probe)));
  ASSERT_NOT_NULL(Buffer.Get());
  if (!Buffer) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Guid), NULL, &Probe, Buffer.Get());
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Data = Buffer.Take();
  *Size = Probe;
  return EFI_SUCCESS;
}

// Called twice: with Data NULL to learn the size, then with a buffer of at least that size. Values
// of 4 bytes at offset 0 and 2 bytes at offset 8 give a Size of 10. Bytes 4 to 7 are not written,
// so the caller must supply a zeroed buffer.
VOID PcdBuildHiiVariableDefault(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *Name, OUT UINTN *Size,
                                OUT VOID *Data OPTIONAL) {
  *Size = 0;
  // Both databases are searched, because tokens of either may keep their values in the same
  // variable.
  for (UINTN TokenNumber = 1; TokenNumber <= mPcd.PcdTotalTokenCount; TokenNumber++) {
    BOOLEAN PeiFlag = PcdIsPeiToken(TokenNumber);
    UINT32 LocalTokenNumber = PcdLocalTokenOf(PeiFlag, TokenNumber);
    if (!PcdIsHiiKind(LocalTokenNumber)) {
      continue;
    }
    CONST PCD_HII_VARIABLE_ENTRY *Entry = PcdHiiEntryOf(PeiFlag, LocalTokenNumber);
    if (!CompareGuid(PcdHiiVariableGuid(PeiFlag, Entry), Guid) ||
        StrCmp(PcdHiiVariableName(PeiFlag, Entry), Name) != 0) {
      continue;
    }
    // The size is looked up by token number, since the resolved descriptor no longer holds it.
    UINTN ValueSize = DxePcdGetSize(TokenNumber);
    UINTN End = Entry->VariableOffset + ValueSize;
    *Size = End > *Size ? End : *Size;
    if (Data != NULL) {
      CopyMem(static_cast<UINT8 *>(Data) + Entry->VariableOffset, PcdHiiDefault(PeiFlag, LocalTokenNumber, Entry),
              ValueSize);
    }
  }
}

// SetVariable replaces a whole variable, so the existing contents or the combined defaults are
// gathered first and the one value is laid over them. Attributes of 0 mean keep those of an
// existing variable, or use the usual set for a new one.
EFI_STATUS PcdWriteHiiVariable(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *Name, IN UINT32 Attributes,
                               IN CONST VOID *Data, IN UINTN DataSize, IN UINTN Offset) {
  auto *VariableName = const_cast<CHAR16 *>(Name);
  auto *VendorGuid = const_cast<EFI_GUID *>(Guid);
  UINTN Size = 0;
  EFI_STATUS Status = gRT->GetVariable(VariableName, VendorGuid, NULL, &Size, NULL);
  Zel::PoolPtr<UINT8> Buffer;
  UINTN SetSize = 0;
  if (Status == EFI_BUFFER_TOO_SMALL) {
    // A write may lengthen a variable but never shortens it: 2 bytes at offset 6 turn a 4-byte
    // variable into one of 8 bytes.
    SetSize = Size > DataSize + Offset ? Size : DataSize + Offset;
    // Zeroed, so a variable shorter than Offset grows with zeros up to the value.
    Buffer.Reset(static_cast<UINT8 *>(AllocateZeroPool(SetSize)));
    ASSERT_NOT_NULL(Buffer.Get());
    if (!Buffer) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINT32 OwnAttributes = 0;
    Status = gRT->GetVariable(VariableName, VendorGuid, &OwnAttributes, &Size, Buffer.Get());
    ASSERT_EFI_ERROR(Status);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Attributes == 0) {
      Attributes = OwnAttributes;
    }
  } else if (Status == EFI_NOT_FOUND) {
    PcdBuildHiiVariableDefault(Guid, Name, &SetSize, NULL);
    // The value being written can reach past the end of every default, so the buffer must cover
    // both.
    SetSize = SetSize > DataSize + Offset ? SetSize : DataSize + Offset;
    Buffer.Reset(static_cast<UINT8 *>(AllocateZeroPool(SetSize)));
    ASSERT_NOT_NULL(Buffer.Get());
    if (!Buffer) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN DefaultSize = 0;
    PcdBuildHiiVariableDefault(Guid, Name, &DefaultSize, Buffer.Get());
    if (Attributes == 0) {
      Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    }
  } else {
    return Status;
  }
  // This copy comes last so that the new value wins over the old contents or the default at the
  // same place.
  CopyMem(Buffer.Get() + Offset, Data, DataSize);
  return gRT->SetVariable(VariableName, VendorGuid, Attributes, SetSize, Buffer.Get());
}

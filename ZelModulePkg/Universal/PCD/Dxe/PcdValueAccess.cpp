// Reading and writing a token's value wherever its storage kind puts it:
// in the database, in the string table, in the vital-product-data region
// (read only) or in a UEFI variable, whose bytes then also refresh the
// database's copy of the default. An accepted write runs the token's
// callbacks once, after the value is stored; a refused or failed one none.
#include "PcdDatabase.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ResourceOwners.h>

namespace {

struct DecodedToken {
  BOOLEAN PeiFlag;
  UINT32 LocalTokenNumber;
  UINT8 *Database;
  UINT8 *StringTable;
  UINT32 Offset;
};

// Raw is the token's local token table entry; only a token with SKUs needs
// resolving to the current SKU's entry.
DecodedToken Decode(UINTN TokenNumber, UINT32 Raw) {
  DecodedToken Token;
  Token.PeiFlag = PcdIsPeiToken(TokenNumber);
  Token.LocalTokenNumber = (Raw & PCD_SKU_ENABLED_BIT) == 0 ? Raw : PcdLocalTokenOf(Token.PeiFlag, TokenNumber);
  Token.Database = PcdDatabaseOf(Token.PeiFlag);
  Token.StringTable = Token.Database + PcdHeaderOf(Token.PeiFlag)->StringTableOffset;
  Token.Offset = Token.LocalTokenNumber & PCD_TOKEN_OFFSET_MASK;
  return Token;
}

UINT32 RawLocalTokenOf(UINTN TokenNumber) {
  BOOLEAN PeiFlag = PcdIsPeiToken(TokenNumber);
  return PcdRawLocalToken(PeiFlag, PcdTableIndex(PeiFlag, TokenNumber));
}

UINT8 *StringValue(CONST DecodedToken &Token) {
  return Token.StringTable + PcdRead<UINT32>(Token.Database + Token.Offset);
}

// The variable's bytes, when it exists and holds the value, replace the
// default; either way the default is the value.
VOID *ReadVariableBacked(CONST DecodedToken &Token, UINTN TokenNumber, UINTN GetSize) {
  CONST PCD_HII_VARIABLE_ENTRY *Entry = PcdHiiEntryOf(Token.PeiFlag, Token.LocalTokenNumber);
  UINT8 *Default = PcdHiiDefault(Token.PeiFlag, Token.LocalTokenNumber, Entry);
  Zel::PoolPtr<UINT8> Variable;
  UINTN VariableSize = 0;
  EFI_STATUS Status =
      PcdReadHiiVariable(PcdHiiVariableGuid(Token.PeiFlag, Entry), PcdHiiVariableName(Token.PeiFlag, Entry),
                         reinterpret_cast<VOID **>(Variable.Out()), &VariableSize);
  if (!EFI_ERROR(Status) && VariableSize >= GetSize + Entry->VariableOffset) {
    UINTN Size = GetSize;
    if (Size == 0) {
      UINTN MaxSize = 0;
      Size = PcdGetCurrentSize(TokenNumber - 1, &MaxSize);
      if (Size > VariableSize - Entry->VariableOffset) {
        Size = VariableSize - Entry->VariableOffset;
      }
    }
    CopyMem(Default, Variable.Get() + Entry->VariableOffset, Size);
  }
  return Default;
}

EFI_STATUS StoreFixed(UINT8 *Destination, CONST VOID *Data, UINTN Size) {
  switch (Size) {
    case 1:
      *Destination = *static_cast<CONST UINT8 *>(Data);
      return EFI_SUCCESS;
    case 2:
      WriteUnaligned16(reinterpret_cast<UINT16 *>(Destination), ReadUnaligned16(static_cast<CONST UINT16 *>(Data)));
      return EFI_SUCCESS;
    case 4:
      WriteUnaligned32(reinterpret_cast<UINT32 *>(Destination), ReadUnaligned32(static_cast<CONST UINT32 *>(Data)));
      return EFI_SUCCESS;
    case 8:
      WriteUnaligned64(reinterpret_cast<UINT64 *>(Destination), ReadUnaligned64(static_cast<CONST UINT64 *>(Data)));
      return EFI_SUCCESS;
    default:
      ASSERT(FALSE);
      return EFI_NOT_FOUND;
  }
}

// Stores an already size-checked value under the database lock.
EFI_STATUS Store(UINTN TokenNumber, VOID *Data, UINTN *Size, BOOLEAN PtrType) {
  PcdDatabaseLock Lock;
  DecodedToken Token = Decode(TokenNumber, RawLocalTokenOf(TokenNumber));
  switch (PcdStorageKind(Token.LocalTokenNumber)) {
    case PCD_STORAGE_STRING:
      if (!PcdSetCurrentSize(TokenNumber - 1, Size)) {
        return EFI_INVALID_PARAMETER;
      }
      CopyMem(StringValue(Token), Data, *Size);
      return EFI_SUCCESS;
    case PCD_STORAGE_HII:
    case PCD_STORAGE_HII_STRING_DEFAULT: {
      CONST PCD_HII_VARIABLE_ENTRY *Entry = PcdHiiEntryOf(Token.PeiFlag, Token.LocalTokenNumber);
      EFI_STATUS Status =
          PcdWriteHiiVariable(PcdHiiVariableGuid(Token.PeiFlag, Entry), PcdHiiVariableName(Token.PeiFlag, Entry),
                              Entry->Attributes, Data, *Size, Entry->VariableOffset);
      // The size changes with the value or not at all (the size check has passed).
      if (!EFI_ERROR(Status) && PtrType) {
        PcdSetCurrentSize(TokenNumber - 1, Size);
      }
      return Status;
    }
    case PCD_STORAGE_DATA:
      if (PtrType) {
        if (!PcdSetCurrentSize(TokenNumber - 1, Size)) {
          return EFI_INVALID_PARAMETER;
        }
        CopyMem(Token.Database + Token.Offset, Data, *Size);
        return EFI_SUCCESS;
      }
      return StoreFixed(Token.Database + Token.Offset, Data, *Size);
    default:
      ASSERT(FALSE);
      return EFI_NOT_FOUND;
  }
}

// The checks before a write: the token exists, and the size fits it.
EFI_STATUS CheckWrite(UINTN TokenNumber, VOID *Data, UINTN *Size, BOOLEAN PtrType) {
  if (!PcdIsValidToken(TokenNumber)) {
    return EFI_NOT_FOUND;
  }
  if (Size == NULL || (Data == NULL && *Size != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN PeiFlag = PcdIsPeiToken(TokenNumber);
  UINT32 Raw = PcdRawLocalToken(PeiFlag, PcdTableIndex(PeiFlag, TokenNumber));
  if ((Raw & PCD_STORAGE_VPD) != 0) {
    ASSERT(FALSE);  // the vital-product data is read only
    return EFI_INVALID_PARAMETER;
  }
  if (PtrType) {
    UINTN MaxSize = 0;
    if (PcdDatumSize(Raw) != 0) {
      return EFI_INVALID_PARAMETER;
    }
    PcdGetCurrentSize(TokenNumber - 1, &MaxSize);
    if (*Size > MaxSize) {
      *Size = MaxSize;
      return EFI_INVALID_PARAMETER;
    }
  } else if (*Size != DxePcdGetSize(TokenNumber)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS WriteAndNotify(UINTN TokenNumber, CONST EFI_GUID *Guid, UINTN ExTokenNumber, VOID *Data, UINTN *Size,
                          BOOLEAN PtrType) {
  EFI_STATUS Status = CheckWrite(TokenNumber, Data, Size, PtrType);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Store(TokenNumber, Data, Size, PtrType);
  if (!EFI_ERROR(Status)) {
    PcdInvokeCallbacks(ExTokenNumber, Guid, TokenNumber, Data, *Size);
  }
  return Status;
}

}  // namespace

VOID *PcdReadValue(IN UINTN TokenNumber, IN UINTN GetSize) {
  if (!PcdIsValidToken(TokenNumber)) {
    return NULL;
  }
  // The entry is read once: a fixed-size token's size is in it, and only
  // pointer tokens look their current size up.
  const UINT32 Raw = RawLocalTokenOf(TokenNumber);
  if (GetSize != 0 && GetSize != (PcdDatumSize(Raw) != 0 ? PcdDatumSize(Raw) : DxePcdGetSize(TokenNumber))) {
    return NULL;
  }
  PcdDatabaseLock Lock;
  DecodedToken Token = Decode(TokenNumber, Raw);
  switch (PcdStorageKind(Token.LocalTokenNumber)) {
    case PCD_STORAGE_VPD: {
      UINT32 Offset = PcdRead<UINT32>(Token.Database + Token.Offset);
      return reinterpret_cast<VOID *>(static_cast<UINTN>(static_cast<UINT32>(kPcdVpdBaseAddress + Offset)));
    }
    case PCD_STORAGE_DATA:
      return Token.Database + Token.Offset;
    case PCD_STORAGE_STRING:
      return StringValue(Token);
    case PCD_STORAGE_HII:
    case PCD_STORAGE_HII_STRING_DEFAULT:
      return ReadVariableBacked(Token, TokenNumber, GetSize);
    default:
      ASSERT(FALSE);
      return NULL;
  }
}

VOID *PcdExReadValue(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber, IN UINTN GetSize) {
  return PcdReadValue(PcdMapExToken(Guid, ExTokenNumber), GetSize);
}

EFI_STATUS PcdWriteValue(IN UINTN TokenNumber, IN VOID *Data, IN OUT UINTN *Size, IN BOOLEAN PtrType) {
  return WriteAndNotify(TokenNumber, NULL, 0, Data, Size, PtrType);
}

EFI_STATUS PcdWriteFixedValue(IN UINTN TokenNumber, IN VOID *Data, IN UINTN Size) {
  return PcdWriteValue(TokenNumber, Data, &Size, FALSE);
}

EFI_STATUS PcdExWriteValue(IN UINTN ExTokenNumber, IN CONST EFI_GUID *Guid, IN VOID *Data, IN OUT UINTN *Size,
                           IN BOOLEAN PtrType) {
  return WriteAndNotify(PcdMapExToken(Guid, ExTokenNumber), Guid, ExTokenNumber, Data, Size, PtrType);
}

EFI_STATUS PcdExWriteFixedValue(IN UINTN ExTokenNumber, IN CONST EFI_GUID *Guid, IN VOID *Data, IN UINTN Size) {
  return PcdExWriteValue(ExTokenNumber, Guid, Data, &Size, FALSE);
}

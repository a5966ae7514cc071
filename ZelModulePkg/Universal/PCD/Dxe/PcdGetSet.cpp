// The typed get and set members of both PCD protocols, the size and the
// SKU selection. A token that does not exist, or a get of the wrong size,
// reads as 0 (NULL for a pointer) without touching any value.
#include "PcdDatabase.h"

namespace {

// A NULL from the lookup becomes 0, so a caller of a typed get can't tell a missing token from a
// stored zero.
template <typename T>
T ReadAs(CONST VOID *Value) {
  return Value != NULL ? PcdRead<T>(Value) : 0;
}

}  // namespace

// Entry 0 of the table is the count and the ids follow it, hence the Index + 1. With ids 0, 2 and
// 5, a request for 5 matches at Index 2 and is stored in the header of the driver's own database.
VOID EFIAPI DxePcdSetSku(IN UINTN SkuId) {
  CONST UINT8 *SkuIdTable = PcdDatabaseOf(FALSE) + PcdHeaderOf(FALSE)->SkuIdTableOffset;
  UINTN Count = static_cast<UINTN>(PcdSkuIdAt(SkuIdTable, 0));
  for (UINTN Index = 0; Index < Count; Index++) {
    if (PcdSkuIdAt(SkuIdTable, Index + 1) == SkuId) {
      PcdHeaderOf(FALSE)->CurrentSkuId = SkuId;
      return;
    }
  }
  DEBUG((DEBUG_INFO, "Corvane - Invalid input SkuId, the default SKU Id will be used.\n"));
  // An unknown id also drops a SKU selected earlier: after 5 was chosen, a request for 7 leaves 0
  // current.
  PcdHeaderOf(FALSE)->CurrentSkuId = 0;
}

UINTN EFIAPI DxePcdGetSku(VOID) {
  return static_cast<UINTN>(PcdCurrentSkuId());
}

UINTN EFIAPI DxePcdGetSize(IN UINTN TokenNumber) {
  if (!PcdIsValidToken(TokenNumber)) {
    return 0;
  }
  BOOLEAN PeiFlag = PcdIsPeiToken(TokenNumber);
  // The raw table entry is needed here because a SKU-resolved descriptor has no datum bits, and
  // its size would look like that of a pointer value.
  UINT32 Raw = PcdRawLocalToken(PeiFlag, PcdTableIndex(PeiFlag, TokenNumber));
  if (PcdDatumSize(Raw) != 0) {
    return PcdDatumSize(Raw);
  }
  UINTN MaxSize = 0;
  // Only pointer values get here, with a datum size of 0; their current size comes from the size
  // table and can change with writes. The lookup takes a zero-based number, so token 1 is passed
  // as 0. The maximum size is not reported.
  return PcdGetCurrentSize(TokenNumber - 1, &MaxSize);
}

UINTN EFIAPI DxePcdGetSizeEx(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber) {
  return DxePcdGetSize(PcdMapExToken(Guid, ExTokenNumber));
}

// The second argument of the lookup is the size the token must have, so a 1-byte get of a 4-byte
// token yields 0 rather than part of the value.
UINT8 EFIAPI DxePcdGet8(IN UINTN TokenNumber) {
  return ReadAs<UINT8>(PcdReadValue(TokenNumber, 1));
}
UINT16 EFIAPI DxePcdGet16(IN UINTN TokenNumber) {
  return ReadAs<UINT16>(PcdReadValue(TokenNumber, 2));
}
UINT32 EFIAPI DxePcdGet32(IN UINTN TokenNumber) {
  return ReadAs<UINT32>(PcdReadValue(TokenNumber, 4));
}
UINT64 EFIAPI DxePcdGet64(IN UINTN TokenNumber) {
  return ReadAs<UINT64>(PcdReadValue(TokenNumber, 8));
}
// Size 0 asks for a pointer value, matching the datum size of 0 in its descriptor. The address
// itself is the result, so it is not passed through ReadAs.
VOID *EFIAPI DxePcdGetPtr(IN UINTN TokenNumber) {
  return PcdReadValue(TokenNumber, 0);
}
// The lookup is told only the size of 1, the same request that an 8-bit get makes.
BOOLEAN EFIAPI DxePcdGetBool(IN UINTN TokenNumber) {
  return ReadAs<BOOLEAN>(PcdReadValue(TokenNumber, 1));
}

UINT8 EFIAPI DxePcdGet8Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber) {
  return ReadAs<UINT8>(PcdExReadValue(Guid, ExTokenNumber, 1));
}
UINT16 EFIAPI DxePcdGet16Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber) {
  return ReadAs<UINT16>(PcdExReadValue(Guid, ExTokenNumber, 2));
}
UINT32 EFIAPI DxePcdGet32Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber) {
  return ReadAs<UINT32>(PcdExReadValue(Guid, ExTokenNumber, 4));
}
UINT64 EFIAPI DxePcdGet64Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber) {
  return ReadAs<UINT64>(PcdExReadValue(Guid, ExTokenNumber, 8));
}
VOID *EFIAPI DxePcdGetPtrEx(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber) {
  return PcdExReadValue(Guid, ExTokenNumber, 0);
}
BOOLEAN EFIAPI DxePcdGetBoolEx(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber) {
  return ReadAs<BOOLEAN>(PcdExReadValue(Guid, ExTokenNumber, 1));
}

// The fixed-size sets pass the address of their own parameter, which is valid only until the call
// returns.
EFI_STATUS EFIAPI DxePcdSet8(IN UINTN TokenNumber, IN UINT8 Value) {
  return PcdWriteFixedValue(TokenNumber, &Value, sizeof(Value));
}
EFI_STATUS EFIAPI DxePcdSet16(IN UINTN TokenNumber, IN UINT16 Value) {
  return PcdWriteFixedValue(TokenNumber, &Value, sizeof(Value));
}
EFI_STATUS EFIAPI DxePcdSet32(IN UINTN TokenNumber, IN UINT32 Value) {
  return PcdWriteFixedValue(TokenNumber, &Value, sizeof(Value));
}
EFI_STATUS EFIAPI DxePcdSet64(IN UINTN TokenNumber, IN UINT64 Value) {
  return PcdWriteFixedValue(TokenNumber, &Value, sizeof(Value));
}
// SizeOfBuffer goes through as a pointer because it is in and out, and TRUE marks the write as one
// of a pointer value; the fixed-size sets use a separate helper that takes the size by value.
EFI_STATUS EFIAPI DxePcdSetPtr(IN UINTN TokenNumber, IN OUT UINTN *SizeOfBuffer, IN VOID *Buffer) {
  return PcdWriteValue(TokenNumber, Buffer, SizeOfBuffer, TRUE);
}
EFI_STATUS EFIAPI DxePcdSetBool(IN UINTN TokenNumber, IN BOOLEAN Value) {
  return PcdWriteFixedValue(TokenNumber, &Value, sizeof(Value));
}

// The write helpers take the token number before the GUID, the reverse of this member's own
// parameters.
EFI_STATUS EFIAPI DxePcdSet8Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber, IN UINT8 Value) {
  return PcdExWriteFixedValue(ExTokenNumber, Guid, &Value, sizeof(Value));
}
EFI_STATUS EFIAPI DxePcdSet16Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber, IN UINT16 Value) {
  return PcdExWriteFixedValue(ExTokenNumber, Guid, &Value, sizeof(Value));
}
EFI_STATUS EFIAPI DxePcdSet32Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber, IN UINT32 Value) {
  return PcdExWriteFixedValue(ExTokenNumber, Guid, &Value, sizeof(Value));
}
EFI_STATUS EFIAPI DxePcdSet64Ex(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber, IN UINT64 Value) {
  return PcdExWriteFixedValue(ExTokenNumber, Guid, &Value, sizeof(Value));
}
EFI_STATUS EFIAPI DxePcdSetPtrEx(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber, IN OUT UINTN *SizeOfBuffer,
                                 IN VOID *Buffer) {
  return PcdExWriteValue(ExTokenNumber, Guid, Buffer, SizeOfBuffer, TRUE);
}
EFI_STATUS EFIAPI DxePcdSetBoolEx(IN CONST EFI_GUID *Guid, IN UINTN ExTokenNumber, IN BOOLEAN Value) {
  return PcdExWriteFixedValue(ExTokenNumber, Guid, &Value, sizeof(Value));
}

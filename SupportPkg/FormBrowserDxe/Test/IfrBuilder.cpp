/*
 * Builds HII form packages byte by byte for the tests. The integer and GUID helpers give little
 * field strings, Op joins them behind an opcode header, and the named builders supply fixed fields
 * for the opcodes the tests use most. PackageList then joins the opcodes into one list that the
 * formset reader can take. Nothing checks nesting or field sizes, so tests can make malformed
 * packages on purpose, and every opened scope needs its own End.
 */
#include "IfrBuilder.h"

#include <Library/MemoryAllocationLib.h>

#include <cstring>

const EFI_GUID kTestFormSet = {0x6a1d0e52, 0x3b7c, 0x4f0a, {0x9e, 0x11, 0x2d, 0x5b, 0x7c, 0x80, 0x01, 0x01}};
const EFI_GUID kTestStore = {0x6a1d0e52, 0x3b7c, 0x4f0a, {0x9e, 0x11, 0x2d, 0x5b, 0x7c, 0x80, 0x01, 0x02}};

namespace {

// Lowest byte first: 0x1234 with a Count of 2 gives 34 12. Higher bytes are dropped, and Count
// must not exceed 8, or the shift would pass the width of the value.
Bytes Little(UINT64 Value, size_t Count) {
  Bytes Out(Count);
  for (size_t Index = 0; Index < Count; ++Index) {
    Out[Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
  return Out;
}

}  // namespace

Bytes U8(UINT8 Value) {
  return Little(Value, 1);
}
Bytes U16(UINT16 Value) {
  return Little(Value, 2);
}
Bytes U32(UINT32 Value) {
  return Little(Value, 4);
}
Bytes U64(UINT64 Value) {
  return Little(Value, 8);
}

Bytes GuidBytes(const EFI_GUID &Guid) {
  Bytes Out(sizeof(Guid));
  // Copies the GUID as it lies in memory, so its integer fields have the byte order of the host.
  std::memcpy(Out.data(), &Guid, sizeof(Guid));
  return Out;
}

// Scope opens a nesting level that the caller must close with End.
Bytes Op(UINT8 OpCode, bool Scope, std::initializer_list<Bytes> Fields) {
  Bytes Out = {OpCode, 0};
  for (const Bytes &Field : Fields) {
    Out.insert(Out.end(), Field.begin(), Field.end());
  }
  // The length counts the two header bytes and shares its byte with the scope bit: one field byte
  // with a scope gives 3 | 0x80 = 0x83. Only seven bits hold the length, so an opcode can't exceed
  // 127 bytes.
  Out[1] = static_cast<UINT8>(Out.size() | (Scope ? 0x80 : 0));
  return Out;
}

Bytes End() {
  return Op(EFI_IFR_END_OP, false);
}
Bytes FormSet(const EFI_GUID &Guid) {
  return Op(EFI_IFR_FORM_SET_OP, true, {GuidBytes(Guid), U16(1), U16(2), U8(0)});
}
Bytes Form(UINT16 FormId) {
  return Op(EFI_IFR_FORM_OP, true, {U16(FormId), U16(1)});
}

Bytes VarStore(UINT16 Id, UINT16 Size) {
  return Op(EFI_IFR_VARSTORE_OP, false, {GuidBytes(kTestStore), U16(Id), U16(Size), {'C', 'f', 'g', 0}});
}

// The header shared by all questions, 11 bytes long: prompt and help string ids 1 and 2, then the
// arguments in this order.
Bytes Question(UINT16 QuestionId, UINT16 VarStoreId, UINT16 Offset, UINT8 Flags) {
  Bytes Out = U16(1);
  for (const Bytes &Field : {U16(2), U16(QuestionId), U16(VarStoreId), U16(Offset), U8(Flags)}) {
    Out.insert(Out.end(), Field.begin(), Field.end());
  }
  return Out;
}

// These flags are the check box's own; those of the question header keep their default.
Bytes CheckBox(UINT16 QuestionId, UINT16 VarStoreId, UINT16 Offset, UINT8 Flags, bool Scope) {
  return Op(EFI_IFR_CHECKBOX_OP, Scope, {Question(QuestionId, VarStoreId, Offset), U8(Flags)});
}

Bytes Numeric(UINT16 QuestionId, UINT16 VarStoreId, UINT16 Offset, UINT8 Size, bool Scope) {
  // Size is an exponent: 0 to 3 give 1, 2, 4 or 8 bytes for each of minimum 0, maximum 100 and
  // step 1.
  size_t Width = size_t{1} << Size;
  return Op(
      EFI_IFR_NUMERIC_OP, Scope,
      {Question(QuestionId, VarStoreId, Offset), U8(Size), Little(0, Width), Little(100, Width), Little(1, Width)});
}

Bytes String(UINT16 QuestionId, UINT16 VarStoreId, UINT16 Offset, UINT8 MaxSize) {
  return Op(EFI_IFR_STRING_OP, false, {Question(QuestionId, VarStoreId, Offset), U8(0), U8(MaxSize), U8(0)});
}

// Always opens a scope, since its options follow inside it. Values are one byte wide, from 0 to 9.
Bytes OneOf(UINT16 QuestionId, UINT16 VarStoreId, UINT16 Offset) {
  return Op(EFI_IFR_ONE_OF_OP, true, {Question(QuestionId, VarStoreId, Offset), U8(0), U8(0), U8(9), U8(1)});
}

Bytes Option(UINT8 Flags, UINT8 Type, UINT64 Value) {
  // Type 7, a string, carries a two-byte string id; for other types only the low byte of Value is
  // written.
  return Op(EFI_IFR_ONE_OF_OPTION_OP, false, {U16(1), U8(Flags), U8(Type), Little(Value, Type == 7 ? 2 : 1)});
}

Bytes Default(UINT16 DefaultId, UINT8 Type, UINT64 Value) {
  // The shift is right only for the numeric types 0 to 3, so string and boolean are picked out
  // before it.
  size_t Width = Type == EFI_IFR_TYPE_STRING ? 2 : Type == EFI_IFR_TYPE_BOOLEAN ? 1 : size_t{1} << Type;
  return Op(EFI_IFR_DEFAULT_OP, false, {U16(DefaultId), U8(Type), Little(Value, Width)});
}

Bytes Text() {
  return Op(EFI_IFR_TEXT_OP, false, {U16(1), U16(2), U16(1)});
}

// Returns a pool copy and sets Size to its length in bytes.
UINT8 *PackageList(const std::vector<Bytes> &OpCodes, UINTN *Size) {
  Bytes Body;
  for (const Bytes &OpCode : OpCodes) {
    Body.insert(Body.end(), OpCode.begin(), OpCode.end());
  }
  Bytes List = GuidBytes(kTestFormSet);
  // List header, forms package header, opcodes and end package: 10 bytes of opcodes give 20 + 4 +
  // 10 + 4 = 38.
  UINT32 Total = static_cast<UINT32>(sizeof(EFI_HII_PACKAGE_LIST_HEADER) + 4 + Body.size() + 4);
  Bytes Length = U32(Total);
  List.insert(List.end(), Length.begin(), Length.end());
  // A package header keeps the length in the low 24 bits and the type in the top 8. The length
  // includes the header's own 4 bytes.
  Bytes Forms = U32(static_cast<UINT32>((4 + Body.size()) | (EFI_HII_PACKAGE_FORMS << 24)));
  List.insert(List.end(), Forms.begin(), Forms.end());
  List.insert(List.end(), Body.begin(), Body.end());
  Bytes EndPackage = U32(4 | (EFI_HII_PACKAGE_END << 24));
  List.insert(List.end(), EndPackage.begin(), EndPackage.end());
  *Size = List.size();
  return static_cast<UINT8 *>(AllocateCopyPool(List.size(), List.data()));
}

// Reading flattened device trees (the devicetree format's DTB blob): the
// header check, the memory reservation block and a walk over the structure
// block that never leaves the structure and strings blocks. All numbers in a
// blob are big-endian. Results are 0 or a negative FDT_ERR_* number; the
// numbers are the ones the format's tools use, so results compare one to one.
#pragma once

#include <Base.h>

#define FDT_MAGIC 0xD00DFEEDu
// The magic of a blob still being written sequentially (no finished header).
#define FDT_SW_MAGIC 0x2FF20112u
#define FDT_FIRST_SUPPORTED_VERSION 2u
#define FDT_LAST_SUPPORTED_VERSION 17u

// Structure block tokens.
#define FDT_BEGIN_NODE 1u
#define FDT_END_NODE 2u
#define FDT_PROP 3u
#define FDT_NOP 4u
#define FDT_END 9u

#define FDT_ERR_BADOFFSET 4
#define FDT_ERR_BADSTATE 7
#define FDT_ERR_TRUNCATED 8
#define FDT_ERR_BADMAGIC 9
#define FDT_ERR_BADVERSION 10
#define FDT_ERR_BADSTRUCTURE 11

// The header of version 17; earlier versions end sooner (FdtHeaderSize).
typedef struct {
  UINT32 Magic;
  UINT32 TotalSize;
  UINT32 OffDtStruct;
  UINT32 OffDtStrings;
  UINT32 OffMemRsvMap;
  UINT32 Version;
  UINT32 LastCompVersion;
  UINT32 BootCpuidPhys;
  UINT32 SizeDtStrings;
  UINT32 SizeDtStruct;
} FDT_HEADER;
static_assert(sizeof(FDT_HEADER) == 40);
static_assert(OFFSET_OF(FDT_HEADER, OffDtStruct) == 8 && OFFSET_OF(FDT_HEADER, Version) == 20);
static_assert(OFFSET_OF(FDT_HEADER, SizeDtStrings) == 32 && OFFSET_OF(FDT_HEADER, SizeDtStruct) == 36);

typedef struct {
  UINT64 Address;
  UINT64 Size;
} FDT_RESERVE_ENTRY;
static_assert(sizeof(FDT_RESERVE_ENTRY) == 16 && OFFSET_OF(FDT_RESERVE_ENTRY, Size) == 8);

// Big-endian reads at any alignment.
UINT32 EFIAPI FdtRead32(IN CONST VOID *At);
UINT64 EFIAPI FdtRead64(IN CONST VOID *At);

// A header field, e.g. FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, TotalSize)).
inline UINT32 FdtHeaderField(CONST VOID *Blob, UINTN FieldOffset) {
  return FdtRead32(static_cast<CONST UINT8 *>(Blob) + FieldOffset);
}
inline UINT32 FdtTotalSize(CONST VOID *Blob) {
  return FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, TotalSize));
}
inline UINT32 FdtVersion(CONST VOID *Blob) {
  return FdtHeaderField(Blob, OFFSET_OF(FDT_HEADER, Version));
}

// Bytes of the header that a blob of Version carries.
UINT32 EFIAPI FdtHeaderSize(IN UINT32 Version);

// 0 when the blob (at least sizeof (FDT_HEADER) readable bytes) has a sound
// header: the magic, a version this reader understands, and the memory
// reservation, structure and strings blocks inside TotalSize. Nothing past
// the header is read.
INTN EFIAPI FdtCheckHeader(IN CONST VOID *Blob);

// The number of memory reservations (the entries before the first of size
// zero), or -FDT_ERR_TRUNCATED when the list runs past TotalSize. Reads only
// inside TotalSize, which must be readable.
INTN EFIAPI FdtNumMemRsv(IN CONST VOID *Blob);

// Entry Index of the reservation block; -FDT_ERR_BADOFFSET when it lies
// outside TotalSize, or the header's error.
INTN EFIAPI FdtGetMemRsv(IN CONST VOID *Blob, IN INTN Index, OUT UINT64 *Address, OUT UINT64 *Size);

// One step of the structure walk. Name is the node or property name (zero
// terminated, inside its block); Value and Length the property's value.
typedef struct {
  UINT32 Token;
  UINT32 Offset;  // of the token, from the start of the structure block
  CONST CHAR8 *Name;
  CONST UINT8 *Value;
  UINT32 Length;
} FDT_ITEM;

typedef struct {
  CONST UINT8 *Blob;
  UINT32 Version;
  UINT64 StructBase;
  UINT64 StructSize;
  UINT64 StringsBase;
  UINT64 StringsSize;
  UINT64 Next;  // offset of the next token in the structure block
  BOOLEAN Ended;
} FDT_WALK;

// Starts a walk over a blob that passed FdtCheckHeader and whose TotalSize
// bytes are readable.
VOID EFIAPI FdtWalkStart(IN CONST VOID *Blob, OUT FDT_WALK *Walk);

// The next item: 0 with *Item filled (an unknown token is returned as it is
// and ends the walk, as FDT_END does). -FDT_ERR_TRUNCATED: the token itself
// lies past the structure block, or a property's name runs past the strings
// block; -FDT_ERR_BADSTRUCTURE: a node name or a property runs past the
// structure block; -FDT_ERR_BADOFFSET: a property's name offset lies outside
// the strings block. Item then holds the offset of the failing token. After
// an end or an error every call returns -FDT_ERR_BADSTRUCTURE.
INTN EFIAPI FdtWalkNext(IN OUT FDT_WALK *Walk, OUT FDT_ITEM *Item);

// The binary PCD database (format version 6) that the build generates and
// the PCD driver decodes: the header, the records its tables hold and the
// bit fields of a token's descriptor. Both databases, the earlier phase's
// (handed over in a GUID HOB) and the driver's own, share this layout. All
// fields are little-endian; every offset counts from the database's start.
#pragma once

#include <Uefi.h>

inline EFI_GUID gPcdDxeDatabaseGuid = {0x3c7d193c, 0x682c, 0x4c14, {0xa6, 0x8f, 0x55, 0x2d, 0xea, 0x4f, 0x43, 0x7e}};
inline EFI_GUID gPcdDatabaseHobGuid = {0xea296d92, 0x0b69, 0x423c, {0x8c, 0x28, 0x33, 0xb4, 0xe0, 0xa9, 0x12, 0x68}};
// The PCD driver's firmware file, whose raw section is the driver's database.
inline EFI_GUID gCorvaneFileGuid = {0x80cf7257, 0x87ab, 0x47f9, {0xa3, 0xfe, 0xd5, 0x0b, 0x76, 0xd8, 0x95, 0x41}};

#define PCD_DATABASE_VERSION 6u

#pragma pack(push, 1)

struct PCD_DATABASE_HEADER {
  EFI_GUID Signature;
  UINT32 Version;
  UINT32 Length;  // the initialised image; ZeroFillSize zero bytes follow it in memory
  UINT64 CurrentSkuId;
  UINT32 ZeroFillSize;
  UINT32 LocalTokenTableOffset;
  UINT32 ExMapTableOffset;
  UINT32 GuidTableOffset;
  UINT32 StringTableOffset;
  UINT32 SizeTableOffset;
  UINT32 SkuIdTableOffset;
  UINT32 NameTableOffset;  // 0: no names
  UINT16 LocalTokenCount;
  UINT16 ExTokenCount;
  UINT16 GuidTableCount;
  UINT16 Pad;
};
static_assert(sizeof(PCD_DATABASE_HEADER) == 72);
static_assert(OFFSET_OF(PCD_DATABASE_HEADER, Version) == 16);
static_assert(OFFSET_OF(PCD_DATABASE_HEADER, Length) == 20);
static_assert(OFFSET_OF(PCD_DATABASE_HEADER, CurrentSkuId) == 24);
static_assert(OFFSET_OF(PCD_DATABASE_HEADER, ZeroFillSize) == 32);
static_assert(OFFSET_OF(PCD_DATABASE_HEADER, LocalTokenTableOffset) == 36);
static_assert(OFFSET_OF(PCD_DATABASE_HEADER, ExMapTableOffset) == 40);
static_assert(OFFSET_OF(PCD_DATABASE_HEADER, GuidTableOffset) == 44);
static_assert(OFFSET_OF(PCD_DATABASE_HEADER, StringTableOffset) == 48);
static_assert(OFFSET_OF(PCD_DATABASE_HEADER, SizeTableOffset) == 52);
static_assert(OFFSET_OF(PCD_DATABASE_HEADER, SkuIdTableOffset) == 56);
static_assert(OFFSET_OF(PCD_DATABASE_HEADER, NameTableOffset) == 60);
static_assert(OFFSET_OF(PCD_DATABASE_HEADER, LocalTokenCount) == 64);
static_assert(OFFSET_OF(PCD_DATABASE_HEADER, ExTokenCount) == 66);
static_assert(OFFSET_OF(PCD_DATABASE_HEADER, GuidTableCount) == 68);

// One row of the ex map: a token of a token space and its system-wide
// number (a row of the driver's database counts the earlier tokens in).
struct PCD_EX_MAP_ENTRY {
  UINT32 ExTokenNumber;
  UINT16 TokenNumber;
  UINT16 ExGuidIndex;
};
static_assert(sizeof(PCD_EX_MAP_ENTRY) == 8);
static_assert(OFFSET_OF(PCD_EX_MAP_ENTRY, TokenNumber) == 4);
static_assert(OFFSET_OF(PCD_EX_MAP_ENTRY, ExGuidIndex) == 6);

// Both indices are string-table offsets of NUL-terminated ASCII names.
struct PCD_NAME_ENTRY {
  UINT32 TokenSpaceNameIndex;
  UINT32 PcdNameIndex;
};
static_assert(sizeof(PCD_NAME_ENTRY) == 8);
static_assert(OFFSET_OF(PCD_NAME_ENTRY, PcdNameIndex) == 4);

struct PCD_VPD_ENTRY {
  UINT32 Offset;  // into the vital-product-data region
};
static_assert(sizeof(PCD_VPD_ENTRY) == 4);

struct PCD_STRING_ENTRY {
  UINT32 StringIndex;  // string-table offset of the value
};
static_assert(sizeof(PCD_STRING_ENTRY) == 4);

// A value kept in a UEFI variable; the database holds its default.
struct PCD_HII_VARIABLE_ENTRY {
  UINT32 NameIndex;      // string-table offset of the UCS-2 variable name
  UINT32 DefaultOffset;  // the default, or (string default) a u32 string-table offset of it
  UINT16 GuidIndex;      // GUID-table index of the vendor GUID
  UINT16 VariableOffset;
  UINT32 Attributes;  // 0: the variable's own, or NV+BS+RT for a new one
  UINT16 Property;
  UINT16 Reserved;
};
static_assert(sizeof(PCD_HII_VARIABLE_ENTRY) == 20);
static_assert(OFFSET_OF(PCD_HII_VARIABLE_ENTRY, DefaultOffset) == 4);
static_assert(OFFSET_OF(PCD_HII_VARIABLE_ENTRY, GuidIndex) == 8);
static_assert(OFFSET_OF(PCD_HII_VARIABLE_ENTRY, VariableOffset) == 10);
static_assert(OFFSET_OF(PCD_HII_VARIABLE_ENTRY, Attributes) == 12);
static_assert(OFFSET_OF(PCD_HII_VARIABLE_ENTRY, Property) == 16);

#define PCD_HII_PROPERTY_LOCK 0x0001u  // lock the variable once the variable-lock protocol exists

// The record of a token whose value differs per SKU: an array of one
// element per id of the token's own SKU-id table, in that table's order.
struct PCD_SKU_HEAD {
  UINT32 ValuesOffset;
  UINT32 SkuTableOffset;
};
static_assert(sizeof(PCD_SKU_HEAD) == 8);
static_assert(OFFSET_OF(PCD_SKU_HEAD, SkuTableOffset) == 4);

#pragma pack(pop)

// The descriptor of one token (an entry of the local token table).
#define PCD_STORAGE_MASK 0xF0000000u
#define PCD_STORAGE_DATA 0x00000000u
#define PCD_STORAGE_STRING 0x10000000u
#define PCD_SKU_ENABLED_BIT 0x20000000u
#define PCD_STORAGE_VPD 0x40000000u
#define PCD_STORAGE_HII 0x80000000u
#define PCD_STORAGE_HII_STRING_DEFAULT 0x90000000u
#define PCD_DATUM_MASK 0x0F000000u
#define PCD_DATUM_SHIFT 24
#define PCD_DATUM_POINTER 0x00000000u
#define PCD_DATUM_UINT8 0x01000000u
#define PCD_DATUM_UINT16 0x02000000u
#define PCD_DATUM_UINT32 0x04000000u
#define PCD_DATUM_UINT64 0x08000000u
#define PCD_DATUM_BOOLEAN_BIT 0x00100000u
// Bit 20 is the boolean flag, not part of the offset.
#define PCD_TOKEN_OFFSET_MASK 0x00EFFFFFu

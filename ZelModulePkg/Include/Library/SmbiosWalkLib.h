// Bounded walks over a published SMBIOS table: the structures one after
// the other, and the strings of a structure, never reading past the table.
#pragma once

#include <Guid/SmbiosTable.h>

// The extent of one published table and its version. Every walk stays
// inside [Start, End): a structure must have its 4-byte header, a length
// of at least 4 that fits, and its double NUL before End.
struct SMBIOS_TABLE_VIEW {
  CONST UINT8 *Start;
  CONST UINT8 *End;
  UINT8 Major;
  UINT8 Minor;
};

// One structure as found in a table: its formatted area and its whole size
// with the string set.
struct SMBIOS_STRUCTURE_VIEW {
  CONST UINT8 *Bytes;
  UINTN WholeSize;

  UINT8 Type() const { return Bytes[0]; }
  UINT8 Length() const { return Bytes[1]; }
  UINT16 Handle() const { return static_cast<UINT16>(Bytes[2] | Bytes[3] << 8); }
  // Whether Width bytes at Offset lie inside the formatted area.
  BOOLEAN Has(UINTN Offset, UINTN Width) const { return Offset + Width <= Length(); }
  UINT8 U8(UINTN Offset) const { return Bytes[Offset]; }
  UINT16 U16(UINTN Offset) const { return static_cast<UINT16>(Bytes[Offset] | Bytes[Offset + 1] << 8); }
  UINT32 U32(UINTN Offset) const { return U16(Offset) | static_cast<UINT32>(U16(Offset + 2)) << 16; }
  UINT64 U64(UINTN Offset) const { return U32(Offset) | static_cast<UINT64>(U32(Offset + 4)) << 32; }
};

enum class SmbiosWalk { Found, End, Damaged };

// The structure at At: Found with *Structure filled, End when At is at the
// table's end, Damaged when what lies there is no whole structure.
SmbiosWalk SmbiosStructureAt(IN CONST SMBIOS_TABLE_VIEW &Table, IN CONST UINT8 *At,
                             OUT SMBIOS_STRUCTURE_VIEW *Structure);
// String Number (from 1) of a structure, or NULL when it has none such.
CONST CHAR8 *SmbiosStringByNumber(IN CONST SMBIOS_STRUCTURE_VIEW &Structure, IN UINT8 Number);

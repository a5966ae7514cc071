// smbiosview's parts: the table access every walk goes through, the
// structure printer, the value decoders and the event-log reader.
#pragma once

#include <Guid/SmbiosTable.h>
#include <Library/SmbiosWalkLib.h>

#include "../UefiShellDebug1CommandsLib.h"

constexpr UINT8 SHOW_NONE = 0, SHOW_OUTLINE = 1, SHOW_NORMAL = 2, SHOW_DETAIL = 3, SHOW_ALL = 4;

// Version gates: the table's version is above Major.Minor.
BOOLEAN SmbiosVersionAbove(IN CONST SMBIOS_TABLE_VIEW &Table, IN UINT8 Major, IN UINT8 Minor);

// The field printer: header lines, then the fields by type at SHOW_NORMAL
// and above; EFI_UNSUPPORTED for an event log it cannot read.
EFI_STATUS SmbiosPrintStructureFields(IN CONST SMBIOS_TABLE_VIEW &Table, IN CONST SMBIOS_STRUCTURE_VIEW &Structure,
                                      IN UINT8 Level);

// The type-15 log area of a structure, at SHOW_DETAIL and above.
EFI_STATUS SmbiosPrintEventLog(IN CONST SMBIOS_STRUCTURE_VIEW &Structure);

// Decoders: each prints its label and, by level, the raw value or its
// meaning.
struct SMBIOS_TEXT_ROW {
  UINT16 Key;
  CONST CHAR16 *Text;
};
// The level rule every decoder follows: its label, then at SHOW_OUTLINE
// and SHOW_NORMAL the raw value; TRUE when the meaning is to follow.
BOOLEAN SmbiosDecodeLabel(IN CONST CHAR16 *Text, IN UINT64 Raw, IN UINT8 Level);
VOID SmbiosDecodeValue(IN CONST CHAR16 *Label, IN CONST SMBIOS_TEXT_ROW *Table, IN UINTN Rows, IN UINT32 Value,
                       IN UINT8 Level);
VOID SmbiosDecodeBits(IN CONST CHAR16 *Label, IN CONST SMBIOS_TEXT_ROW *Table, IN UINTN Rows, IN UINT32 Value,
                      IN UINT8 Level);
VOID SmbiosDisplayStructureType(IN UINT8 Type, IN UINT8 Level);
VOID SmbiosDecodeEventLogType(IN UINT8 Value, IN UINT8 Level);
VOID SmbiosDecodeEventLogDataFormat(IN UINT8 Value, IN UINT8 Level);
VOID SmbiosDecodePostResults1(IN UINT32 Value, IN UINT8 Level);
VOID SmbiosDecodePostResults2(IN UINT32 Value, IN UINT8 Level);
VOID SmbiosDecodeSystemManagementType(IN UINT32 Value, IN UINT8 Level);

#define SMBIOS_DECODE_VALUE(Label, Table, Value, Level) SmbiosDecodeValue(Label, Table, ARRAY_SIZE(Table), Value, Level)
#define SMBIOS_DECODE_BITS(Label, Table, Value, Level) SmbiosDecodeBits(Label, Table, ARRAY_SIZE(Table), Value, Level)

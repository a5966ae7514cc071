// The field rows the structure printer is made of: a field's offset, its
// form and label, and the version it needs.
#pragma once

#include "SmbiosView.h"

namespace SmbiosPrint {

enum class Form : UINT8 { S, X8, X16, X32, X64, D8, D16, D32, Dump };

struct FieldRow {
  UINT8 Offset;
  Form Kind;
  CONST CHAR8 *Label;
  UINT8 AboveMajor;  // the field needs a version above AboveMajor.AboveMinor
  UINT8 AboveMinor;
  UINT8 DumpSize;
};

constexpr UINTN Width(Form Kind, UINT8 DumpSize) {
  switch (Kind) {
    case Form::X16:
    case Form::D16:
      return 2;
    case Form::X32:
    case Form::D32:
      return 4;
    case Form::X64:
      return 8;
    case Form::Dump:
      return DumpSize;
    default:
      return 1;
  }
}

inline VOID PrintField(CONST SMBIOS_TABLE_VIEW &Table, CONST SMBIOS_STRUCTURE_VIEW &S, CONST FieldRow &Row) {
  if (!S.Has(Row.Offset, Width(Row.Kind, Row.DumpSize)) || !SmbiosVersionAbove(Table, Row.AboveMajor, Row.AboveMinor)) {
    return;
  }
  switch (Row.Kind) {
    case Form::S: {
      CONST CHAR8 *Text = SmbiosStringByNumber(S, S.U8(Row.Offset));
      ShellPrintFormat(-1, -1, u"%a: %a\n", Row.Label, Text != NULL ? Text : "");
      break;
    }
    case Form::X8:
      ShellPrintFormat(-1, -1, u"%a: 0x%x\n", Row.Label, S.U8(Row.Offset));
      break;
    case Form::X16:
      ShellPrintFormat(-1, -1, u"%a: 0x%x\n", Row.Label, S.U16(Row.Offset));
      break;
    case Form::X32:
      ShellPrintFormat(-1, -1, u"%a: 0x%x\n", Row.Label, S.U32(Row.Offset));
      break;
    case Form::X64:
      ShellPrintFormat(-1, -1, u"%a: 0x%lx\n", Row.Label, S.U64(Row.Offset));
      break;
    case Form::D8:
      ShellPrintFormat(-1, -1, u"%a: %d\n", Row.Label, S.U8(Row.Offset));
      break;
    case Form::D16:
      ShellPrintFormat(-1, -1, u"%a: %d\n", Row.Label, S.U16(Row.Offset));
      break;
    case Form::D32:
      ShellPrintFormat(-1, -1, u"%a: %d\n", Row.Label, S.U32(Row.Offset));
      break;
    case Form::Dump:
      ShellPrintFormat(-1, -1, u"Dump %a\r\nsize=%d:\r\n", Row.Label, Row.DumpSize);
      ShellCommandPrintHexDump(0, 0, Row.DumpSize, S.Bytes + Row.Offset);
      break;
  }
}

template <UINTN N>
inline VOID PrintFields(CONST SMBIOS_TABLE_VIEW &Table, CONST SMBIOS_STRUCTURE_VIEW &S, CONST FieldRow (&Rows)[N]) {
  for (CONST FieldRow &Row : Rows) {
    PrintField(Table, S, Row);
  }
}

// The on-board device type of types 10 and 41 (bits 6:0 of their byte).
VOID DecodeOnboardDeviceType(UINT8 Value, UINT8 Level);

// The types 5 to 14 and 18 to 42 that PrintInfo.cpp does not print itself;
// FALSE for a type they do not know.
BOOLEAN PrintDeviceTypes(CONST SMBIOS_TABLE_VIEW &Table, CONST SMBIOS_STRUCTURE_VIEW &S, UINT8 Level);
BOOLEAN PrintSystemTypes(CONST SMBIOS_TABLE_VIEW &Table, CONST SMBIOS_STRUCTURE_VIEW &S, UINT8 Level);

}  // namespace SmbiosPrint

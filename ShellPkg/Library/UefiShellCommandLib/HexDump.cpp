// Hex dumps in rows of 16 bytes: offset, the bytes in hex with a "-" in
// the middle, and the printable bytes between two "*".
#include "UefiShellCommandLibInternal.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/ShellLib.h>
#include <Library/UefiLib.h>

namespace {

constexpr UINTN kRowBytes = 16;

// One row's hex text ("41 42 ...-49 ...") and character text.
struct HexDumpRow {
  CHAR8 Hex[kRowBytes * 3 + 1];
  CHAR8 Chars[kRowBytes + 1];
};

VOID BuildRow(CONST UINT8 *Data, UINTN Size, HexDumpRow &Row) {
  constexpr CHAR8 kDigits[] = "0123456789ABCDEF";
  UINTN Out = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    UINT8 Byte = Data[Index];
    Row.Hex[Out++] = kDigits[Byte >> 4];
    Row.Hex[Out++] = kDigits[Byte & 0xF];
    Row.Hex[Out++] = Index == 7 ? '-' : ' ';
    Row.Chars[Index] = (Byte >= 0x20 && Byte <= 0x7A) ? (CHAR8)Byte : '.';
  }
  Row.Hex[Out] = '\0';
  Row.Chars[Size] = '\0';
}

// Calls Emit (Indent, Offset, Row) for every row of the data.
template <typename EmitRow>
BOOLEAN ForEachRow(UINTN Offset, UINTN DataSize, CONST VOID *Data, EmitRow Emit) {
  CONST UINT8 *Bytes = (CONST UINT8 *)Data;
  while (DataSize > 0) {
    UINTN Size = DataSize < kRowBytes ? DataSize : kRowBytes;
    HexDumpRow Row;
    BuildRow(Bytes, Size, Row);
    if (!Emit((UINT32)Offset, Row)) {
      return FALSE;
    }
    Bytes += Size;
    DataSize -= Size;
    Offset += Size;
  }
  return TRUE;
}

}  // namespace

VOID EFIAPI ShellCommandPrintHexDump(IN UINTN Indent, IN UINTN Offset, IN UINTN DataSize, IN CONST VOID *Data) {
  ForEachRow(Offset, DataSize, Data, [Indent](UINT32 RowOffset, HexDumpRow &Row) {
    ShellPrintFormat(-1, -1, u"%*a%08X: %-48a *%a*\r\n", Indent, "", RowOffset, Row.Hex, Row.Chars);
    return TRUE;
  });
}

CHAR16 *EFIAPI ShellCommandHexDumpToText(IN CHAR16 *Text OPTIONAL, IN UINTN Indent, IN UINTN Offset, IN UINTN DataSize,
                                         IN CONST VOID *Data) {
  CHAR16 *Result = Text;
  // A failed append ends the dump: going on would return a text without
  // its earlier rows.
  BOOLEAN Complete = ForEachRow(Offset, DataSize, Data, [&Result, Indent](UINT32 RowOffset, HexDumpRow &Row) {
    CHAR16 *Longer = CatSPrint(Result, u"%*a%08X: %-48a *%a*\r\n", Indent, "", RowOffset, Row.Hex, Row.Chars);
    if (Result != NULL) {
      FreePool(Result);
    }
    Result = Longer;
    return Longer != NULL;
  });
  return Complete ? Result : NULL;
}

// Printing to a text console, and formatted text appended to a pool string.
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

// Returns the number of characters printed, or 0 when the console refuses the text.
UINTN EFIAPI InternalPrint(IN CONST CHAR16 *Format, IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console, IN VA_LIST Marker) {
  ASSERT(Format != NULL);
  ASSERT(((UINTN)Format & 1) == 0);
  ASSERT(Console != NULL);

  // The PCD counts characters, and the extra one is the terminator. Longer output is cut to fit.
  UINTN BufferSize = (PcdGet32(PcdMaxPrintBufferSize) + 1) * sizeof(CHAR16);
  CHAR16 *Buffer = (CHAR16 *)AllocatePool(BufferSize);
  if (Buffer == NULL) {
    // Nothing was printed, and the count says so.
    return 0;
  }
  UINTN Return = UnicodeVSPrint(Buffer, BufferSize, Format, Marker);
  if (Console != NULL && Return > 0) {
    EFI_STATUS Status = Console->OutputString(Console, Buffer);
    if (EFI_ERROR(Status)) {
      Return = 0;
    }
  }
  FreePool(Buffer);
  return Return;
}

UINTN EFIAPI ZelUefiLib::Print(IN CONST CHAR16 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  UINTN Return = InternalPrint(Format, gST->ConOut, Marker);
  VA_END(Marker);
  return Return;
}

// String is neither changed nor freed; the result is a new pool buffer that the caller must free.
// A NULL String counts as empty.
CHAR16 *EFIAPI CatVSPrint(IN CHAR16 *String OPTIONAL, IN CONST CHAR16 *FormatString, IN VA_LIST Marker) {
  VA_LIST Copy;
  // The arguments are read twice, once to measure and once to format. Measuring uses up its list,
  // so it gets a copy.
  VA_COPY(Copy, Marker);
  UINTN Characters = SPrintLength(FormatString, Copy);
  VA_END(Copy);

  // A size past the address space cannot be allocated; computing it would
  // wrap into a small buffer that the formatting then overruns.
  UINTN Existing = String != NULL ? StrSize(String) : sizeof(CHAR16);
  if (Characters > (MAX_UINTN - Existing) / sizeof(CHAR16)) {
    return NULL;
  }
  // Existing already includes the terminator: "ab" takes 6 bytes, and three more characters make
  // 12.
  UINTN Size = Existing + Characters * sizeof(CHAR16);
  CHAR16 *BufferToReturn = (CHAR16 *)AllocatePool(Size);
  if (BufferToReturn == NULL) {
    return NULL;
  }
  // Without a String, this leaves an empty string for the StrLen below to measure.
  BufferToReturn[0] = 0;
  if (String != NULL) {
    RETURN_STATUS Status = StrCpyS(BufferToReturn, Size / sizeof(CHAR16), String);
    ASSERT_EFI_ERROR(Status);
  }
  // Writing starts on the old terminator, so the room needed is the new characters plus one.
  UnicodeVSPrint(BufferToReturn + StrLen(BufferToReturn), (Characters + 1) * sizeof(CHAR16), FormatString, Marker);
  ASSERT(StrSize(BufferToReturn) == Size);
  return BufferToReturn;
}

CHAR16 *EFIAPI ZelUefiLib::CatSPrint(IN CHAR16 *String OPTIONAL, IN CONST CHAR16 *FormatString, ...) {
  VA_LIST Marker;
  VA_START(Marker, FormatString);
  CHAR16 *Result = CatVSPrint(String, FormatString, Marker);
  VA_END(Marker);
  return Result;
}

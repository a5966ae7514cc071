// State and helpers shared by the handle-parsing library's sources.
#pragma once

#include <Library/BaseLib.h>
#include <Library/HandleParsingLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiLib.h>

struct HANDLE_INDEX_ENTRY {
  LIST_ENTRY Link;
  EFI_HANDLE Handle;
  UINTN Key;
};

// TRUE while the handle still exists in the handle database.
BOOLEAN InternalHandleExists(IN EFI_HANDLE Handle);

// Forgets the numbering; the next number request numbers all handles anew.
// Entries of an earlier machine are not freed: their pool is gone with it.
VOID InternalResetHandleIndex(VOID);

EFI_STATUS EFIAPI HandleParsingConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI HandleParsingDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// The static tables, each closed by a row without a GUID.
extern const GUID_NAME_ROW mGuidNameTableHost[];
extern const GUID_NAME_ROW mGuidNameTable[];
extern EFI_HII_HANDLE mHandleParsingHiiHandle;

// Empties and frees the run-time names.
VOID InternalResetGuidNames(BOOLEAN Free);
// A package string as a new pool string (NULL when missing).
CHAR16 *InternalString(IN EFI_STRING_ID Id);

// Appends the package string Id formatted with Arguments; on any failure
// the whole text is dropped.
template <typename... Args>
inline BOOLEAN InternalAppend(CHAR16 **Text, EFI_STRING_ID Id, Args... Arguments) {
  CHAR16 *Format = InternalString(Id);
  CHAR16 *Longer = NULL;
  if (Format != NULL && *Text != NULL) {
    Longer = CatSPrint(*Text, (CONST CHAR16 *)Format, Arguments...);
  }
  if (Format != NULL) {
    FreePool(Format);
  }
  if (*Text != NULL) {
    FreePool(*Text);
  }
  *Text = Longer;
  return Longer != NULL;
}

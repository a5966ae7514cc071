// Display names of GUIDs both ways, run-time registrations, and the names
// of memory types and pixel formats.
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PcdLib.h>
#include <Library/SortLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "UefiHandleParsingLibInternal.h"
#include "UefiHandleParsingLibStrDefs.h"

// Maps protocol GUIDs to rows holding a string ID and an optional dump function, and names back to
// GUIDs. Rows come from two static tables and from a pool array that grows as callers register
// names at run time. The names themselves live in an HII package list, which is added on first
// need and whose handle is shared by the whole library. HandleParsingDumpProtocolInfo uses the
// same lookup to reach a row's dump function. Two small tables at the end name memory types and
// pixel formats by value.
EFI_HII_HANDLE mHandleParsingHiiHandle = NULL;

// Run-time registrations, in registration order.
static GUID_NAME_ROW *mGuidNameList = NULL;
// Counts completed rows only; the array may have one unused slot beyond it after a failed
// insertion.
static UINTN mGuidNameListCount = 0;

static EFI_GUID mHandleParsingHiiGuid = HANDLE_PARSING_HII_GUID;

// With Free FALSE the state is only forgotten and nothing is released. With Free TRUE each row's
// GUID copy goes first, because the array holds the only pointers to them.
VOID InternalResetGuidNames(BOOLEAN Free) {
  if (Free) {
    for (UINTN Index = 0; Index < mGuidNameListCount; Index++) {
      FreePool(mGuidNameList[Index].Guid);
    }
    if (mGuidNameList != NULL) {
      FreePool(mGuidNameList);
    }
    if (mHandleParsingHiiHandle != NULL) {
      HiiRemovePackages(mHandleParsingHiiHandle);
    }
  }
  mGuidNameList = NULL;
  mGuidNameListCount = 0;
  mHandleParsingHiiHandle = NULL;
}

VOID EFIAPI HandleParsingInitHii(VOID) {
  // Makes repeated calls cheap and harmless. The handle stays NULL if adding the packages fails,
  // so a later call tries again.
  if (mHandleParsingHiiHandle == NULL) {
    mHandleParsingHiiHandle = HiiAddPackages(&mHandleParsingHiiGuid, gImageHandle, UefiHandleParsingLibStrings, NULL);
    ASSERT_NOT_NULL(mHandleParsingHiiHandle);
  }
}

// Loads the strings on demand, so callers need no set-up call. The result is a pool copy that the
// caller frees, or NULL.
CHAR16 *InternalString(IN EFI_STRING_ID Id) {
  HandleParsingInitHii();
  return HiiGetString(mHandleParsingHiiHandle, Id, NULL);
}

// Searches run-time rows first, then the host table if its PCD is set, then the main table. A row
// found in the run-time array is valid only until the next insertion, which may move that array.
CONST GUID_NAME_ROW *EFIAPI HandleParsingFindGuidRow(IN CONST EFI_GUID *Guid) {
  ASSERT_NOT_NULL(Guid);
  for (UINTN Index = 0; Index < mGuidNameListCount; Index++) {
    if (CompareGuid(mGuidNameList[Index].Guid, Guid)) {
      return &mGuidNameList[Index];
    }
  }
  if (PcdGetBool(PcdHandleParsingHostGuids)) {
    // Both static tables end with a row whose Guid is NULL.
    for (const GUID_NAME_ROW *Row = mGuidNameTableHost; Row->Guid != NULL; Row++) {
      if (CompareGuid(Row->Guid, Guid)) {
        return Row;
      }
    }
  }
  for (const GUID_NAME_ROW *Row = mGuidNameTable; Row->Guid != NULL; Row++) {
    if (CompareGuid(Row->Guid, Guid)) {
      return Row;
    }
  }
  return NULL;
}

CHAR16 *EFIAPI HandleParsingGetGuidName(IN CONST EFI_GUID *Guid, IN CONST CHAR8 *Language OPTIONAL) {
  HandleParsingInitHii();
  CONST GUID_NAME_ROW *Row = HandleParsingFindGuidRow(Guid);
  // A GUID without a row gets the text of STR_UNKNOWN_DEVICE, not a NULL result. The caller frees
  // the string.
  return HiiGetString(mHandleParsingHiiHandle, Row != NULL ? Row->StringId : STR_UNKNOWN_DEVICE, Language);
}

// TRUE when the row's name in Language equals Name without regard to case.
static BOOLEAN InternalRowNamed(CONST GUID_NAME_ROW *Row, CONST CHAR16 *Name, CONST CHAR8 *Language) {
  CHAR16 *Text = HiiGetString(mHandleParsingHiiHandle, Row->StringId, Language);
  if (Text == NULL) {
    return FALSE;
  }
  // StringNoCaseCompare has the signature of a sort callback, so it takes the addresses of the
  // string pointers.
  BOOLEAN Same = StringNoCaseCompare(&Text, &Name) == 0;
  FreePool(Text);
  return Same;
}

// Compares Name with each row's string in the given language, fetching and freeing one string per
// row. On success *Guid points at the row's own GUID, so the caller must not free it; when nothing
// matches it is left unchanged.
EFI_STATUS EFIAPI HandleParsingGetGuidFromName(IN CONST CHAR16 *Name, IN CONST CHAR8 *Language OPTIONAL,
                                               OUT EFI_GUID **Guid) {
  ASSERT_NOT_NULL(Guid);
  if (Guid == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  HandleParsingInitHii();
  // The static tables come first, so a run-time name cannot shadow them.
  if (PcdGetBool(PcdHandleParsingHostGuids)) {
    for (const GUID_NAME_ROW *Row = mGuidNameTableHost; Row->Guid != NULL; Row++) {
      if (InternalRowNamed(Row, Name, Language)) {
        *Guid = Row->Guid;
        return EFI_SUCCESS;
      }
    }
  }
  for (const GUID_NAME_ROW *Row = mGuidNameTable; Row->Guid != NULL; Row++) {
    if (InternalRowNamed(Row, Name, Language)) {
      *Guid = Row->Guid;
      return EFI_SUCCESS;
    }
  }
  for (UINTN Index = 0; Index < mGuidNameListCount; Index++) {
    if (InternalRowNamed(&mGuidNameList[Index], Name, Language)) {
      *Guid = mGuidNameList[Index].Guid;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Does not look for duplicates; HandleParsingAddGuidName does that before it calls here. The GUID
// is copied, so the caller's may go away afterwards.
EFI_STATUS EFIAPI HandleParsingInsertGuidRow(IN CONST EFI_GUID *Guid, IN CONST EFI_STRING_ID NameID,
                                             IN CONST HANDLE_PARSING_DUMP_FUNCTION DumpFunc OPTIONAL) {
  ASSERT_NOT_NULL(Guid);
  ASSERT(NameID != 0);
  GUID_NAME_ROW *Grown = (GUID_NAME_ROW *)ReallocatePool(
      mGuidNameListCount * sizeof(GUID_NAME_ROW), (mGuidNameListCount + 1) * sizeof(GUID_NAME_ROW), mGuidNameList);
  if (Grown == NULL) {
    // The rows already registered stay as they are.
    return EFI_OUT_OF_RESOURCES;
  }
  // Must be stored before anything else can fail, since ReallocatePool has already freed the old
  // array.
  mGuidNameList = Grown;
  GUID_NAME_ROW &Row = mGuidNameList[mGuidNameListCount];
  Row.Guid = (EFI_GUID *)AllocateCopyPool(sizeof(EFI_GUID), Guid);
  // The count has not moved, so the half-filled slot is never searched, and the next insertion
  // grows from the old count again.
  if (Row.Guid == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Row.StringId = NameID;
  Row.DumpInfo = DumpFunc;
  // Counted last, once the row is complete.
  mGuidNameListCount++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HandleParsingAddGuidName(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *Name,
                                           IN CONST CHAR8 *Language OPTIONAL) {
  if (Guid == NULL || Name == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Checked before the string is created, so a refused GUID adds nothing to the HII database.
  // GUIDs in the static tables are refused as well.
  if (HandleParsingFindGuidRow(Guid) != NULL) {
    return EFI_ACCESS_DENIED;
  }
  HandleParsingInitHii();
  // String ID 0 asks HII to create a new string; an ID of 0 coming back means it could not.
  EFI_STRING_ID Id = HiiSetString(mHandleParsingHiiHandle, 0, (EFI_STRING)Name, Language);
  if (Id == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Names added this way have no dump function, so HandleParsingDumpProtocolInfo returns NULL for
  // them.
  return HandleParsingInsertGuidRow(Guid, Id, NULL);
}

CHAR16 *EFIAPI HandleParsingDumpProtocolInfo(IN CONST EFI_HANDLE TheHandle, IN CONST EFI_GUID *Guid,
                                             IN CONST BOOLEAN Verbose) {
  CONST GUID_NAME_ROW *Row = HandleParsingFindGuidRow(Guid);
  if (Row == NULL || Row->DumpInfo == NULL) {
    return NULL;
  }
  return Row->DumpInfo(TheHandle, Verbose);
}

namespace {

// The position is the memory type value: 7 gives EfiConventionalMemory. Position 14 has no name,
// and its nullptr keeps the next entry in place.
constexpr const CHAR16 *kMemoryTypeNames[] = {u"EfiReservedMemoryType",
                                              u"EfiLoaderCode",
                                              u"EfiLoaderData",
                                              u"EfiBootServicesCode",
                                              u"EfiBootServicesData",
                                              u"EfiRuntimeServicesCode",
                                              u"EfiRuntimeServicesData",
                                              u"EfiConventionalMemory",
                                              u"EfiUnusableMemory",
                                              u"EfiACPIReclaimMemory",
                                              u"EfiACPIMemoryNVS",
                                              u"EfiMemoryMappedIO",
                                              u"EfiMemoryMappedIOPortSpace",
                                              u"EfiPalCode",
                                              nullptr,
                                              u"EfiMaxMemoryType"};

// Also indexed by value: 2 gives PixelBitMask.
constexpr const CHAR16 *kPixelFormatNames[] = {u"PixelRedGreenBlueReserved8BitPerColor",
                                               u"PixelBlueGreenRedReserved8BitPerColor", u"PixelBitMask",
                                               u"PixelBltOnly", u"PixelFormatMax"};

// Returns a pool copy for the caller to free. The range test must come before the table read,
// since Value comes straight from firmware data.
CHAR16 *CopyName(const CHAR16 *const *Names, UINTN Count, UINT32 Value) {
  // Firmware- and OS-defined memory types are legitimate values: no name,
  // but no assertion either.
  if (Value >= Count || Names[Value] == nullptr) {
    return NULL;
  }
  return (CHAR16 *)AllocateCopyPool(StrSize(Names[Value]), Names[Value]);
}

}  // namespace

CHAR16 *EFIAPI GetMemoryTypeName(IN UINT32 Memory) {
  return CopyName(kMemoryTypeNames, ARRAY_SIZE(kMemoryTypeNames), Memory);
}

CHAR16 *EFIAPI GetPixelFormatName(IN UINT32 Fmt) {
  return CopyName(kPixelFormatNames, ARRAY_SIZE(kPixelFormatNames), Fmt);
}

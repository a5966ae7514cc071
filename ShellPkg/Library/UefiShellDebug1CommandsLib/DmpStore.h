// The save file of dmpstore and the texts it prints. A save file is a
// sequence of records, each: NameSize (u32), DataSize (u32), the
// NUL-terminated UCS-2 name, the vendor GUID, the attributes (u32), the
// data, and a CRC32 of everything before it in the record; little-endian.
#pragma once

#include "UefiShellDebug1CommandsLib.h"

// One record as it lies in a file; Name and Data point into the file and
// may sit at any alignment.
struct DMP_STORE_RECORD {
  CONST UINT8 *Name;
  UINT32 NameSize;
  UINT32 DataSize;
  EFI_GUID Guid;
  UINT32 Attributes;
  CONST UINT8 *Data;
  UINT64 Length;  // of the whole record
};

// Bytes of a record; EFI_BAD_BUFFER_SIZE when that does not fit UINTN.
EFI_STATUS DmpStoreRecordSize(IN UINTN NameSize, IN UINTN DataSize, OUT UINTN *Length);

// Writes one record at Out, which has DmpStoreRecordSize bytes of room.
VOID DmpStoreBuildRecord(OUT UINT8 *Out, IN CONST CHAR16 *Name, IN CONST EFI_GUID &Guid, IN UINT32 Attributes,
                         IN CONST UINT8 *Data, IN UINTN DataSize);

// The record at the start of Bytes, when it lies whole within Size bytes
// (sizes checked in 64 bits), its name is a non-empty even size ending in
// its only NUL, and its CRC matches.
BOOLEAN DmpStoreParseRecord(IN CONST UINT8 *Bytes, IN UINTN Size, OUT DMP_STORE_RECORD *Record);

// TRUE when the whole of Bytes is a sequence of valid records.
BOOLEAN DmpStoreFileIsValid(IN CONST UINT8 *Bytes, IN UINTN Size);

// "NV+RT+BS" and the like, "Invalid" without a known bit; pool string.
CHAR16 *DmpStoreAttributesText(IN UINT32 Attributes);

// Two upper-case hexadecimal digits per byte; pool string.
CHAR16 *DmpStoreBytesToHexText(IN CONST UINT8 *Bytes, IN UINTN Count);

// The save-file records and the texts of dmpstore.
#include <Library/PrintLib.h>

#include "DmpStore.h"

namespace {

// Comes to 32 bytes: everything in a record except the name and the data, the closing CRC
// included.
constexpr UINTN kFixedBytes = 4 + 4 + sizeof(EFI_GUID) + 4 + 4;

// Works byte by byte, so Bytes may sit at any alignment. The top byte is widened first, because as
// a promoted int a value from 0x80 up would be shifted into the sign bit.
UINT32 Read32(CONST UINT8 *Bytes) {
  return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
}

VOID Write32(UINT8 *Bytes, UINT32 Value) {
  for (UINTN Index = 0; Index < 4; Index++) {
    Bytes[Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

UINT32 Crc32(CONST UINT8 *Bytes, UINTN Size) {
  UINT32 Crc = 0;
  gBS->CalculateCrc32(const_cast<UINT8 *>(Bytes), Size, &Crc);
  return Crc;
}

// A name of NameSize bytes whose only NUL is its last character.
BOOLEAN NameIsTerminated(CONST UINT8 *Name, UINT32 NameSize) {
  if (NameSize < sizeof(CHAR16) || NameSize % sizeof(CHAR16) != 0) {
    return FALSE;
  }
  // Stops before the last character, which the return tests instead: with NameSize 6, offsets 0
  // and 2 must not hold a NUL and offset 4 must.
  for (UINT32 Offset = 0; Offset + sizeof(CHAR16) < NameSize; Offset += sizeof(CHAR16)) {
    if (Name[Offset] == 0 && Name[Offset + 1] == 0) {
      return FALSE;
    }
  }
  return Name[NameSize - 2] == 0 && Name[NameSize - 1] == 0;
}

}  // namespace

EFI_STATUS DmpStoreRecordSize(IN UINTN NameSize, IN UINTN DataSize, OUT UINTN *Length) {
  if (NameSize > MAX_UINT32 || DataSize > MAX_UINT32 || DataSize > MAX_UINTN - kFixedBytes - NameSize) {
    return EFI_BAD_BUFFER_SIZE;
  }
  *Length = kFixedBytes + NameSize + DataSize;
  return EFI_SUCCESS;
}

VOID DmpStoreBuildRecord(OUT UINT8 *Out, IN CONST CHAR16 *Name, IN CONST EFI_GUID &Guid, IN UINT32 Attributes,
                         IN CONST UINT8 *Data, IN UINTN DataSize) {
  CONST UINTN NameSize = StrSize(Name);
  Write32(Out, static_cast<UINT32>(NameSize));
  Write32(Out + 4, static_cast<UINT32>(DataSize));
  // With a 10-byte name and 4 data bytes, the name lies at 8, the GUID at 18, the attributes at
  // 34, the data at 38 and the CRC at 42.
  CopyMem(Out + 8, Name, NameSize);
  CopyMem(Out + 8 + NameSize, &Guid, sizeof(EFI_GUID));
  Write32(Out + 24 + NameSize, Attributes);
  CopyMem(Out + 28 + NameSize, Data, DataSize);
  CONST UINTN CrcAt = 28 + NameSize + DataSize;
  Write32(Out + CrcAt, Crc32(Out, CrcAt));
}

BOOLEAN DmpStoreParseRecord(IN CONST UINT8 *Bytes, IN UINTN Size, OUT DMP_STORE_RECORD *Record) {
  if (Size < 8) {
    return FALSE;
  }
  Record->NameSize = Read32(Bytes);
  Record->DataSize = Read32(Bytes + 4);
  Record->Length = static_cast<UINT64>(kFixedBytes) + Record->NameSize + Record->DataSize;
  // Must come before any pointer is built from the sizes, which are read straight from the file.
  // Once Length is within Size, casting it to UINTN below loses nothing.
  if (Record->Length > Size) {
    return FALSE;
  }
  Record->Name = Bytes + 8;
  CONST UINT8 *After = Record->Name + Record->NameSize;
  CopyMem(&Record->Guid, After, sizeof(EFI_GUID));
  Record->Attributes = Read32(After + 16);
  Record->Data = After + 20;
  CONST UINTN CrcAt = static_cast<UINTN>(Record->Length) - 4;
  return NameIsTerminated(Record->Name, Record->NameSize) && Read32(Bytes + CrcAt) == Crc32(Bytes, CrcAt);
}

// Size 0 gives TRUE. An accepted record has at least 32 bytes and lies within what remains, so
// Offset advances on each pass and cannot run past Size.
BOOLEAN DmpStoreFileIsValid(IN CONST UINT8 *Bytes, IN UINTN Size) {
  UINTN Offset = 0;
  while (Offset < Size) {
    DMP_STORE_RECORD Record;
    if (!DmpStoreParseRecord(Bytes + Offset, Size - Offset, &Record)) {
      return FALSE;
    }
    Offset += static_cast<UINTN>(Record.Length);
  }
  return TRUE;
}

CHAR16 *DmpStoreAttributesText(IN UINT32 Attributes) {
  struct PART {
    BOOLEAN Set;
    CONST CHAR16 *Text;
  };
  // Runtime access prints RT+BS whether or not the boot service bit is set; the separate BS entry
  // requires its absence, so BS cannot appear twice.
  CONST BOOLEAN Runtime = (Attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0;
  CONST PART Parts[] = {
      {(Attributes & EFI_VARIABLE_NON_VOLATILE) != 0, u"+NV"},
      {Runtime, u"+RT+BS"},
      {!Runtime && (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) != 0, u"+BS"},
      {(Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0, u"+HR"},
      {(Attributes & EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS) != 0, u"+AW"},
      {(Attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) != 0, u"+AT"},
  };
  // Every part together: 17 characters.
  CHAR16 Text[24] = {};
  for (CONST PART &Part : Parts) {
    if (Part.Set) {
      StrCatS(Text, ARRAY_SIZE(Text), Part.Text);
    }
  }
  // Drops the leading plus: attributes 0x7 collect +NV+RT+BS and give NV+RT+BS.
  CONST CHAR16 *Result = Text[0] == 0 ? u"Invalid" : Text + 1;
  return static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Result), Result));
}

CHAR16 *DmpStoreBytesToHexText(IN CONST UINT8 *Bytes, IN UINTN Count) {
  // Keeps the byte count of 2 * Count digits and a NUL from overflowing.
  if (Count > (MAX_UINTN / sizeof(CHAR16) - 1) / 2) {
    return NULL;
  }
  CHAR16 *Text = static_cast<CHAR16 *>(AllocateZeroPool((2 * Count + 1) * sizeof(CHAR16)));
  if (Text == NULL) {
    return NULL;
  }
  CONST CHAR16 *Digits = u"0123456789ABCDEF";
  for (UINTN Index = 0; Index < Count; Index++) {
    // High half first, so 0xA5 becomes A5. The zeroed allocation supplies the NUL, and Count 0
    // gives an empty string.
    Text[2 * Index] = Digits[Bytes[Index] >> 4];
    Text[2 * Index + 1] = Digits[Bytes[Index] & 0x0F];
  }
  return Text;
}

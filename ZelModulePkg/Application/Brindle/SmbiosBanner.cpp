// The banner's values from the SMBIOS protocol's records or the published
// SMBIOS table: product name,
// processor, firmware version and installed memory. Every field is read
// only where its structure's formatted area covers it, so older, shorter
// records give no value instead of the bytes after them.
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/Smbios.h>

#include "FrontPage.h"

namespace {

constexpr UINT8 kTypeFirmware = 0, kTypeSystem = 1, kTypeProcessor = 4, kTypeMemoryArrayRange = 19;
constexpr UINT8 kSocketPopulated = 0x40;

// The string whose number lies at Offset, or none when the record is too
// short to hold that number.
CHAR16 *StringField(IN CONST SMBIOS_STRUCTURE_VIEW &Structure, IN UINTN Offset) {
  CHAR16 *String = NULL;
  GetSmbiosString(Structure, Structure.Has(Offset, 1) ? Structure.U8(Offset) : 0, &String);
  return String;
}

VOID Replace(IN OUT CHAR16 **Slot, IN CHAR16 *String) {
  if (*Slot != NULL) {
    FreePool(*Slot);
  }
  *Slot = String;
}

// A memory array mapped address range in MiB: the 32-bit fields count KiB,
// the extended ones (used when the start reads 0xFFFFFFFF) count bytes.
UINT64 RangeMegaBytes(IN CONST SMBIOS_STRUCTURE_VIEW &Structure) {
  if (!Structure.Has(4, 8)) {
    return 0;
  }
  const UINT32 Start = Structure.U32(4);
  if (Start != 0xFFFFFFFF) {
    return static_cast<UINT32>(Structure.U32(8) - Start + 1) >> 10;
  }
  if (!Structure.Has(0x0F, 16)) {
    return 0;
  }
  return (Structure.U64(0x17) - Structure.U64(0x0F) + 1) >> 20;
}

// Takes one structure's banner values: the first firmware, system and
// populated processor records, and every memory range.
VOID AddStructureToBanner(IN CONST SMBIOS_STRUCTURE_VIEW &Structure, IN OUT FRONT_PAGE_SMBIOS_BANNER *Banner,
                          IN OUT BOOLEAN *ProcessorFound) {
  switch (Structure.Type()) {
    case kTypeFirmware:
      Replace(&Banner->FirmwareVersion, StringField(Structure, 5));
      break;
    case kTypeSystem:
      Replace(&Banner->ProductName, StringField(Structure, 5));
      break;
    case kTypeProcessor:
      if (*ProcessorFound || !Structure.Has(0x18, 1) || (Structure.U8(0x18) & kSocketPopulated) == 0) {
        break;
      }
      *ProcessorFound = TRUE;
      Replace(&Banner->ProcessorVersion, StringField(Structure, 0x10));
      if (Structure.Has(0x16, 2)) {
        ConvertProcessorSpeedToString(Structure.U16(0x16), 6, &Banner->ProcessorSpeed);
      }
      break;
    case kTypeMemoryArrayRange:
      Banner->MemoryMegaBytes += RangeMegaBytes(Structure);
      break;
    default:
      break;
  }
}

}  // namespace

EFI_STATUS GetSmbiosString(IN CONST SMBIOS_STRUCTURE_VIEW &Structure, IN UINT8 Index, OUT CHAR16 **String) {
  if (Index == 0) {
    *String = static_cast<CHAR16 *>(AllocateZeroPool(sizeof(CHAR16)));
    return *String != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  CONST CHAR8 *Text = SmbiosStringByNumber(Structure, Index);
  if (Text == NULL || *Text == '\0') {
    *String = GetApplicationString(STR_MISSING_STRING);
    return *String != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  const UINTN Length = AsciiStrLen(Text) + 1;
  *String = static_cast<CHAR16 *>(AllocatePool(Length * sizeof(CHAR16)));
  if (*String == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  AsciiStrToUnicodeStrS(Text, *String, Length);
  return EFI_SUCCESS;
}

VOID ReadSmbiosBanner(IN CONST SMBIOS_TABLE_VIEW &Table, OUT FRONT_PAGE_SMBIOS_BANNER *Banner) {
  *Banner = {};
  Banner->Found = TRUE;
  BOOLEAN ProcessorFound = FALSE;
  SMBIOS_STRUCTURE_VIEW Structure;
  for (CONST UINT8 *At = Table.Start; SmbiosStructureAt(Table, At, &Structure) == SmbiosWalk::Found;
       At += Structure.WholeSize) {
    AddStructureToBanner(Structure, Banner, &ProcessorFound);
  }
}

BOOLEAN ReadSmbiosProtocolBanner(OUT FRONT_PAGE_SMBIOS_BANNER *Banner) {
  EFI_SMBIOS_PROTOCOL *Smbios = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiSmbiosProtocolGuid, NULL, reinterpret_cast<VOID **>(&Smbios)))) {
    return FALSE;
  }
  *Banner = {};
  Banner->Found = TRUE;
  BOOLEAN ProcessorFound = FALSE;
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TABLE_HEADER *Record = NULL;
  // Records are walked as tables of their own; the largest a record can be
  // (a formatted area of 255 bytes, 255 strings of the longest length and
  // the final NUL) bounds each, and its double NUL ends it first.
  constexpr UINTN kLargestRecord = 255 + 255 * (SMBIOS_STRING_MAX_LENGTH + 1) + 1;
  for (UINTN Count = 0; Count <= MAX_UINT16 && !EFI_ERROR(Smbios->GetNext(Smbios, &Handle, NULL, &Record, NULL));
       ++Count) {
    auto *Start = reinterpret_cast<CONST UINT8 *>(Record);
    SMBIOS_TABLE_VIEW One = {Start, Start + kLargestRecord, Smbios->MajorVersion, Smbios->MinorVersion};
    SMBIOS_STRUCTURE_VIEW Structure;
    if (SmbiosStructureAt(One, Start, &Structure) == SmbiosWalk::Found) {
      AddStructureToBanner(Structure, Banner, &ProcessorFound);
    }
  }
  return TRUE;
}

BOOLEAN PublishedSmbiosTable(OUT SMBIOS_TABLE_VIEW *Table) {
  VOID *Entry = NULL;
  if (!EFI_ERROR(LookUpConfigurationTable(&gEfiSmbios3TableGuid, &Entry)) && Entry != NULL) {
    auto *Entry64 = static_cast<CONST SMBIOS_TABLE_3_0_ENTRY_POINT *>(Entry);
    auto *Start = reinterpret_cast<CONST UINT8 *>(static_cast<UINTN>(ReadUnaligned64(&Entry64->TableAddress)));
    *Table = {Start, Start + ReadUnaligned32(&Entry64->TableMaximumSize), Entry64->MajorVersion, Entry64->MinorVersion};
    return TRUE;
  }
  if (!EFI_ERROR(LookUpConfigurationTable(&gEfiSmbiosTableGuid, &Entry)) && Entry != NULL) {
    auto *Entry32 = static_cast<CONST SMBIOS_TABLE_ENTRY_POINT *>(Entry);
    auto *Start = reinterpret_cast<CONST UINT8 *>(static_cast<UINTN>(ReadUnaligned32(&Entry32->TableAddress)));
    *Table = {Start, Start + ReadUnaligned16(&Entry32->TableLength), Entry32->MajorVersion, Entry32->MinorVersion};
    return TRUE;
  }
  return FALSE;
}

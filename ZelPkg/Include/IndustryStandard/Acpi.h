// The ACPI root pointer and the header every description table starts with
// (ACPI specification, sections 5.2.5 and 5.2.6). Little-endian, packed.
#pragma once

#include <Base.h>

#define EFI_ACPI_RSDP_SIGNATURE SIGNATURE_64('R', 'S', 'D', ' ', 'P', 'T', 'R', ' ')
#define EFI_ACPI_XSDT_SIGNATURE SIGNATURE_32('X', 'S', 'D', 'T')
#define EFI_ACPI_RSDT_SIGNATURE SIGNATURE_32('R', 'S', 'D', 'T')

#pragma pack(push, 1)
struct EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER {
  UINT64 Signature;
  UINT8 Checksum;  // the first 20 bytes sum to 0
  UINT8 OemId[6];
  UINT8 Revision;  // 2 and above: the fields from Length on exist
  UINT32 RsdtAddress;
  UINT32 Length;
  UINT64 XsdtAddress;
  UINT8 ExtendedChecksum;  // all Length bytes sum to 0
  UINT8 Reserved[3];
};

struct EFI_ACPI_DESCRIPTION_HEADER {
  UINT32 Signature;
  UINT32 Length;
  UINT8 Revision;
  UINT8 Checksum;
  UINT8 OemId[6];
  UINT64 OemTableId;
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
};
#pragma pack(pop)
static_assert(sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER) == 36, "RSDP layout");
static_assert(OFFSET_OF(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, RsdtAddress) == 16, "RSDP layout");
static_assert(OFFSET_OF(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, XsdtAddress) == 24, "RSDP layout");
static_assert(sizeof(EFI_ACPI_DESCRIPTION_HEADER) == 36, "ACPI description header layout");
static_assert(OFFSET_OF(EFI_ACPI_DESCRIPTION_HEADER, OemTableId) == 16, "ACPI description header layout");

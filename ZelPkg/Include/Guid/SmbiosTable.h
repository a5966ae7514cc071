// The configuration tables of the SMBIOS entry points (UEFI specification),
// and the entry-point and structure-header layouts (SMBIOS specification).
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiSmbiosTableGuid = {0xeb9d2d31, 0x2d88, 0x11d3, {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
inline EFI_GUID gEfiSmbios3TableGuid = {0xf2fd1544, 0x9794, 0x4a2c, {0x99, 0x2e, 0xe5, 0xbb, 0xcf, 0x20, 0xe3, 0x94}};

#pragma pack(push, 1)
// The 32-bit entry point of SMBIOS 2.x, anchor "_SM_".
struct SMBIOS_TABLE_ENTRY_POINT {
  UINT8 AnchorString[4];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT16 MaxStructureSize;
  UINT8 EntryPointRevision;
  UINT8 FormattedArea[5];
  UINT8 IntermediateAnchorString[5];
  UINT8 IntermediateChecksum;
  UINT16 TableLength;
  UINT32 TableAddress;
  UINT16 NumberOfSmbiosStructures;
  UINT8 SmbiosBcdRevision;
};
static_assert(sizeof(SMBIOS_TABLE_ENTRY_POINT) == 0x1F);
static_assert(__builtin_offsetof(SMBIOS_TABLE_ENTRY_POINT, TableAddress) == 0x18);

// The 64-bit entry point of SMBIOS 3.0, anchor "_SM3_".
struct SMBIOS_TABLE_3_0_ENTRY_POINT {
  UINT8 AnchorString[5];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT8 DocRev;
  UINT8 EntryPointRevision;
  UINT8 Reserved;
  UINT32 TableMaximumSize;
  UINT64 TableAddress;
};
static_assert(sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) == 0x18);
static_assert(__builtin_offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress) == 0x10);

struct SMBIOS_STRUCTURE {
  UINT8 Type;
  UINT8 Length;
  UINT16 Handle;
};
static_assert(sizeof(SMBIOS_STRUCTURE) == 4);
#pragma pack(pop)

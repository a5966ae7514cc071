// Hand-off blocks (PI specification, volume 3): the records an earlier boot
// phase leaves for the DXE phase, one after another in a list that ends with
// an end-of-list HOB. Every HOB starts with the generic header; HobLength
// counts the whole HOB.
#pragma once

#include <Uefi.h>

#define EFI_HOB_TYPE_HANDOFF 0x0001
#define EFI_HOB_TYPE_MEMORY_ALLOCATION 0x0002
#define EFI_HOB_TYPE_RESOURCE_DESCRIPTOR 0x0003
#define EFI_HOB_TYPE_GUID_EXTENSION 0x0004
#define EFI_HOB_TYPE_END_OF_HOB_LIST 0xFFFF

using EFI_BOOT_MODE = UINT32;
#define BOOT_WITH_FULL_CONFIGURATION 0x00
#define BOOT_WITH_MINIMAL_CONFIGURATION 0x01
#define BOOT_ASSUMING_NO_CONFIGURATION_CHANGES 0x02
#define BOOT_ON_S3_RESUME 0x11

struct EFI_HOB_GENERIC_HEADER {
  UINT16 HobType;
  UINT16 HobLength;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_HOB_GENERIC_HEADER) == 8, "EFI_HOB_GENERIC_HEADER layout");
static_assert(OFFSET_OF(EFI_HOB_GENERIC_HEADER, HobLength) == 2, "EFI_HOB_GENERIC_HEADER layout");

// The first HOB of every list.
#define EFI_HOB_HANDOFF_TABLE_VERSION 0x0009
struct EFI_HOB_HANDOFF_INFO_TABLE {
  EFI_HOB_GENERIC_HEADER Header;
  UINT32 Version;
  EFI_BOOT_MODE BootMode;
  EFI_PHYSICAL_ADDRESS EfiMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiMemoryBottom;
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryBottom;
  EFI_PHYSICAL_ADDRESS EfiEndOfHobList;  // address of the end-of-list HOB
};
static_assert(sizeof(EFI_HOB_HANDOFF_INFO_TABLE) == 56, "EFI_HOB_HANDOFF_INFO_TABLE layout");
static_assert(OFFSET_OF(EFI_HOB_HANDOFF_INFO_TABLE, BootMode) == 12, "EFI_HOB_HANDOFF_INFO_TABLE layout");
static_assert(OFFSET_OF(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList) == 48, "EFI_HOB_HANDOFF_INFO_TABLE layout");

#define EFI_RESOURCE_SYSTEM_MEMORY 0x00000000
#define EFI_RESOURCE_MEMORY_MAPPED_IO 0x00000001
#define EFI_RESOURCE_ATTRIBUTE_PRESENT 0x00000001
#define EFI_RESOURCE_ATTRIBUTE_INITIALIZED 0x00000002
#define EFI_RESOURCE_ATTRIBUTE_TESTED 0x00000004
#define EFI_RESOURCE_ATTRIBUTE_UNCACHEABLE 0x00000400

struct EFI_HOB_RESOURCE_DESCRIPTOR {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_GUID Owner;
  UINT32 ResourceType;
  UINT32 ResourceAttribute;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  UINT64 ResourceLength;
};
static_assert(sizeof(EFI_HOB_RESOURCE_DESCRIPTOR) == 48, "EFI_HOB_RESOURCE_DESCRIPTOR layout");
static_assert(OFFSET_OF(EFI_HOB_RESOURCE_DESCRIPTOR, PhysicalStart) == 32, "EFI_HOB_RESOURCE_DESCRIPTOR layout");

// A GUID-named block of data; the data follows the name.
struct EFI_HOB_GUID_TYPE {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_GUID Name;
};
static_assert(sizeof(EFI_HOB_GUID_TYPE) == 24, "EFI_HOB_GUID_TYPE layout");
static_assert(OFFSET_OF(EFI_HOB_GUID_TYPE, Name) == 8, "EFI_HOB_GUID_TYPE layout");

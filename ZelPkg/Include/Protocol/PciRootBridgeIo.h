// PCI root bridge I/O protocol (UEFI specification, PCI root bridge I/O
// chapter) and the ACPI address-space descriptors its Configuration member
// returns (ACPI, resource data types: QWORD address space, end tag).
#pragma once

#include <Uefi.h>

inline EFI_GUID gEfiPciRootBridgeIoProtocolGuid = {
    0x2f707ebb, 0x4a1a, 0x11d4, {0x9a, 0x38, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

#define ACPI_ADDRESS_SPACE_DESCRIPTOR 0x8A
#define ACPI_END_TAG_DESCRIPTOR 0x79

#define ACPI_ADDRESS_SPACE_TYPE_MEM 0x00
#define ACPI_ADDRESS_SPACE_TYPE_IO 0x01
#define ACPI_ADDRESS_SPACE_TYPE_BUS 0x02

#pragma pack(push, 1)

struct EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR {
  UINT8 Desc;
  UINT16 Len;  // bytes after Desc and Len: 0x2B
  UINT8 ResType;
  UINT8 GenFlag;
  UINT8 SpecificFlag;
  UINT64 AddrSpaceGranularity;
  UINT64 AddrRangeMin;
  UINT64 AddrRangeMax;
  UINT64 AddrTranslationOffset;
  UINT64 AddrLen;
};
static_assert(OFFSET_OF(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR, ResType) == 3, "address space descriptor layout");
static_assert(OFFSET_OF(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR, AddrSpaceGranularity) == 6,
              "address space descriptor layout");
static_assert(OFFSET_OF(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR, AddrLen) == 38, "address space descriptor layout");
static_assert(sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR) == 46, "address space descriptor layout");

struct EFI_ACPI_END_TAG_DESCRIPTOR {
  UINT8 Desc;
  UINT8 Checksum;
};
static_assert(sizeof(EFI_ACPI_END_TAG_DESCRIPTOR) == 2, "end tag layout");

#pragma pack(pop)

#define EFI_PCI_ATTRIBUTE_ISA_MOTHERBOARD_IO 0x0001
#define EFI_PCI_ATTRIBUTE_ISA_IO 0x0002
#define EFI_PCI_ATTRIBUTE_VGA_PALETTE_IO 0x0004
#define EFI_PCI_ATTRIBUTE_VGA_MEMORY 0x0008
#define EFI_PCI_ATTRIBUTE_VGA_IO 0x0010
#define EFI_PCI_ATTRIBUTE_IDE_PRIMARY_IO 0x0020
#define EFI_PCI_ATTRIBUTE_IDE_SECONDARY_IO 0x0040
#define EFI_PCI_ATTRIBUTE_MEMORY_WRITE_COMBINE 0x0080
#define EFI_PCI_ATTRIBUTE_MEMORY_CACHED 0x0800
#define EFI_PCI_ATTRIBUTE_MEMORY_DISABLE 0x1000
#define EFI_PCI_ATTRIBUTE_DUAL_ADDRESS_CYCLE 0x8000
#define EFI_PCI_ATTRIBUTE_ISA_IO_16 0x10000
#define EFI_PCI_ATTRIBUTE_VGA_PALETTE_IO_16 0x20000
#define EFI_PCI_ATTRIBUTE_VGA_IO_16 0x40000

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL;

enum EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH : UINT32 {
  EfiPciWidthUint8,
  EfiPciWidthUint16,
  EfiPciWidthUint32,
  EfiPciWidthUint64,
  EfiPciWidthFifoUint8,
  EfiPciWidthFifoUint16,
  EfiPciWidthFifoUint32,
  EfiPciWidthFifoUint64,
  EfiPciWidthFillUint8,
  EfiPciWidthFillUint16,
  EfiPciWidthFillUint32,
  EfiPciWidthFillUint64,
  EfiPciWidthMaximum
};

enum EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION : UINT32 {
  EfiPciOperationBusMasterRead,
  EfiPciOperationBusMasterWrite,
  EfiPciOperationBusMasterCommonBuffer,
  EfiPciOperationBusMasterRead64,
  EfiPciOperationBusMasterWrite64,
  EfiPciOperationBusMasterCommonBuffer64,
  EfiPciOperationMaximum
};

typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM)(IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                        IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                                                        IN UINT64 Address, IN UINT64 Mask,
                                                                        IN UINT64 Value, IN UINT64 Delay,
                                                                        OUT UINT64 *Result);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM)(IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                   IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                                                   IN UINT64 Address, IN UINTN Count,
                                                                   IN OUT VOID *Buffer);

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM Write;
};

typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_COPY_MEM)(IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                     IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                                                     IN UINT64 DestAddress, IN UINT64 SrcAddress,
                                                                     IN UINTN Count);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_MAP)(IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION Operation,
                                                                IN VOID *HostAddress, IN OUT UINTN *NumberOfBytes,
                                                                OUT EFI_PHYSICAL_ADDRESS *DeviceAddress,
                                                                OUT VOID **Mapping);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_UNMAP)(IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                  IN VOID *Mapping);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ALLOCATE_BUFFER)(IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                            IN EFI_ALLOCATE_TYPE Type,
                                                                            IN EFI_MEMORY_TYPE MemoryType,
                                                                            IN UINTN Pages, IN OUT VOID **HostAddress,
                                                                            IN UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FREE_BUFFER)(IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                        IN UINTN Pages, IN VOID *HostAddress);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FLUSH)(IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GET_ATTRIBUTES)(IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                           OUT UINT64 *Supports OPTIONAL,
                                                                           OUT UINT64 *Attributes OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_SET_ATTRIBUTES)(IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                           IN UINT64 Attributes,
                                                                           IN OUT UINT64 *ResourceBase OPTIONAL,
                                                                           IN OUT UINT64 *ResourceLength OPTIONAL);
// Resources: ACPI address-space descriptors closed by an end tag.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_CONFIGURATION)(IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                          OUT VOID **Resources);

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL {
  EFI_HANDLE ParentHandle;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM PollMem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM PollIo;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Io;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Pci;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_COPY_MEM CopyMem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_MAP Map;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_UNMAP Unmap;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ALLOCATE_BUFFER AllocateBuffer;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FREE_BUFFER FreeBuffer;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FLUSH Flush;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GET_ATTRIBUTES GetAttributes;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_SET_ATTRIBUTES SetAttributes;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_CONFIGURATION Configuration;
  UINT32 SegmentNumber;
};
static_assert(OFFSET_OF(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, Pci) == 7 * sizeof(VOID *), "root bridge I/O layout");
static_assert(OFFSET_OF(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, Configuration) == 17 * sizeof(VOID *),
              "root bridge I/O layout");
static_assert(OFFSET_OF(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, SegmentNumber) == 18 * sizeof(VOID *),
              "root bridge I/O layout");

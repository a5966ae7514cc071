// The DXE services table (PI specification, volume 2): the global coherency
// domain's memory and I/O space services and the dispatcher's services,
// published as a configuration table.
#pragma once

#include <Uefi.h>

// Lets a module call the DXE core through a table of function pointers: look this GUID up among
// the system table's configuration tables, then use the pointer found as an EFI_DXE_SERVICES. An
// address range normally goes through add, allocate, free and remove, in that order, and the
// descriptors report its current state. The code here has no logic; it fixes a binary contract.
// Enum values, field order and signatures must match the firmware that fills the table, and the
// static assertions stop the build when a size or a checked offset moves.
inline EFI_GUID gEfiDxeServicesTableGuid = {
    0x05ad34ba, 0x6f02, 0x4214, {0x95, 0x2e, 0x4d, 0xa0, 0x39, 0x8e, 0x2b, 0xb9}};

// Stored little-endian, the low byte 0x44 ('D') comes first in memory, so the bytes read as the
// text in order.
#define DXE_SERVICES_SIGNATURE 0x565245535f455844ULL  // "DXE_SERV"
// Major number in the upper 16 bits, minor in the lower: 1 and 70 give 0x00010046.
#define DXE_SERVICES_REVISION ((1 << 16) | 70)

// The values come from position (NonExistent is 0, Unaccepted 6), so a new type belongs just
// before Maximum, which is a bound and not a type.
enum EFI_GCD_MEMORY_TYPE : UINT32 {
  EfiGcdMemoryTypeNonExistent,
  EfiGcdMemoryTypeReserved,
  EfiGcdMemoryTypeSystemMemory,
  EfiGcdMemoryTypeMemoryMappedIo,
  EfiGcdMemoryTypePersistent,
  EfiGcdMemoryTypeMoreReliable,
  EfiGcdMemoryTypeUnaccepted,
  EfiGcdMemoryTypeMaximum
};

enum EFI_GCD_IO_TYPE : UINT32 { EfiGcdIoTypeNonExistent, EfiGcdIoTypeReserved, EfiGcdIoTypeIo, EfiGcdIoTypeMaximum };

// Chooses how the allocate calls use BaseAddress: the MaxAddress kinds read it as an upper limit,
// EfiGcdAllocateAddress as the exact start, and the Any kinds ignore its input. On success it
// receives the address chosen.
enum EFI_GCD_ALLOCATE_TYPE : UINT32 {
  EfiGcdAllocateAnySearchBottomUp,
  EfiGcdAllocateMaxAddressSearchBottomUp,
  EfiGcdAllocateAddress,
  EfiGcdAllocateAnySearchTopDown,
  EfiGcdAllocateMaxAddressSearchTopDown,
  EfiGcdMaxAllocateType
};

struct EFI_GCD_MEMORY_SPACE_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
  UINT64 Capabilities;
  // The attributes in force; they must lie within Capabilities, the set the range supports.
  UINT64 Attributes;
  EFI_GCD_MEMORY_TYPE GcdMemoryType;
  // The owner given at allocation; NULL while the range is not allocated.
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DeviceHandle;
};
// Four 8-byte fields make 32, the 4-byte type and 4 bytes of padding 40, two handles 56. This
// holds only with 8-byte pointers.
static_assert(sizeof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR) == 56, "EFI_GCD_MEMORY_SPACE_DESCRIPTOR layout");

struct EFI_GCD_IO_SPACE_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64 Length;
  EFI_GCD_IO_TYPE GcdIoType;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DeviceHandle;
};
static_assert(sizeof(EFI_GCD_IO_SPACE_DESCRIPTOR) == 40, "EFI_GCD_IO_SPACE_DESCRIPTOR layout");

typedef EFI_STATUS(EFIAPI *EFI_ADD_MEMORY_SPACE)(IN EFI_GCD_MEMORY_TYPE GcdMemoryType,
                                                 IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length,
                                                 IN UINT64 Capabilities);
// Alignment is a power-of-two exponent, not a byte count: 12 asks for a 4096-byte boundary.
typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_MEMORY_SPACE)(IN EFI_GCD_ALLOCATE_TYPE GcdAllocateType,
                                                      IN EFI_GCD_MEMORY_TYPE GcdMemoryType, IN UINTN Alignment,
                                                      IN UINT64 Length, IN OUT EFI_PHYSICAL_ADDRESS *BaseAddress,
                                                      IN EFI_HANDLE ImageHandle, IN EFI_HANDLE DeviceHandle OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_FREE_MEMORY_SPACE)(IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length);
// Undoes an add, whereas the free call only ends ownership and leaves the range in the map. An
// allocated range must be freed before it can be removed.
typedef EFI_STATUS(EFIAPI *EFI_REMOVE_MEMORY_SPACE)(IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length);
typedef EFI_STATUS(EFIAPI *EFI_GET_MEMORY_SPACE_DESCRIPTOR)(IN EFI_PHYSICAL_ADDRESS BaseAddress,
                                                            OUT EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor);
typedef EFI_STATUS(EFIAPI *EFI_SET_MEMORY_SPACE_ATTRIBUTES)(IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length,
                                                            IN UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_SET_MEMORY_SPACE_CAPABILITIES)(IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length,
                                                              IN UINT64 Capabilities);
// The map is a pool buffer that the caller releases with FreePool.
typedef EFI_STATUS(EFIAPI *EFI_GET_MEMORY_SPACE_MAP)(OUT UINTN *NumberOfDescriptors,
                                                     OUT EFI_GCD_MEMORY_SPACE_DESCRIPTOR **MemorySpaceMap);
typedef EFI_STATUS(EFIAPI *EFI_ADD_IO_SPACE)(IN EFI_GCD_IO_TYPE GcdIoType, IN EFI_PHYSICAL_ADDRESS BaseAddress,
                                             IN UINT64 Length);
typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_IO_SPACE)(IN EFI_GCD_ALLOCATE_TYPE GcdAllocateType,
                                                  IN EFI_GCD_IO_TYPE GcdIoType, IN UINTN Alignment, IN UINT64 Length,
                                                  IN OUT EFI_PHYSICAL_ADDRESS *BaseAddress, IN EFI_HANDLE ImageHandle,
                                                  IN EFI_HANDLE DeviceHandle OPTIONAL);
typedef EFI_STATUS(EFIAPI *EFI_FREE_IO_SPACE)(IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length);
typedef EFI_STATUS(EFIAPI *EFI_REMOVE_IO_SPACE)(IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length);
typedef EFI_STATUS(EFIAPI *EFI_GET_IO_SPACE_DESCRIPTOR)(IN EFI_PHYSICAL_ADDRESS BaseAddress,
                                                        OUT EFI_GCD_IO_SPACE_DESCRIPTOR *Descriptor);
typedef EFI_STATUS(EFIAPI *EFI_GET_IO_SPACE_MAP)(OUT UINTN *NumberOfDescriptors,
                                                 OUT EFI_GCD_IO_SPACE_DESCRIPTOR **IoSpaceMap);
// Runs the drivers of firmware volumes found since the last dispatch;
// EFI_NOT_FOUND when there was none to run.
typedef EFI_STATUS(EFIAPI *EFI_DISPATCH)(VOID);
// Only marks a driver that waits for an explicit request; a later Dispatch call runs it.
typedef EFI_STATUS(EFIAPI *EFI_SCHEDULE)(IN EFI_HANDLE FirmwareVolumeHandle, IN CONST EFI_GUID *FileName);
typedef EFI_STATUS(EFIAPI *EFI_TRUST)(IN EFI_HANDLE FirmwareVolumeHandle, IN CONST EFI_GUID *FileName);
typedef EFI_STATUS(EFIAPI *EFI_PROCESS_FIRMWARE_VOLUME)(IN CONST VOID *FirmwareVolumeHeader, IN UINTN Size,
                                                        OUT EFI_HANDLE *FirmwareVolumeHandle);

struct EFI_DXE_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_ADD_MEMORY_SPACE AddMemorySpace;
  EFI_ALLOCATE_MEMORY_SPACE AllocateMemorySpace;
  EFI_FREE_MEMORY_SPACE FreeMemorySpace;
  EFI_REMOVE_MEMORY_SPACE RemoveMemorySpace;
  EFI_GET_MEMORY_SPACE_DESCRIPTOR GetMemorySpaceDescriptor;
  EFI_SET_MEMORY_SPACE_ATTRIBUTES SetMemorySpaceAttributes;
  EFI_GET_MEMORY_SPACE_MAP GetMemorySpaceMap;
  EFI_ADD_IO_SPACE AddIoSpace;
  EFI_ALLOCATE_IO_SPACE AllocateIoSpace;
  EFI_FREE_IO_SPACE FreeIoSpace;
  EFI_REMOVE_IO_SPACE RemoveIoSpace;
  EFI_GET_IO_SPACE_DESCRIPTOR GetIoSpaceDescriptor;
  EFI_GET_IO_SPACE_MAP GetIoSpaceMap;
  EFI_DISPATCH Dispatch;
  EFI_SCHEDULE Schedule;
  EFI_TRUST Trust;
  EFI_PROCESS_FIRMWARE_VOLUME ProcessFirmwareVolume;
  // Sits last, away from the other memory services, because position is part of the contract:
  // moving it up would shift every pointer after it.
  EFI_SET_MEMORY_SPACE_CAPABILITIES SetMemorySpaceCapabilities;
};
static_assert(OFFSET_OF(EFI_DXE_SERVICES, AddMemorySpace) == 24, "EFI_DXE_SERVICES layout");
// Thirteen services precede Dispatch, seven for memory and six for I/O: 24 + 13 * 8 = 128 with
// 8-byte pointers.
static_assert(OFFSET_OF(EFI_DXE_SERVICES, Dispatch) == 24 + 13 * sizeof(VOID *), "EFI_DXE_SERVICES layout");
static_assert(sizeof(EFI_DXE_SERVICES) == 24 + 18 * sizeof(VOID *), "EFI_DXE_SERVICES layout");

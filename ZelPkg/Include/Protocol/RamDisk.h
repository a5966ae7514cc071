// RAM disk protocol (UEFI specification, section 13.20): registers a memory
// range as a disk with its own device path, and takes it away again.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>

inline EFI_GUID gEfiRamDiskProtocolGuid = {
    0xab38a0df, 0x6873, 0x44a9, {0x87, 0xe6, 0xd4, 0xeb, 0x56, 0x14, 0x84, 0x49}};

struct EFI_RAM_DISK_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_RAM_DISK_REGISTER_RAMDISK)(IN UINT64 RamDiskBase, IN UINT64 RamDiskSize,
                                                          IN EFI_GUID *RamDiskType,
                                                          IN EFI_DEVICE_PATH_PROTOCOL *ParentDevicePath OPTIONAL,
                                                          OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath);
typedef EFI_STATUS(EFIAPI *EFI_RAM_DISK_UNREGISTER_RAMDISK)(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath);

struct EFI_RAM_DISK_PROTOCOL {
  EFI_RAM_DISK_REGISTER_RAMDISK Register;
  EFI_RAM_DISK_UNREGISTER_RAMDISK Unregister;
};

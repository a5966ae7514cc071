// Firmware management on the display controller: its two firmware images
// (option ROM and EDID store), reported as version 3 descriptors laid out
// kDescriptorSize bytes apart, more than the structure, as a device may do
// to leave room for fields of later versions. Images cannot be read or
// written: only GetImageInfo is implemented.
#pragma once

#include <HostPkg/Machine.h>

#include <Protocol/FirmwareManagement.h>

namespace Host {

class FirmwareManagementDevice {
 public:
  static constexpr UINTN kDescriptorSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR) + 16;
  static constexpr UINT8 kDescriptorCount = 2;
  static constexpr UINT32 kPackageVersion = 0x00010002;

  explicit FirmwareManagementDevice(Machine &Owner);
  ~FirmwareManagementDevice();
  FirmwareManagementDevice(const FirmwareManagementDevice &) = delete;
  FirmwareManagementDevice &operator=(const FirmwareManagementDevice &) = delete;

  // Installs the protocol on Controller.
  void Start(EFI_HANDLE Controller);

  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Protocol() { return &Protocol_; }

 private:
  static EFI_STATUS EFIAPI GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, UINTN *ImageInfoSize,
                                        EFI_FIRMWARE_IMAGE_DESCRIPTOR *ImageInfo, UINT32 *DescriptorVersion,
                                        UINT8 *DescriptorCount, UINTN *DescriptorSize, UINT32 *PackageVersion,
                                        CHAR16 **PackageVersionName);

  Machine &Machine_;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL Protocol_{};
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace Host

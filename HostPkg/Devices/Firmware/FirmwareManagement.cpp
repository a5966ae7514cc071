// GetImageInfo of the display controller's firmware.
#include <HostPkg/FirmwareManagement.h>

#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// The image types are our own.
EFI_GUID gOptionRomImageType = {0x6f1d4a2e, 0x58c3, 0x4b7a, {0x9e, 0x21, 0x3c, 0x55, 0x0b, 0x7d, 0x19, 0xa4}};
EFI_GUID gEdidImageType = {0x0b9c77e1, 0x2d46, 0x4f08, {0x8a, 0x6b, 0xe4, 0x13, 0x92, 0x5f, 0xc0, 0x3d}};
CHAR16 gOptionRomName[] = u"Display option ROM";
CHAR16 gOptionRomVersion[] = u"1.2";
CHAR16 gEdidName[] = u"Display EDID";
CHAR16 gEdidVersion[] = u"1.4";
constexpr CHAR16 kPackageVersionName[] = u"Zel display firmware 1.2";

}  // namespace

FirmwareManagementDevice::FirmwareManagementDevice(Machine &Owner) : Machine_(Owner) {
  Protocol_.GetImageInfo = GetImageInfo;
}

FirmwareManagementDevice::~FirmwareManagementDevice() {
  if (Handle_ != nullptr) {
    Machine_.BootServices()->UninstallProtocolInterface(Handle_, &gEfiFirmwareManagementProtocolGuid, &Protocol_);
  }
}

void FirmwareManagementDevice::Start(EFI_HANDLE Controller) {
  EFI_HANDLE Handle = Controller;
  if (Machine_.BootServices()->InstallProtocolInterface(&Handle, &gEfiFirmwareManagementProtocolGuid,
                                                        EFI_NATIVE_INTERFACE, &Protocol_) != EFI_SUCCESS) {
    throw std::runtime_error("firmware management: cannot install the protocol");
  }
  Handle_ = Handle;
}

EFI_STATUS EFIAPI FirmwareManagementDevice::GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, UINTN *ImageInfoSize,
                                                         EFI_FIRMWARE_IMAGE_DESCRIPTOR *ImageInfo,
                                                         UINT32 *DescriptorVersion, UINT8 *DescriptorCount,
                                                         UINTN *DescriptorSize, UINT32 *PackageVersion,
                                                         CHAR16 **PackageVersionName) {
  if (This == nullptr || ImageInfoSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  constexpr UINTN kNeeded = kDescriptorSize * kDescriptorCount;
  if (*ImageInfoSize < kNeeded) {
    *ImageInfoSize = kNeeded;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (ImageInfo == nullptr || DescriptorVersion == nullptr || DescriptorCount == nullptr || DescriptorSize == nullptr ||
      PackageVersion == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_FIRMWARE_IMAGE_DESCRIPTOR Images[kDescriptorCount] = {};
  Images[0].ImageIndex = 1;
  Images[0].ImageTypeId = gOptionRomImageType;
  Images[0].ImageId = 1;
  Images[0].ImageIdName = gOptionRomName;
  Images[0].Version = 0x00010002;
  Images[0].VersionName = gOptionRomVersion;
  Images[0].Size = 0x10000;
  Images[0].AttributesSupported =
      IMAGE_ATTRIBUTE_IMAGE_UPDATABLE | IMAGE_ATTRIBUTE_RESET_REQUIRED | IMAGE_ATTRIBUTE_IN_USE;
  Images[0].AttributesSetting = IMAGE_ATTRIBUTE_IMAGE_UPDATABLE | IMAGE_ATTRIBUTE_IN_USE;
  Images[0].LowestSupportedImageVersion = 0x00010000;
  Images[0].HardwareInstance = 0;
  Images[1].ImageIndex = 2;
  Images[1].ImageTypeId = gEdidImageType;
  Images[1].ImageId = 2;
  Images[1].ImageIdName = gEdidName;
  Images[1].Version = 0x00000104;
  Images[1].VersionName = gEdidVersion;
  Images[1].Size = 128;
  Images[1].AttributesSupported = IMAGE_ATTRIBUTE_IN_USE;
  Images[1].AttributesSetting = IMAGE_ATTRIBUTE_IN_USE;
  Images[1].LowestSupportedImageVersion = 0x00000104;
  Images[1].HardwareInstance = 0;
  // The gap after each descriptor is zero.
  std::memset(ImageInfo, 0, kNeeded);
  for (UINTN I = 0; I < kDescriptorCount; ++I) {
    std::memcpy(reinterpret_cast<UINT8 *>(ImageInfo) + I * kDescriptorSize, &Images[I], sizeof(Images[I]));
  }
  *ImageInfoSize = kNeeded;
  *DescriptorVersion = EFI_FIRMWARE_IMAGE_DESCRIPTOR_VERSION;
  *DescriptorCount = kDescriptorCount;
  *DescriptorSize = kDescriptorSize;
  *PackageVersion = kPackageVersion;
  if (PackageVersionName != nullptr) {
    // The caller frees the name.
    VOID *Name = nullptr;
    if (Machine::Current().BootServices()->AllocatePool(EfiBootServicesData, sizeof(kPackageVersionName), &Name) !=
        EFI_SUCCESS) {
      return EFI_OUT_OF_RESOURCES;
    }
    std::memcpy(Name, kPackageVersionName, sizeof(kPackageVersionName));
    *PackageVersionName = static_cast<CHAR16 *>(Name);
  }
  return EFI_SUCCESS;
}

}  // namespace Host

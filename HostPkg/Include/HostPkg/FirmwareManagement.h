// Firmware management on the display controller: its two firmware images,
// reported as version 3 descriptors laid out kDescriptorSize bytes apart,
// more than the structure, as a device may do to leave room for fields of
// later versions.
//
// Image 1 is the option ROM, kRomSize bytes, updatable (a reset makes a new
// one run). A valid ROM starts with the PCI expansion-ROM signature 55 AA,
// holds its size in 512-byte units at offset 2, its version (UINT32, little
// endian) at kRomVersionOffset, and its bytes sum to zero; one older than
// the lowest supported version is refused. Image 2 is the monitor's EDID,
// read from the controller's discovered EDID and not updatable. The package
// version and its name can be set; no update needs authentication.
#pragma once

#include <Protocol/FirmwareManagement.h>
#include <HostPkg/Machine.h>

#include <string>
#include <vector>

namespace Host {

class FirmwareManagementDevice {
 public:
  static constexpr UINTN kDescriptorSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR) + 16;
  static constexpr UINT8 kDescriptorCount = 2;
  static constexpr UINT32 kPackageVersion = 0x00010002;
  static constexpr UINT32 kPackageVersionNameMaxLen = 63;
  static constexpr UINTN kRomSize = 0x10000;
  static constexpr UINTN kRomVersionOffset = 4;
  static constexpr UINT32 kRomVersion = 0x00010002;
  static constexpr UINT32 kRomLowestVersion = 0x00010000;

  explicit FirmwareManagementDevice(Machine &Owner);
  ~FirmwareManagementDevice();
  FirmwareManagementDevice(const FirmwareManagementDevice &) = delete;
  FirmwareManagementDevice &operator=(const FirmwareManagementDevice &) = delete;

  // Installs the protocol on Controller.
  void Start(EFI_HANDLE Controller);

  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Protocol() { return &Interface_.Protocol; }
  // The option ROM as the device holds it now.
  const std::vector<UINT8> &OptionRom() const { return Rom_; }
  // A valid option ROM of the given version, for tests and tools.
  static std::vector<UINT8> MakeOptionRom(UINT32 Version);

 private:
  struct Interface {
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL Protocol;
    FirmwareManagementDevice *Self;
  };
  static FirmwareManagementDevice *From(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This);
  // The IMAGE_UPDATABLE_* verdict on Image for image 1, and the version it
  // carries (0 when it has none).
  UINT32 Judge(const UINT8 *Image, UINTN ImageSize, UINT32 *Version) const;

  static EFI_STATUS EFIAPI GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, UINTN *ImageInfoSize,
                                        EFI_FIRMWARE_IMAGE_DESCRIPTOR *ImageInfo, UINT32 *DescriptorVersion,
                                        UINT8 *DescriptorCount, UINTN *DescriptorSize, UINT32 *PackageVersion,
                                        CHAR16 **PackageVersionName);
  static EFI_STATUS EFIAPI GetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, UINT8 ImageIndex, VOID *Image,
                                    UINTN *ImageSize);
  static EFI_STATUS EFIAPI SetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, UINT8 ImageIndex, CONST VOID *Image,
                                    UINTN ImageSize, CONST VOID *VendorCode,
                                    EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress, CHAR16 **AbortReason);
  static EFI_STATUS EFIAPI CheckImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, UINT8 ImageIndex, CONST VOID *Image,
                                      UINTN ImageSize, UINT32 *ImageUpdatable);
  static EFI_STATUS EFIAPI GetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, UINT32 *PackageVersion,
                                          CHAR16 **PackageVersionName, UINT32 *PackageVersionNameMaxLen,
                                          UINT64 *AttributesSupported, UINT64 *AttributesSetting);
  static EFI_STATUS EFIAPI SetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, CONST VOID *Image, UINTN ImageSize,
                                          CONST VOID *VendorCode, UINT32 PackageVersion,
                                          CONST CHAR16 *PackageVersionName);

  // A pool copy of Text for the caller to free, or nullptr.
  CHAR16 *PoolString(const std::u16string &Text);
  // The EDID the controller reports, or an empty one.
  std::vector<UINT8> Edid() const;

  Machine &Machine_;
  Interface Interface_{};
  EFI_HANDLE Handle_ = nullptr;
  std::vector<UINT8> Rom_;
  UINT32 RomVersion_ = kRomVersion;
  CHAR16 RomVersionName_[24] = {};  // rewritten in place: descriptors point at it
  UINT32 LastAttemptVersion_ = 0;
  UINT32 LastAttemptStatus_ = LAST_ATTEMPT_STATUS_SUCCESS;
  UINT32 PackageVersion_ = kPackageVersion;
  std::u16string PackageVersionName_;
};

}  // namespace Host

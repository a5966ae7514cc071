// Firmware management protocol (UEFI, section 23.1): the firmware images
// of a device, their versions and attributes.
#pragma once

#include <Uefi.h>

// Describes the binary interface through which a caller lists, reads, checks and replaces the
// firmware images of a device. GetImageInfo comes first: it fills an array of descriptors, and the
// ImageIndex found there names the image in GetImage, CheckImage and SetImage. The package calls
// work on the version of the whole set instead. The layout assertions hold the structures to the
// offsets that separately built firmware uses, with 8-byte pointers.
inline EFI_GUID gEfiFirmwareManagementProtocolGuid = {
    0x86c77a67, 0x0b97, 0x4633, {0xa1, 0x87, 0x49, 0x10, 0x4d, 0x06, 0x85, 0xc7}};

// These bits are read in pairs: a bit in AttributesSetting counts only when the same bit is set in
// AttributesSupported. With supported 0x3 and setting 0x1 the image is updatable and needs no
// reset; with supported 0x1 nothing is said about a reset.
#define IMAGE_ATTRIBUTE_IMAGE_UPDATABLE 0x0000000000000001ULL
#define IMAGE_ATTRIBUTE_RESET_REQUIRED 0x0000000000000002ULL
#define IMAGE_ATTRIBUTE_AUTHENTICATION_REQUIRED 0x0000000000000004ULL
#define IMAGE_ATTRIBUTE_IN_USE 0x0000000000000008ULL
#define IMAGE_ATTRIBUTE_UEFI_IMAGE 0x0000000000000010ULL

#define EFI_FIRMWARE_IMAGE_DESCRIPTOR_VERSION 3

// The descriptor of version 3; versions 1 and 2 are its first 88 and 96
// bytes.
struct EFI_FIRMWARE_IMAGE_DESCRIPTOR {
  // Starts at 1 for the first image, and is the value the other image calls take.
  UINT8 ImageIndex;
  EFI_GUID ImageTypeId;
  UINT64 ImageId;
  CHAR16 *ImageIdName;
  UINT32 Version;
  CHAR16 *VersionName;
  UINTN Size;
  UINT64 AttributesSupported;
  UINT64 AttributesSetting;
  UINT64 Compatibilities;
  UINT32 LowestSupportedImageVersion;
  // This field and the ones after it are there only from version 3 on, so check the returned
  // DescriptorVersion before reading them.
  UINT32 LastAttemptVersion;
  UINT32 LastAttemptStatus;
  UINT64 HardwareInstance;
};
static_assert(OFFSET_OF(EFI_FIRMWARE_IMAGE_DESCRIPTOR, ImageTypeId) == 4, "EFI_FIRMWARE_IMAGE_DESCRIPTOR layout");
// ImageTypeId ends at byte 20, and the 8-byte alignment of ImageId moves it to 24.
static_assert(OFFSET_OF(EFI_FIRMWARE_IMAGE_DESCRIPTOR, ImageId) == 24, "EFI_FIRMWARE_IMAGE_DESCRIPTOR layout");
static_assert(OFFSET_OF(EFI_FIRMWARE_IMAGE_DESCRIPTOR, Compatibilities) == 80, "EFI_FIRMWARE_IMAGE_DESCRIPTOR layout");
static_assert(OFFSET_OF(EFI_FIRMWARE_IMAGE_DESCRIPTOR, LowestSupportedImageVersion) == 88,
              "EFI_FIRMWARE_IMAGE_DESCRIPTOR layout");
static_assert(OFFSET_OF(EFI_FIRMWARE_IMAGE_DESCRIPTOR, HardwareInstance) == 104,
              "EFI_FIRMWARE_IMAGE_DESCRIPTOR layout");
static_assert(sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR) == 112, "EFI_FIRMWARE_IMAGE_DESCRIPTOR layout");

struct EFI_FIRMWARE_MANAGEMENT_PROTOCOL;

// Call once with a small *ImageInfoSize to get EFI_BUFFER_TOO_SMALL and the size needed, then
// again with a buffer of that size. Step through the result by *DescriptorSize, not by sizeof: in
// an array of 96-byte version 2 descriptors the third is at 192, where sizeof would give 224. The
// caller frees *PackageVersionName.
typedef EFI_STATUS(EFIAPI *EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_IMAGE_INFO)(
    IN EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, IN OUT UINTN *ImageInfoSize,
    IN OUT EFI_FIRMWARE_IMAGE_DESCRIPTOR *ImageInfo, OUT UINT32 *DescriptorVersion, OUT UINT8 *DescriptorCount,
    OUT UINTN *DescriptorSize, OUT UINT32 *PackageVersion, OUT CHAR16 **PackageVersionName);

// CheckImage's verdict bits.
#define IMAGE_UPDATABLE_VALID 0x0000000000000001ULL
// A successful status means only that the check ran; whether SetImage would take the image is in
// these bits.
#define IMAGE_UPDATABLE_INVALID 0x0000000000000002ULL
#define IMAGE_UPDATABLE_INVALID_TYPE 0x0000000000000004ULL
#define IMAGE_UPDATABLE_INVALID_OLD 0x0000000000000008ULL
#define IMAGE_UPDATABLE_VALID_WITH_VENDOR_CODE 0x0000000000000010ULL

// The package attributes of GetPackageInfo.
#define PACKAGE_ATTRIBUTE_VERSION_UPDATABLE 0x0000000000000001ULL
#define PACKAGE_ATTRIBUTE_RESET_REQUIRED 0x0000000000000002ULL
#define PACKAGE_ATTRIBUTE_AUTHENTICATION_REQUIRED 0x0000000000000004ULL

// A descriptor's LastAttemptStatus.
#define LAST_ATTEMPT_STATUS_SUCCESS 0x00000000
// Plain codes, not bits: 3 is a wrong version, not 1 and 2 together.
#define LAST_ATTEMPT_STATUS_ERROR_UNSUCCESSFUL 0x00000001
#define LAST_ATTEMPT_STATUS_ERROR_INSUFFICIENT_RESOURCES 0x00000002
#define LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION 0x00000003
#define LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT 0x00000004
#define LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR 0x00000005

// Completion runs from 1 to 100.
typedef EFI_STATUS(EFIAPI *EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS)(IN UINTN Completion);

typedef EFI_STATUS(EFIAPI *EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_IMAGE)(IN EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This,
                                                                       IN UINT8 ImageIndex, OUT VOID *Image,
                                                                       IN OUT UINTN *ImageSize);
// Progress may be NULL when the caller wants no reports. On failure *AbortReason may hold a pool
// string, which the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_FIRMWARE_MANAGEMENT_PROTOCOL_SET_IMAGE)(
    IN EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, IN UINT8 ImageIndex, IN CONST VOID *Image, IN UINTN ImageSize,
    IN CONST VOID *VendorCode, IN EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress, OUT CHAR16 **AbortReason);
typedef EFI_STATUS(EFIAPI *EFI_FIRMWARE_MANAGEMENT_PROTOCOL_CHECK_IMAGE)(IN EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This,
                                                                         IN UINT8 ImageIndex, IN CONST VOID *Image,
                                                                         IN UINTN ImageSize,
                                                                         OUT UINT32 *ImageUpdatable);
typedef EFI_STATUS(EFIAPI *EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_PACKAGE_INFO)(
    IN EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, OUT UINT32 *PackageVersion, OUT CHAR16 **PackageVersionName,
    OUT UINT32 *PackageVersionNameMaxLen, OUT UINT64 *AttributesSupported, OUT UINT64 *AttributesSetting);
typedef EFI_STATUS(EFIAPI *EFI_FIRMWARE_MANAGEMENT_PROTOCOL_SET_PACKAGE_INFO)(IN EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This,
                                                                              IN CONST VOID *Image, IN UINTN ImageSize,
                                                                              IN CONST VOID *VendorCode,
                                                                              IN UINT32 PackageVersion,
                                                                              IN CONST CHAR16 *PackageVersionName);

struct EFI_FIRMWARE_MANAGEMENT_PROTOCOL {
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_IMAGE_INFO GetImageInfo;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_IMAGE GetImage;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_SET_IMAGE SetImage;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_CHECK_IMAGE CheckImage;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_PACKAGE_INFO GetPackageInfo;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_SET_PACKAGE_INFO SetPackageInfo;
};
static_assert(sizeof(EFI_FIRMWARE_MANAGEMENT_PROTOCOL) == 6 * sizeof(VOID *),
              "EFI_FIRMWARE_MANAGEMENT_PROTOCOL layout");

// The display controller's firmware: image information, reading, checking
// and writing the option ROM, and the package version.
#include <HostPkg/FirmwareManagement.h>

#include <Protocol/EdidDiscovered.h>

#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// The image types are our own.
EFI_GUID gOptionRomImageType = {0x6f1d4a2e, 0x58c3, 0x4b7a, {0x9e, 0x21, 0x3c, 0x55, 0x0b, 0x7d, 0x19, 0xa4}};
// Callers match an image by its ImageTypeId, so the two images need different GUIDs, and a changed
// value makes existing update packages miss their target.
EFI_GUID gEdidImageType = {0x0b9c77e1, 0x2d46, 0x4f08, {0x8a, 0x6b, 0xe4, 0x13, 0x92, 0x5f, 0xc0, 0x3d}};
// The names stay writable arrays because the descriptor holds plain CHAR16 pointers. GetImageInfo
// hands out their addresses, so they need static lifetime and are not for the caller to free.
CHAR16 gOptionRomName[] = u"Display option ROM";
CHAR16 gEdidName[] = u"Display EDID";
CHAR16 gEdidVersion[] = u"1.4";
constexpr CHAR16 kPackageVersionName[] = u"Zel display firmware 1.2";

// Image indexes start at 1. The methods that take an index test only the range from this constant
// to kEdidIndex, so the values must stay consecutive and a further image has to move the upper
// end.
constexpr UINT8 kOptionRomIndex = 1;
constexpr UINT8 kEdidIndex = 2;
constexpr UINT8 kRomSignature0 = 0x55;
constexpr UINT8 kRomSignature1 = 0xAA;
// Byte 2 of an option ROM gives its length in these units.
constexpr UINTN kRomUnit = 512;
// The ROM goes to the device in this many steps, each one reported.
constexpr UINTN kWriteSteps = 4;

// Puts a little-endian value together byte by byte, so Bytes needs no alignment: 02 00 01 00 gives
// 0x00010002. Each byte is widened to UINT32 before its shift, because a byte of 0x80 or more
// shifted by 24 would not fit a signed int.
UINT32 ReadUint32(const UINT8 *Bytes) {
  return UINT32(Bytes[0]) | UINT32(Bytes[1]) << 8 | UINT32(Bytes[2]) << 16 | UINT32(Bytes[3]) << 24;
}

}  // namespace

// Fills the protocol table and builds the first ROM, but publishes nothing until Start.
// Interface_.Self holds the object's own address, so the object must stay where it was built.
FirmwareManagementDevice::FirmwareManagementDevice(Machine &Owner) : Machine_(Owner) {
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL &Fmp = Interface_.Protocol;
  Fmp.GetImageInfo = GetImageInfo;
  // The ZelPkg structure keeps these members untyped.
  Fmp.GetImage = &GetImage;
  Fmp.SetImage = &SetImage;
  Fmp.CheckImage = &CheckImage;
  Fmp.GetPackageInfo = &GetPackageInfo;
  Fmp.SetPackageInfo = &SetPackageInfo;
  // From reads this pointer back in every protocol call, so it has to be set before Start
  // publishes the interface.
  Interface_.Self = this;
  Rom_ = MakeOptionRom(kRomVersion);
  // This text is written by hand, not derived from kRomVersion, so the two must be changed
  // together. SetImage would spell version 0x00010002 this way.
  const std::u16string Name(u"1.2");
  std::memcpy(RomVersionName_, Name.c_str(), (Name.size() + 1) * sizeof(CHAR16));
  PackageVersionName_ = kPackageVersionName;
}

// The boot services keep a pointer to Interface_, which lies inside this object, so the protocol
// has to come off the handle before the memory goes. Handle_ is null when Start never succeeded,
// and then there is nothing to remove.
FirmwareManagementDevice::~FirmwareManagementDevice() {
  if (Handle_ != nullptr) {
    Machine_.BootServices()->UninstallProtocolInterface(Handle_, &gEfiFirmwareManagementProtocolGuid,
                                                        &Interface_.Protocol);
  }
}

// Publishes the protocol on Controller, which should be the handle that carries the EDID
// protocols, since Edid looks them up on that same handle.
void FirmwareManagementDevice::Start(EFI_HANDLE Controller) {
  EFI_HANDLE Handle = Controller;
  if (Machine_.BootServices()->InstallProtocolInterface(&Handle, &gEfiFirmwareManagementProtocolGuid,
                                                        EFI_NATIVE_INTERFACE, &Interface_.Protocol) != EFI_SUCCESS) {
    throw std::runtime_error("firmware management: cannot install the protocol");
  }
  // Stored only after the install succeeded, so the destructor never uninstalls something that was
  // not installed.
  Handle_ = Handle;
}

// Gets from the protocol pointer back to the device. The cast holds only while Protocol is the
// first member of Interface. A null This gives null, which each entry point turns into
// EFI_INVALID_PARAMETER.
FirmwareManagementDevice *FirmwareManagementDevice::From(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This) {
  return This == nullptr ? nullptr : reinterpret_cast<Interface *>(This)->Self;
}

// Builds a ROM that Judge accepts as long as Version is not below kRomLowestVersion: signature,
// length byte, version and a zero checksum must all agree with the tests there.
std::vector<UINT8> FirmwareManagementDevice::MakeOptionRom(UINT32 Version) {
  std::vector<UINT8> Rom(kRomSize, 0);
  Rom[0] = kRomSignature0;
  Rom[1] = kRomSignature1;
  // The length has to fit one byte, so kRomSize must be a multiple of 512 and at most 255 * 512 =
  // 130560 bytes.
  Rom[2] = static_cast<UINT8>(kRomSize / kRomUnit);
  for (UINTN Byte = 0; Byte < 4; Byte++) {
    // Lowest byte first, the order ReadUint32 expects.
    Rom[kRomVersionOffset + Byte] = static_cast<UINT8>(Version >> (8 * Byte));
  }
  // Some content, so that a read that drops bytes shows.
  for (UINTN Index = 16; Index + 1 < kRomSize; Index++) {
    // Adding the high part of the index makes the pattern differ from one 256-byte block to the
    // next: index 16 gives 112, index 272 gives 113. The last byte is left at zero for the
    // checksum.
    Rom[Index] = static_cast<UINT8>(Index * 7 + (Index >> 8));
  }
  UINT8 Sum = 0;
  for (UINT8 Byte : Rom) {
    Sum = static_cast<UINT8>(Sum + Byte);
  }
  // Makes all bytes add up to 0 modulo 256. With a sum of 0x30 the last byte becomes 0xD0; with a
  // sum of 0 the cast turns 0x100 into 0.
  Rom[kRomSize - 1] = static_cast<UINT8>(0x100 - Sum);
  return Rom;
}

// Classifies an image without changing the device; CheckImage and SetImage share it, so both give
// the same verdict. Image must not be null. Version is 0 when the header is not recognized, else
// the number found in the image, even if the verdict is a refusal.
UINT32 FirmwareManagementDevice::Judge(const UINT8 *Image, UINTN ImageSize, UINT32 *Version) const {
  *Version = 0;
  // The size test comes first, because it keeps the signature, length and version reads inside the
  // image.
  if (ImageSize < kRomVersionOffset + 4 || Image[0] != kRomSignature0 || Image[1] != kRomSignature1) {
    return IMAGE_UPDATABLE_INVALID_TYPE;
  }
  *Version = ReadUint32(Image + kRomVersionOffset);
  UINT8 Sum = 0;
  for (UINTN Index = 0; Index < ImageSize; Index++) {
    Sum = static_cast<UINT8>(Sum + Image[Index]);
  }
  // The real size, the size in the header and the checksum must all agree. A ROM cut short
  // therefore fails even if its remaining bytes happen to add up to 0.
  if (ImageSize != kRomSize || UINTN(Image[2]) * kRomUnit != ImageSize || Sum != 0) {
    return IMAGE_UPDATABLE_INVALID;
  }
  // Tested last, so that only an otherwise good ROM is called old. A version equal to the lowest
  // one passes.
  if (*Version < kRomLowestVersion) {
    return IMAGE_UPDATABLE_INVALID_OLD;
  }
  return IMAGE_UPDATABLE_VALID;
}

// Copies Text with its terminator into pool memory that the receiver frees. Returns null when the
// allocation fails, and each caller has to allow for that.
CHAR16 *FirmwareManagementDevice::PoolString(const std::u16string &Text) {
  VOID *Copy = nullptr;
  const UINTN Size = (Text.size() + 1) * sizeof(CHAR16);
  if (Machine_.BootServices()->AllocatePool(EfiBootServicesData, Size, &Copy) != EFI_SUCCESS) {
    return nullptr;
  }
  std::memcpy(Copy, Text.c_str(), Size);
  return static_cast<CHAR16 *>(Copy);
}

// Looks the EDID up on each call instead of keeping a copy. The result is empty before Start,
// without the protocol on the handle, or when the protocol carries no data.
std::vector<UINT8> FirmwareManagementDevice::Edid() const {
  EFI_EDID_DISCOVERED_PROTOCOL *Discovered = nullptr;
  if (Handle_ == nullptr ||
      Machine_.BootServices()->HandleProtocol(Handle_, &gEfiEdidDiscoveredProtocolGuid,
                                              reinterpret_cast<VOID **>(&Discovered)) != EFI_SUCCESS ||
      Discovered->Edid == nullptr) {
    return {};
  }
  return std::vector<UINT8>(Discovered->Edid, Discovered->Edid + Discovered->SizeOfEdid);
}

EFI_STATUS EFIAPI FirmwareManagementDevice::GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, UINTN *ImageInfoSize,
                                                         EFI_FIRMWARE_IMAGE_DESCRIPTOR *ImageInfo,
                                                         UINT32 *DescriptorVersion, UINT8 *DescriptorCount,
                                                         UINTN *DescriptorSize, UINT32 *PackageVersion,
                                                         CHAR16 **PackageVersionName) {
  FirmwareManagementDevice *Self = From(This);
  if (Self == nullptr || ImageInfoSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  constexpr UINTN kNeeded = kDescriptorSize * kDescriptorCount;
  // Only the size is tested here, ahead of the other pointers, so a caller can pass a size of 0
  // and a null ImageInfo to learn how much to allocate.
  if (*ImageInfoSize < kNeeded) {
    *ImageInfoSize = kNeeded;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (ImageInfo == nullptr || DescriptorVersion == nullptr || DescriptorCount == nullptr || DescriptorSize == nullptr ||
      PackageVersion == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Zeroed first, so fields not set below, such as the EDID's last attempt, read as 0.
  EFI_FIRMWARE_IMAGE_DESCRIPTOR Images[kDescriptorCount] = {};
  Images[0].ImageIndex = kOptionRomIndex;
  Images[0].ImageTypeId = gOptionRomImageType;
  Images[0].ImageId = 1;
  Images[0].ImageIdName = gOptionRomName;
  Images[0].Version = Self->RomVersion_;
  // This points into the device and is no copy: SetImage rewrites the text in place, so a
  // descriptor fetched earlier shows the new name after an update.
  Images[0].VersionName = Self->RomVersionName_;
  Images[0].Size = Self->Rom_.size();
  Images[0].AttributesSupported =
      IMAGE_ATTRIBUTE_IMAGE_UPDATABLE | IMAGE_ATTRIBUTE_RESET_REQUIRED | IMAGE_ATTRIBUTE_IN_USE;
  // A setting bit has meaning only where the supported bit is set, so the two masks are kept
  // alike.
  Images[0].AttributesSetting =
      IMAGE_ATTRIBUTE_IMAGE_UPDATABLE | IMAGE_ATTRIBUTE_RESET_REQUIRED | IMAGE_ATTRIBUTE_IN_USE;
  Images[0].LowestSupportedImageVersion = kRomLowestVersion;
  Images[0].LastAttemptVersion = Self->LastAttemptVersion_;
  Images[0].LastAttemptStatus = Self->LastAttemptStatus_;
  Images[0].HardwareInstance = 0;
  Images[1].ImageIndex = kEdidIndex;
  Images[1].ImageTypeId = gEdidImageType;
  Images[1].ImageId = 2;
  Images[1].ImageIdName = gEdidName;
  // Major version in the second byte and minor in the lowest, for 1.4. The ROM's version is split
  // differently, at 16 bits.
  Images[1].Version = 0x00000104;
  Images[1].VersionName = gEdidVersion;
  Images[1].Size = Self->Edid().size();
  Images[1].AttributesSupported = IMAGE_ATTRIBUTE_IN_USE;
  Images[1].AttributesSetting = IMAGE_ATTRIBUTE_IN_USE;
  Images[1].LowestSupportedImageVersion = 0x00000104;
  Images[1].HardwareInstance = 0;
  // The gap after each descriptor is zero.
  std::memset(ImageInfo, 0, kNeeded);
  for (UINTN I = 0; I < kDescriptorCount; ++I) {
    // Descriptors lie kDescriptorSize bytes apart, not sizeof apart, so callers must step by the
    // returned DescriptorSize.
    std::memcpy(reinterpret_cast<UINT8 *>(ImageInfo) + I * kDescriptorSize, &Images[I], sizeof(Images[I]));
  }
  *ImageInfoSize = kNeeded;
  *DescriptorVersion = EFI_FIRMWARE_IMAGE_DESCRIPTOR_VERSION;
  *DescriptorCount = kDescriptorCount;
  *DescriptorSize = kDescriptorSize;
  *PackageVersion = Self->PackageVersion_;
  if (PackageVersionName != nullptr) {
    // The caller frees the name.
    *PackageVersionName = Self->PoolString(Self->PackageVersionName_);
    if (*PackageVersionName == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FirmwareManagementDevice::GetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, UINT8 ImageIndex,
                                                     VOID *Image, UINTN *ImageSize) {
  FirmwareManagementDevice *Self = From(This);
  if (Self == nullptr || ImageSize == nullptr || ImageIndex < kOptionRomIndex || ImageIndex > kEdidIndex) {
    return EFI_INVALID_PARAMETER;
  }
  // Works on a copy of either image, so the size test and the copy below are the same for both. A
  // device without an EDID yields an empty image.
  const std::vector<UINT8> Bytes = ImageIndex == kOptionRomIndex ? Self->Rom_ : Self->Edid();
  if (*ImageSize < Bytes.size()) {
    *ImageSize = Bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Image == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(Image, Bytes.data(), Bytes.size());
  *ImageSize = Bytes.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FirmwareManagementDevice::CheckImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, UINT8 ImageIndex,
                                                       CONST VOID *Image, UINTN ImageSize, UINT32 *ImageUpdatable) {
  FirmwareManagementDevice *Self = From(This);
  if (Self == nullptr || Image == nullptr || ImageUpdatable == nullptr || ImageIndex < kOptionRomIndex ||
      ImageIndex > kEdidIndex) {
    return EFI_INVALID_PARAMETER;
  }
  // The EDID's attributes do not say updatable.
  if (ImageIndex == kEdidIndex) {
    return EFI_UNSUPPORTED;
  }
  // The version is needed only for the call. A check leaves the last-attempt record alone; only
  // SetImage writes it.
  UINT32 Version = 0;
  *ImageUpdatable = Self->Judge(static_cast<const UINT8 *>(Image), ImageSize, &Version);
  return EFI_SUCCESS;
}

// Judges the image, copies it in steps into a buffer of its own and only then swaps it in together
// with version, name and attempt record. A refused image changes nothing but the attempt record.
EFI_STATUS EFIAPI FirmwareManagementDevice::SetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, UINT8 ImageIndex,
                                                     CONST VOID *Image, UINTN ImageSize, CONST VOID *,
                                                     EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress,
                                                     CHAR16 **AbortReason) {
  FirmwareManagementDevice *Self = From(This);
  if (Self == nullptr || Image == nullptr || ImageIndex < kOptionRomIndex || ImageIndex > kEdidIndex) {
    return EFI_INVALID_PARAMETER;
  }
  if (ImageIndex == kEdidIndex) {
    return EFI_UNSUPPORTED;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Image);
  UINT32 Version = 0;
  UINT32 Verdict = Self->Judge(Bytes, ImageSize, &Version);
  if (Verdict != IMAGE_UPDATABLE_VALID) {
    // The device keeps the ROM it had; the attempt is on record.
    Self->LastAttemptVersion_ = Version;
    // A wrong signature and a bad size or checksum are both recorded as a format error. For a
    // wrong signature the recorded version is 0.
    Self->LastAttemptStatus_ = Verdict == IMAGE_UPDATABLE_INVALID_OLD ? LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION
                                                                      : LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT;
    // The caller frees the reason. It may come back null if the pool is exhausted, while the
    // status is still EFI_ABORTED.
    if (AbortReason != nullptr) {
      *AbortReason = Self->PoolString(Verdict == IMAGE_UPDATABLE_INVALID_OLD
                                          ? u"The option ROM is older than the lowest supported version."
                                          : u"The image is not a valid option ROM.");
    }
    return EFI_ABORTED;
  }
  // Written in steps into a copy, so that a failed allocation leaves the old ROM.
  std::vector<UINT8> Written(Self->Rom_.size());
  // The last step runs to ImageSize and takes up any remainder: 1026 bytes would go as 256, 256,
  // 256 and 258. Progress gets 25, 50, 75 and 100.
  const UINTN Step = ImageSize / kWriteSteps;
  for (UINTN Done = 0; Done < kWriteSteps; Done++) {
    // Hides the static method From inside the loop, which is why Self is fetched before it.
    const UINTN From = Done * Step;
    const UINTN To = Done + 1 == kWriteSteps ? ImageSize : From + Step;
    std::memcpy(Written.data() + From, Bytes + From, To - From);
    if (Progress != nullptr) {
      // A progress display that fails does not stop the update.
      Progress((Done + 1) * 100 / kWriteSteps);
    }
  }
  Self->Rom_ = std::move(Written);
  Self->RomVersion_ = Version;
  std::u16string Name;
  // Upper 16 bits, a dot, lower 16 bits: 0x00010003 becomes "1.3". The longest result,
  // "65535.65535", takes 12 CHAR16 with its terminator, and RomVersionName_ must have room for
  // that.
  for (char Digit : std::to_string(Version >> 16) + "." + std::to_string(Version & 0xFFFF)) {
    Name.push_back(static_cast<CHAR16>(Digit));
  }
  std::memcpy(Self->RomVersionName_, Name.c_str(), (Name.size() + 1) * sizeof(CHAR16));
  Self->LastAttemptVersion_ = Version;
  Self->LastAttemptStatus_ = LAST_ATTEMPT_STATUS_SUCCESS;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FirmwareManagementDevice::GetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This,
                                                           UINT32 *PackageVersion, CHAR16 **PackageVersionName,
                                                           UINT32 *PackageVersionNameMaxLen,
                                                           UINT64 *AttributesSupported, UINT64 *AttributesSetting) {
  FirmwareManagementDevice *Self = From(This);
  if (Self == nullptr || PackageVersion == nullptr || PackageVersionName == nullptr ||
      PackageVersionNameMaxLen == nullptr || AttributesSupported == nullptr || AttributesSetting == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Allocated before any output is written, so a failure leaves the caller's variables untouched.
  // The caller frees the name.
  CHAR16 *Name = Self->PoolString(Self->PackageVersionName_);
  if (Name == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *PackageVersion = Self->PackageVersion_;
  *PackageVersionName = Name;
  *PackageVersionNameMaxLen = kPackageVersionNameMaxLen;
  *AttributesSupported = PACKAGE_ATTRIBUTE_VERSION_UPDATABLE | PACKAGE_ATTRIBUTE_RESET_REQUIRED;
  *AttributesSetting = PACKAGE_ATTRIBUTE_VERSION_UPDATABLE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FirmwareManagementDevice::SetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *This, CONST VOID *, UINTN,
                                                           CONST VOID *, UINT32 PackageVersion,
                                                           CONST CHAR16 *PackageVersionName) {
  FirmwareManagementDevice *Self = From(This);
  if (Self == nullptr || PackageVersionName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The name is checked before anything changes; no authentication image is needed.
  std::u16string Name;
  for (const CHAR16 *Each = PackageVersionName; *Each != 0; Each++) {
    // Tested before the character is added, so a name of exactly the maximum length passes and one
    // more character is refused. It also ends the scan of a name that has no terminator within the
    // limit.
    if (Name.size() == kPackageVersionNameMaxLen) {
      return EFI_INVALID_PARAMETER;
    }
    Name.push_back(*Each);
  }
  Self->PackageVersion_ = PackageVersion;
  Self->PackageVersionName_ = std::move(Name);
  return EFI_SUCCESS;
}

}  // namespace Host

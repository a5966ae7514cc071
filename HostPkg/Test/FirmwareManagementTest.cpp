// The display controller's firmware images: the size probe, descriptors
// stepped by the reported DescriptorSize, reading images, checking and
// writing the option ROM with progress, and the package version.
#include <HostPkg/FirmwareManagement.h>
#include <HostPkg/Graphics.h>
#include <HostPkg/TestMachine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks the firmware management protocol installed on the graphics controller's handle, where
// image 1 is a writable option ROM and image 2 is the EDID, which cannot be written. The first
// test makes the size probe and walks the descriptors by hand. The later ones share a fixture that
// builds a new machine for each test and wraps that same sequence in one helper. A ROM stored
// through SetImage is then looked for in three places: the device itself, GetImage and a newly
// read descriptor.
TEST(FirmwareManagementTest, ImageInfoIsProbedThenSteppedByDescriptorSize) {
  auto Machine = Host::MakeTestMachine();
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Fmp = nullptr;
  ASSERT_EQ(Machine->BootServices()->HandleProtocol(Machine->Graphics().Handle(), &gEfiFirmwareManagementProtocolGuid,
                                                    reinterpret_cast<VOID **>(&Fmp)),
            EFI_SUCCESS);
  UINT32 Version = 0, Package = 0;
  UINT8 Count = 0;
  UINTN DescriptorSize = 0;
  CHAR16 *PackageName = nullptr;
  // One byte cannot hold a descriptor, so this call is a probe: the null buffer is accepted and
  // the needed size comes back in Size.
  UINTN Size = 1;
  ASSERT_EQ(Fmp->GetImageInfo(Fmp, &Size, nullptr, &Version, &Count, &DescriptorSize, &Package, &PackageName),
            EFI_BUFFER_TOO_SMALL);
  // Two descriptors at a stride wider than the struct need more than twice its size. A caller who
  // allocated by sizeof alone would come up short.
  ASSERT_GT(Size, 2 * sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR));
  // The 0xCC filler makes bytes the device did not write stand out, which the zero check on the
  // gaps below depends on.
  std::vector<UINT8> Buffer(Size, 0xCC);
  ASSERT_EQ(Fmp->GetImageInfo(Fmp, &Size, reinterpret_cast<EFI_FIRMWARE_IMAGE_DESCRIPTOR *>(Buffer.data()), &Version,
                              &Count, &DescriptorSize, &Package, &PackageName),
            EFI_SUCCESS);
  EXPECT_EQ(Version, 3u);
  ASSERT_EQ(Count, 2u);
  EXPECT_GT(DescriptorSize, sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR));
  EXPECT_EQ(Size, Count * DescriptorSize);
  ASSERT_NE(PackageName, nullptr);
  EXPECT_FALSE(std::u16string(PackageName).empty());
  // The package name is a pool allocation handed to the caller, so it is released here.
  Machine->BootServices()->FreePool(PackageName);

  std::vector<UINT64> Ids;
  for (UINTN I = 0; I < Count; ++I) {
    EFI_FIRMWARE_IMAGE_DESCRIPTOR D;
    // Only the part this build's struct knows is copied, and the step is DescriptorSize. Stepping
    // by sizeof(D) would put the second read inside the gap that follows the first descriptor.
    std::memcpy(&D, Buffer.data() + I * DescriptorSize, sizeof(D));
    // Image indexes count from 1 while the array counts from 0, so the descriptor at offset 0 must
    // say 1.
    EXPECT_EQ(D.ImageIndex, I + 1);
    ASSERT_NE(D.ImageIdName, nullptr);
    ASSERT_NE(D.VersionName, nullptr);
    EXPECT_NE(D.AttributesSupported & IMAGE_ATTRIBUTE_IN_USE, 0u);
    Ids.push_back(D.ImageId);
    // The gap after a descriptor is cleared, not left as the caller's bytes.
    for (UINTN B = sizeof(D); B < DescriptorSize; ++B) {
      EXPECT_EQ(Buffer[I * DescriptorSize + B], 0);
    }
  }
  EXPECT_NE(Ids[0], Ids[1]);
  // One byte short is the tightest failing size. The call must refuse it and put the full size
  // back into Small, so that the caller can allocate and retry.
  UINTN Small = Size - 1;
  EXPECT_EQ(Fmp->GetImageInfo(Fmp, &Small, reinterpret_cast<EFI_FIRMWARE_IMAGE_DESCRIPTOR *>(Buffer.data()), &Version,
                              &Count, &DescriptorSize, &Package, nullptr),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Small, Size);
}

// Holds a machine, its protocol pointer and copies of the protocol's function pointers, so tests
// call GetImage(Fmp, ...) directly. The copies carry no state; Fmp must still be passed as the
// first argument.
class FirmwareMembersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = Host::MakeTestMachine();
    BS = Machine_->BootServices();
    ASSERT_EQ(BS->HandleProtocol(Machine_->Graphics().Handle(), &gEfiFirmwareManagementProtocolGuid,
                                 reinterpret_cast<VOID **>(&Fmp)),
              EFI_SUCCESS);
    GetImage = Fmp->GetImage;
    SetImage = Fmp->SetImage;
    CheckImage = Fmp->CheckImage;
    GetPackageInfo = Fmp->GetPackageInfo;
    SetPackageInfo = Fmp->SetPackageInfo;
    // Progress is static and outlives each fixture object, so without this reset the reports of an
    // earlier test would show up in the exact comparison of a later one.
    Progress.clear();
  }

  // The descriptor of image Index (from 1), and the package version.
  EFI_FIRMWARE_IMAGE_DESCRIPTOR Descriptor(UINT8 Index, UINT32 *Package = nullptr, std::u16string *Name = nullptr) {
    // A size of zero with a null buffer asks for the needed size, which then sizes Buffer for the
    // second call.
    UINTN Size = 0;
    UINT32 Version = 0, PackageVersion = 0;
    UINT8 Count = 0;
    UINTN DescriptorSize = 0;
    CHAR16 *PackageName = nullptr;
    EXPECT_EQ(Fmp->GetImageInfo(Fmp, &Size, nullptr, &Version, &Count, &DescriptorSize, &PackageVersion, nullptr),
              EFI_BUFFER_TOO_SMALL);
    std::vector<UINT8> Buffer(Size);
    EXPECT_EQ(Fmp->GetImageInfo(Fmp, &Size, reinterpret_cast<EFI_FIRMWARE_IMAGE_DESCRIPTOR *>(Buffer.data()), &Version,
                                &Count, &DescriptorSize, &PackageVersion, &PackageName),
              EFI_SUCCESS);
    if (Package != nullptr) {
      *Package = PackageVersion;
    }
    if (Name != nullptr && PackageName != nullptr) {
      *Name = PackageName;
    }
    // Freed only after the text has been copied into Name; the caller of Descriptor never owns the
    // pool string.
    BS->FreePool(PackageName);
    EFI_FIRMWARE_IMAGE_DESCRIPTOR D{};
    // Index must be 1 or 2: image 2 sits at 1 * DescriptorSize, and 0 would reach in front of the
    // buffer. The copy is shallow, but its name pointers do not point into Buffer, which holds
    // nothing beyond the descriptors and their cleared gaps.
    std::memcpy(&D, Buffer.data() + (Index - 1) * DescriptorSize, sizeof(D));
    return D;
  }

  // The protocol takes a plain function pointer with no context argument, so this has to be static
  // and can record only into static storage.
  static EFI_STATUS EFIAPI Report(UINTN Completion) {
    Progress.push_back(Completion);
    // A failing display does not stop the update.
    return EFI_DEVICE_ERROR;
  }

  // Owns the machine that BS, Fmp and the function pointers below belong to; they are good only
  // while it lives.
  std::unique_ptr<Host::Machine> Machine_;
  EFI_BOOT_SERVICES *BS = nullptr;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Fmp = nullptr;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_IMAGE GetImage = nullptr;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_SET_IMAGE SetImage = nullptr;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_CHECK_IMAGE CheckImage = nullptr;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GET_PACKAGE_INFO GetPackageInfo = nullptr;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL_SET_PACKAGE_INFO SetPackageInfo = nullptr;
  static inline std::vector<UINTN> Progress;
};

TEST_F(FirmwareMembersTest, GetImageProbesTheSizeThenReturnsTheBytesOfEachImage) {
  for (UINT8 Index : {UINT8(1), UINT8(2)}) {
    SCOPED_TRACE(int(Index));
    EFI_FIRMWARE_IMAGE_DESCRIPTOR D = Descriptor(Index);
    UINTN Size = 0;
    ASSERT_EQ(GetImage(Fmp, Index, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(Size, D.Size);
    // Eight spare bytes show that a larger buffer is accepted and that the size is cut back to the
    // image's real length on return.
    std::vector<UINT8> Image(Size + 8, 0xCC);
    UINTN Larger = Image.size();
    ASSERT_EQ(GetImage(Fmp, Index, Image.data(), &Larger), EFI_SUCCESS);
    EXPECT_EQ(Larger, D.Size);
    // Drops the untouched 0xCC tail, so the comparison below covers the image and nothing else.
    Image.resize(Larger);
    if (Index == 1) {
      EXPECT_EQ(Image, Machine_->Firmware().OptionRom());
    } else {
      EXPECT_EQ(Image, std::vector<UINT8>(Machine_->Graphics().Edid(),
                                          Machine_->Graphics().Edid() + Host::GraphicsDevice::kEdidSize));
    }
  }
  UINTN Size = 16;
  UINT8 Small[16];
  // Indexes 0 and 3 lie just outside the valid range of 1 to 2.
  EXPECT_EQ(GetImage(Fmp, 0, Small, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetImage(Fmp, 3, Small, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetImage(Fmp, 1, Small, nullptr), EFI_INVALID_PARAMETER);
  // With a size that would fit the ROM, a null buffer is no longer a probe but an error. The same
  // null with size 0 gave EFI_BUFFER_TOO_SMALL above.
  Size = Host::FirmwareManagementDevice::kRomSize;
  EXPECT_EQ(GetImage(Fmp, 1, nullptr, &Size), EFI_INVALID_PARAMETER);
}

TEST_F(FirmwareMembersTest, CheckImageJudgesTheOptionRomAndRefusesTheEdid) {
  using Device = Host::FirmwareManagementDevice;
  // Starts from a good ROM and applies a single edit, so a bad verdict can be traced to that edit
  // alone.
  auto Spoiled = [](std::function<void(std::vector<UINT8> &)> Edit) {
    std::vector<UINT8> Rom = Device::MakeOptionRom(0x00020000);
    Edit(Rom);
    return Rom;
  };
  // A missing signature gives the type verdict, and so does an image of just the two signature
  // bytes. Length, size byte and checksum faults give the plain invalid verdict. Flipping the
  // lowest bit of byte 100 moves the byte sum by one and leaves the signature and size byte alone.
  // The two version cases sit on either side of the limit: kRomLowestVersion passes and one less
  // is too old.
  const struct {
    const char *What;
    std::vector<UINT8> Image;
    UINT32 Verdict;
  } Cases[] = {
      {"newer", Device::MakeOptionRom(0x00020000), IMAGE_UPDATABLE_VALID},
      {"lowest supported", Device::MakeOptionRom(Device::kRomLowestVersion), IMAGE_UPDATABLE_VALID},
      {"too old", Device::MakeOptionRom(Device::kRomLowestVersion - 1), IMAGE_UPDATABLE_INVALID_OLD},
      {"no signature", Spoiled([](auto &Rom) { Rom[0] = 0; }), IMAGE_UPDATABLE_INVALID_TYPE},
      {"bad checksum", Spoiled([](auto &Rom) { Rom[100] ^= 1; }), IMAGE_UPDATABLE_INVALID},
      {"wrong size byte", Spoiled([](auto &Rom) { Rom[2] = 1; }), IMAGE_UPDATABLE_INVALID},
      {"short", Spoiled([](auto &Rom) { Rom.resize(512); }), IMAGE_UPDATABLE_INVALID},
      {"tiny", {0x55, 0xAA}, IMAGE_UPDATABLE_INVALID_TYPE},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    // Preset to a value no case expects, so a call that succeeds without writing a verdict is
    // caught.
    UINT32 Verdict = 0xFFFFFFFF;
    // The status says only that the check was carried out. A bad image still returns EFI_SUCCESS,
    // and the judgement is in Verdict.
    ASSERT_EQ(CheckImage(Fmp, 1, Case.Image.data(), Case.Image.size(), &Verdict), EFI_SUCCESS);
    EXPECT_EQ(Verdict, Case.Verdict);
  }
  // Checking changes nothing.
  EXPECT_EQ(Machine_->Firmware().OptionRom(), Device::MakeOptionRom(Device::kRomVersion));
  std::vector<UINT8> Edid(128);
  UINT32 Verdict = 0;
  // The EDID's attributes do not say updatable.
  EXPECT_EQ(Descriptor(2).AttributesSupported & IMAGE_ATTRIBUTE_IMAGE_UPDATABLE, 0u);
  // Index 2 exists but cannot be updated, which is EFI_UNSUPPORTED; index 3 does not exist, which
  // is EFI_INVALID_PARAMETER.
  EXPECT_EQ(CheckImage(Fmp, 2, Edid.data(), Edid.size(), &Verdict), EFI_UNSUPPORTED);
  EXPECT_EQ(CheckImage(Fmp, 3, Edid.data(), Edid.size(), &Verdict), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CheckImage(Fmp, 1, nullptr, 0, &Verdict), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CheckImage(Fmp, 1, Edid.data(), Edid.size(), nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(FirmwareMembersTest, SetImageStoresAValidRomWithProgressAndKeepsTheOldOneOtherwise) {
  using Device = Host::FirmwareManagementDevice;
  EXPECT_NE(Descriptor(1).AttributesSetting & IMAGE_ATTRIBUTE_IMAGE_UPDATABLE, 0u);
  // The major version is in the high 16 bits and the minor in the low 16, so 0x00030004 is shown
  // as "3.4" below.
  std::vector<UINT8> Newer = Device::MakeOptionRom(0x00030004);
  CHAR16 *Reason = nullptr;
  // Report returns an error each time, yet the update has to run to its end and succeed.
  ASSERT_EQ(SetImage(Fmp, 1, Newer.data(), Newer.size(), nullptr, Report, &Reason), EFI_SUCCESS);
  EXPECT_EQ(Reason, nullptr);
  // The whole list is compared, so a missing, repeated or out-of-order report fails, as does one
  // after 100.
  EXPECT_EQ(Progress, (std::vector<UINTN>{25, 50, 75, 100}));
  EXPECT_EQ(Machine_->Firmware().OptionRom(), Newer);
  // Read again after the write, because the descriptor is a snapshot and one taken earlier would
  // still show the old version.
  EFI_FIRMWARE_IMAGE_DESCRIPTOR D = Descriptor(1);
  EXPECT_EQ(D.Version, 0x00030004u);
  EXPECT_EQ(std::u16string(D.VersionName), u"3.4");
  EXPECT_EQ(D.LastAttemptVersion, 0x00030004u);
  EXPECT_EQ(D.LastAttemptStatus, UINT32(LAST_ATTEMPT_STATUS_SUCCESS));
  UINTN Size = Newer.size();
  std::vector<UINT8> Read(Size);
  ASSERT_EQ(GetImage(Fmp, 1, Read.data(), &Size), EFI_SUCCESS);
  EXPECT_EQ(Read, Newer);

  // Refused images leave the ROM, give a reason and are on record.
  const struct {
    const char *What;
    std::vector<UINT8> Image;
    UINT32 Status;
  } Refused[] = {
      {"too old", Device::MakeOptionRom(0x00000900), LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION},
      {"garbage", std::vector<UINT8>(Device::kRomSize, 0x11), LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT},
  };
  // Both cases run against the 3.4 ROM stored above, which must survive each of them.
  for (const auto &Case : Refused) {
    SCOPED_TRACE(Case.What);
    Progress.clear();
    Reason = nullptr;
    // Unlike CheckImage, which succeeds and reports a verdict, SetImage turns a bad image into a
    // failing status plus a reason text.
    EXPECT_EQ(SetImage(Fmp, 1, Case.Image.data(), Case.Image.size(), nullptr, Report, &Reason), EFI_ABORTED);
    ASSERT_NE(Reason, nullptr);
    EXPECT_FALSE(std::u16string(Reason).empty());
    // The reason is a pool string that the caller must free.
    BS->FreePool(Reason);
    // No report at all means the image was judged before the progress steps began.
    EXPECT_TRUE(Progress.empty());
    EXPECT_EQ(Machine_->Firmware().OptionRom(), Newer);
    EXPECT_EQ(Descriptor(1).Version, 0x00030004u);
    // The version describes the stored ROM and the last attempt describes the refused one, so the
    // first stays at 3.4 while the second changes with each case.
    EXPECT_EQ(Descriptor(1).LastAttemptStatus, Case.Status);
  }
  // No progress callback and no reason pointer are fine.
  std::vector<UINT8> Again = Device::MakeOptionRom(0x00010005);
  // Version 1.5 replaces 3.4, so going back is allowed: an image is held against the lowest
  // supported version, not against the one installed.
  EXPECT_EQ(SetImage(Fmp, 1, Again.data(), Again.size(), nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Descriptor(1).Version, 0x00010005u);
  EXPECT_EQ(SetImage(Fmp, 2, Again.data(), 128, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(SetImage(Fmp, 1, nullptr, 0, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SetImage(Fmp, 0, Again.data(), Again.size(), nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(FirmwareMembersTest, PackageInfoReportsAndSetsTheVersionAndItsName) {
  UINT32 Version = 0, MaxLen = 0;
  CHAR16 *Name = nullptr;
  UINT64 Supported = 0, Setting = 0;
  ASSERT_EQ(GetPackageInfo(Fmp, &Version, &Name, &MaxLen, &Supported, &Setting), EFI_SUCCESS);
  EXPECT_EQ(Version, Host::FirmwareManagementDevice::kPackageVersion);
  ASSERT_NE(Name, nullptr);
  EXPECT_FALSE(std::u16string(Name).empty());
  BS->FreePool(Name);
  EXPECT_EQ(MaxLen, Host::FirmwareManagementDevice::kPackageVersionNameMaxLen);
  EXPECT_NE(Supported & PACKAGE_ATTRIBUTE_VERSION_UPDATABLE, 0u);
  EXPECT_NE(Setting & PACKAGE_ATTRIBUTE_VERSION_UPDATABLE, 0u);
  EXPECT_EQ(Setting & PACKAGE_ATTRIBUTE_AUTHENTICATION_REQUIRED, 0u);
  // The version name pointer is required here, whereas GetImageInfo accepted a null one in
  // Descriptor.
  EXPECT_EQ(GetPackageInfo(Fmp, &Version, nullptr, &MaxLen, &Supported, &Setting), EFI_INVALID_PARAMETER);

  const CHAR16 NewName[] = u"Zel display firmware 2.0";
  // No image data is passed, which fits the authentication attribute being clear above.
  ASSERT_EQ(SetPackageInfo(Fmp, nullptr, 0, nullptr, 0x00020000, NewName), EFI_SUCCESS);
  UINT32 Package = 0;
  std::u16string Shown;
  // Read back through GetImageInfo rather than GetPackageInfo, to show that both report the same
  // stored version and name.
  Descriptor(1, &Package, &Shown);
  EXPECT_EQ(Package, 0x00020000u);
  EXPECT_EQ(Shown, NewName);

  // The longest name fits; one more character does not, and changes nothing.
  std::u16string Longest(MaxLen, u'x');
  EXPECT_EQ(SetPackageInfo(Fmp, nullptr, 0, nullptr, 0x00030000, Longest.c_str()), EFI_SUCCESS);
  // MaxLen counts characters without the terminating null, since the name of exactly MaxLen
  // characters was accepted.
  std::u16string TooLong(MaxLen + 1, u'y');
  EXPECT_EQ(SetPackageInfo(Fmp, nullptr, 0, nullptr, 0x00040000, TooLong.c_str()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SetPackageInfo(Fmp, nullptr, 0, nullptr, 0x00040000, nullptr), EFI_INVALID_PARAMETER);
  // Two refused calls with 0x00040000 lie between, so finding 0x00030000 and the longest name
  // shows that neither was stored in part.
  ASSERT_EQ(GetPackageInfo(Fmp, &Version, &Name, &MaxLen, &Supported, &Setting), EFI_SUCCESS);
  EXPECT_EQ(Version, 0x00030000u);
  EXPECT_EQ(std::u16string(Name), Longest);
  BS->FreePool(Name);
}

}  // namespace

// The display controller's firmware images: the size probe, and descriptors
// stepped by the reported DescriptorSize.
#include <HostPkg/FirmwareManagement.h>
#include <HostPkg/Graphics.h>
#include <HostPkg/TestMachine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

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
  UINTN Size = 1;
  ASSERT_EQ(Fmp->GetImageInfo(Fmp, &Size, nullptr, &Version, &Count, &DescriptorSize, &Package, &PackageName),
            EFI_BUFFER_TOO_SMALL);
  ASSERT_GT(Size, 2 * sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR));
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
  Machine->BootServices()->FreePool(PackageName);

  std::vector<UINT64> Ids;
  for (UINTN I = 0; I < Count; ++I) {
    EFI_FIRMWARE_IMAGE_DESCRIPTOR D;
    std::memcpy(&D, Buffer.data() + I * DescriptorSize, sizeof(D));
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
  UINTN Small = Size - 1;
  EXPECT_EQ(Fmp->GetImageInfo(Fmp, &Small, reinterpret_cast<EFI_FIRMWARE_IMAGE_DESCRIPTOR *>(Buffer.data()), &Version,
                              &Count, &DescriptorSize, &Package, nullptr),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Small, Size);
}

}  // namespace

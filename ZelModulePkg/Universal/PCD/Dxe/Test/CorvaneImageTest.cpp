// The Corvane image itself, loaded and started on a machine as the
// platform would dispatch it: its protocols then serve the build's values.
#include "PcdTestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace PcdTest;

namespace {

namespace Driver = gPcdDxeDatabaseTokens;

std::vector<UINT8> ImageBytes() {
  std::ifstream File(std::filesystem::path(ZEL_BUILD_DIR) / "images" / "Corvane.efi", std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(File), {});
}

TEST(CorvaneImage, StartsAndServesTheBuildsValues) {
  Host::TestMachine Machine;
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  std::vector<UINT8> Bytes = ImageBytes();
  ASSERT_FALSE(Bytes.empty());
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Bs->LoadImage(FALSE, Machine.ImageHandle(), nullptr, Bytes.data(), Bytes.size(), &Image), EFI_SUCCESS);
  ASSERT_EQ(Bs->StartImage(Image, nullptr, nullptr), EFI_SUCCESS);

  PCD_PROTOCOL *Pcd = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gPcdProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Pcd)), EFI_SUCCESS);
  EXPECT_NE(Pcd, &mPcdInstance) << "the image's own instance, not the test program's";
  EXPECT_FALSE(Pcd->GetBool(Driver::PcdTestKeyUsed));
  EXPECT_EQ(Pcd->Get16(Driver::PcdPlatformBootTimeOut), 5);
  EXPECT_EQ(Pcd->Set16(Driver::PcdPlatformBootTimeOut, 9), EFI_SUCCESS);
  EXPECT_EQ(Pcd->Get16(Driver::PcdPlatformBootTimeOut), 9);
  EXPECT_EQ(std::u16string(static_cast<const char16_t *>(Pcd->GetPtr(Driver::PcdFdtDevicePaths))), u"");

  GET_PCD_INFO_PROTOCOL *Info = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gGetPcdInfoProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Info)), EFI_SUCCESS);
  EFI_PCD_INFO Details = {};
  ASSERT_EQ(Info->GetInfo(Driver::PcdTestKeyUsed, &Details), EFI_SUCCESS);
  EXPECT_EQ(Details.PcdType, EFI_PCD_TYPE_BOOL);
  EXPECT_STREQ(Details.PcdName, "gZelTokenSpaceGuid.PcdTestKeyUsed");
  Bs->FreePool(Details.PcdName);
}

}  // namespace

// The Corvane image itself, loaded and started on a machine as the
// platform would dispatch it: its protocols then serve the build's values.
#include "PcdTestSupport.h"

#include <HostPkg/HobList.h>

#include <algorithm>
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

// Loads and starts the image on Machine; returns its PCD protocol.
PCD_PROTOCOL *StartCorvane(Host::TestMachine &Machine) {
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  std::vector<UINT8> Bytes = ImageBytes();
  EXPECT_FALSE(Bytes.empty());
  EFI_HANDLE Image = nullptr;
  EXPECT_EQ(Bs->LoadImage(FALSE, Machine.ImageHandle(), nullptr, Bytes.data(), Bytes.size(), &Image), EFI_SUCCESS);
  EXPECT_EQ(Bs->StartImage(Image, nullptr, nullptr), EFI_SUCCESS);
  PCD_PROTOCOL *Pcd = nullptr;
  EXPECT_EQ(Bs->LocateProtocol(&gPcdProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Pcd)), EFI_SUCCESS);
  return Pcd;
}

TEST(CorvaneImage, StartsAndServesTheBuildsValues) {
  Host::TestMachine Machine;
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  PCD_PROTOCOL *Pcd = StartCorvane(Machine);
  ASSERT_NE(Pcd, nullptr);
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

// With the earlier phase's database in the hand-off block its tokens come
// first, read and written where the block holds them; the driver's own
// follow.
TEST(CorvaneImage, ServesTheEarlierPhasesDatabaseFromTheHandOffBlock) {
  namespace Pei = gPeiDbTokens;
  Host::TestMachine Machine;
  Machine.Machine().HobList().AddPcdDatabase(gPeiDb, gPeiDbSize);
  PCD_PROTOCOL *Pcd = StartCorvane(Machine);
  ASSERT_NE(Pcd, nullptr);
  EXPECT_EQ(Pcd->Get32(Pei::PcdPeiU32), 0x50u);
  EXPECT_TRUE(Pcd->GetBool(Pei::PcdPeiBool));
  EXPECT_EQ(Pcd->Get8Ex(&Pei::gPeiSpaceGuid, Pei::PcdPeiExBEx), 2);
  EXPECT_EQ(Pcd->Get16Ex(&Pei::gTestSpaceGuid, Pei::PcdPeiSharedEx), 0x40);
  EXPECT_EQ(Pcd->Get16(Pei::TokenCount + Driver::PcdPlatformBootTimeOut), 5) << "the driver's own after them";

  // The value lives in the block: a new start would find the write.
  ASSERT_EQ(Pcd->Set32(Pei::PcdPeiU32, 0x12345678), EFI_SUCCESS);
  const auto *Hob = static_cast<const UINT8 *>(Machine.Machine().HobList().List());
  std::vector<UINT8> List(Hob, Hob + Machine.Machine().HobList().Size());
  const UINT8 Written[] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_NE(std::search(List.begin(), List.end(), std::begin(Written), std::end(Written)), List.end());
}

}  // namespace

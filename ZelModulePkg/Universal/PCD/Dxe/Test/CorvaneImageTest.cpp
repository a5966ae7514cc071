// The Corvane image itself, loaded and started on a machine as the
// platform would dispatch it: its protocols then serve the build's values.
#include "PcdTestSupport.h"

#include <HostPkg/HobList.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace PcdTest;

namespace {

namespace Driver = gPcdDxeDatabaseTokens;

const std::filesystem::path kBuild = ZEL_BUILD_DIR;
const std::filesystem::path kImage = kBuild / "images" / "Corvane.efi";
// The database the build generated for the driver: its file's raw section.
const std::filesystem::path kDatabase = kBuild / "gen" / "pcd" / "gPcdDxeDatabase.bin";

std::vector<UINT8> FileBytes(const std::filesystem::path &Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(File), {});
}

// Loads the image from a firmware volume, as the platform dispatches it,
// and starts it; returns its PCD protocol.
PCD_PROTOCOL *StartCorvane(Host::TestMachine &Machine) {
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  std::vector<UINT8> Image = FileBytes(kImage), Database = FileBytes(kDatabase);
  EXPECT_FALSE(Image.empty());
  EXPECT_FALSE(Database.empty());
  EFI_HANDLE Volume = Machine.Machine().Volumes().AddVolume(
      {{gCorvaneFileGuid, EFI_FV_FILETYPE_DRIVER, {{EFI_SECTION_PE32, Image}, {EFI_SECTION_RAW, Database}}}});
  EFI_HANDLE Loaded = nullptr;
  EXPECT_EQ(Machine.Machine().Volumes().LoadImage(Machine.ImageHandle(), Volume, gCorvaneFileGuid, &Loaded),
            EFI_SUCCESS);
  EXPECT_EQ(Bs->StartImage(Loaded, nullptr, nullptr), EFI_SUCCESS);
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

// zelhost loads the driver from a volume of its own with the generated
// database beside it, before the boot application.
TEST(CorvaneImage, StartsOnZelhostFromAFirmwareVolume) {
  const std::filesystem::path App = kBuild / "test-images" / "HostTestApp.efi";
  const std::string Spec = "80CF7257-87AB-47F9-A3FE-D50B76D89541:" + kImage.string() + ":" + kDatabase.string();
  for (const bool WithDatabase : {true, false}) {
    const std::string Command = (kBuild / "zelhost").string() + " --headless --fv-driver " +
                                (WithDatabase ? Spec : Spec + ".missing") + " --boot " + App.string() +
                                " -- return 0 2>&1 < /dev/null";
    FILE *Pipe = popen(Command.c_str(), "r");
    ASSERT_NE(Pipe, nullptr);
    std::string Output;
    char Buffer[4096];
    for (size_t Count; (Count = std::fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0;) {
      Output.append(Buffer, Count);
    }
    EXPECT_EQ(pclose(Pipe), 0) << Output;
    EXPECT_EQ(Output.find("zelhost: driver") == std::string::npos, WithDatabase) << Output;
  }
}

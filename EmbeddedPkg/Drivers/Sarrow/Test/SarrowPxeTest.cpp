// The Sarrow image loading the device tree through the card's boot client:
// a path that ends at the card goes to its load file protocol, and a PXE
// client another user left running is stopped and the load tried again.
#include "SarrowNetworkMachine.h"

#include <HostPkg/Network.h>
#include <Protocol/PxeBaseCode.h>

#include <gtest/gtest.h>

using namespace SarrowNetwork;

namespace {

class SarrowPxe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(kFixtures / "virt.dtb", Folder / "virt.dtb");
    Machine = MakeMachine(Folder, ",bootfile=virt.dtb");
    ASSERT_EQ(Machine->BootServices()->HandleProtocol(Machine->Machine().Network().Handle(),
                                                      &gEfiPxeBaseCodeProtocolGuid, (VOID **)&Pxe),
              EFI_SUCCESS);
  }

  BOOLEAN Started() const { return *static_cast<const BOOLEAN *>(Pxe->Mode); }

  Host::TestFolder Folder{"sarrow-pxe"};
  std::unique_ptr<Host::TestMachine> Machine;
  EFI_PXE_BASE_CODE_PROTOCOL *Pxe = nullptr;
};

TEST_F(SarrowPxe, TheBootFileIsInstalledAndARunningClientIsStoppedFirst) {
  for (bool StartedBefore : {false, true}) {
    if (StartedBefore) {
      // The first run's table goes, so that only a second load brings one.
      ASSERT_EQ(Machine->BootServices()->InstallConfigurationTable(&gFdtTableGuid, nullptr), EFI_SUCCESS);
      ASSERT_EQ(Pxe->Start(Pxe, FALSE), EFI_SUCCESS);
    }
    SetFdtVariable(*Machine, kCard);
    ASSERT_EQ(Host::StartImageFile(*Machine, Host::BuiltImage("Sarrow")), EFI_SUCCESS);
    EXPECT_EQ(InstalledTable(*Machine), FileBytes(Folder / "virt.dtb")) << StartedBefore;
    EXPECT_FALSE(Started()) << StartedBefore;
  }
}

TEST_F(SarrowPxe, OnlyTheBootFileIsOffered) {
  EFI_LOAD_FILE_PROTOCOL *LoadFile = nullptr;
  ASSERT_EQ(Machine->BootServices()->HandleProtocol(Machine->Machine().Network().Handle(), &gEfiLoadFileProtocolGuid,
                                                    (VOID **)&LoadFile),
            EFI_SUCCESS);
  UINT8 End[] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  UINTN Size = 0;
  auto *Path = (EFI_DEVICE_PATH_PROTOCOL *)End;
  EXPECT_EQ(LoadFile->LoadFile(LoadFile, Path, FALSE, &Size, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(LoadFile->LoadFile(LoadFile, Path, TRUE, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, FileBytes(Folder / "virt.dtb").size());
  EXPECT_EQ(Pxe->Start(Pxe, TRUE), EFI_UNSUPPORTED);
  EXPECT_EQ(Pxe->Stop(Pxe), EFI_NOT_STARTED);
  ASSERT_EQ(Pxe->Start(Pxe, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Pxe->Start(Pxe, FALSE), EFI_ALREADY_STARTED);
  EXPECT_EQ(LoadFile->LoadFile(LoadFile, Path, TRUE, &Size, nullptr), EFI_ALREADY_STARTED);
  std::filesystem::remove(Folder / "virt.dtb");
  EXPECT_EQ(Pxe->Stop(Pxe), EFI_SUCCESS);
  EXPECT_EQ(LoadFile->LoadFile(LoadFile, Path, TRUE, &Size, nullptr), EFI_NOT_FOUND);
}

}  // namespace

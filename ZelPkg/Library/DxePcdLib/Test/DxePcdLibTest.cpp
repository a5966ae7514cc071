// The PCD access library over the PCD driver: it reads through the
// installed protocol, locates it once, and stops the image when there is
// none.
#include <Library/BaseMemoryLib.h>
#include <Library/DxePcdLib.h>

#include <Guid/PcdDatabase.h>
#include <HostPkg/FirmwareTestMachine.h>
#include <HostPkg/FirmwareVolume.h>
#include <gPcdDxeDatabaseTokens.h>

EFI_STATUS EFIAPI InitializePcdDatabaseDriver(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
extern const UINT8 gPcdDxeDatabase[];
extern const UINTN gPcdDxeDatabaseSize;

namespace {

// The driver's entry with the build's database in the firmware volume the
// test program's image stands for.
EFI_STATUS StartDriver(FirmwareTestMachine &Machine) {
  Host::FirmwareVolumes &Volumes = Machine.Machine().Volumes();
  std::vector<UINT8> Database(gPcdDxeDatabase, gPcdDxeDatabase + gPcdDxeDatabaseSize);
  Volumes.SetImageDevice(
      Machine.ImageHandle(),
      Volumes.AddVolume({{gCorvaneFileGuid, EFI_FV_FILETYPE_DRIVER, {{EFI_SECTION_RAW, Database}}}}));
  return InitializePcdDatabaseDriver(Machine.ImageHandle(), Machine.SystemTable());
}

namespace Driver = gPcdDxeDatabaseTokens;

// Counts the lookups of the PCD protocol and passes every call on.
EFI_LOCATE_PROTOCOL gLocateProtocol = nullptr;
int gPcdLookups = 0;
EFI_STATUS EFIAPI CountingLocateProtocol(IN EFI_GUID *Protocol, IN VOID *Registration, OUT VOID **Interface) {
  if (CompareMem(Protocol, &gPcdProtocolGuid, sizeof(EFI_GUID)) == 0) {
    gPcdLookups++;
  }
  return gLocateProtocol(Protocol, Registration, Interface);
}

TEST(DxePcdLib, TwoReadsLocateTheProtocolOnce) {
  FirmwareTestMachine Machine;
  ASSERT_EQ(StartDriver(Machine), EFI_SUCCESS);
  EFI_BOOT_SERVICES *Bs = Machine.SystemTable()->BootServices;
  PCD_PROTOCOL *Installed = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gPcdProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Installed)), EFI_SUCCESS);
  ASSERT_EQ(Installed->SetBool(Driver::PcdTestKeyUsed, TRUE), EFI_SUCCESS);

  gLocateProtocol = Bs->LocateProtocol;
  Bs->LocateProtocol = CountingLocateProtocol;
  EXPECT_TRUE(PcdLibGetBool(Driver::PcdTestKeyUsed));
  ASSERT_EQ(Installed->SetBool(Driver::PcdTestKeyUsed, FALSE), EFI_SUCCESS);
  EXPECT_FALSE(PcdLibGetBool(Driver::PcdTestKeyUsed));
  EXPECT_EQ(PcdLibGetProtocol(), Installed);
  Bs->LocateProtocol = gLocateProtocol;
  EXPECT_EQ(gPcdLookups, 1);
}

TEST(DxePcdLib, WithoutTheProtocolTheFirstReadStops) {
  FirmwareTestMachine Machine;
  std::string Report = Machine.ExpectStop([] { PcdLibGetBool(Driver::PcdTestKeyUsed); });
  EXPECT_NE(Report.find("mPcd != ((void *) 0)"), std::string::npos) << Report;
}

}  // namespace

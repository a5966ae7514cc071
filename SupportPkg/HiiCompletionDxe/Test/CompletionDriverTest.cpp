// The completion driver's image on machines that lack some of its services
// or have them all: it installs exactly what is missing, and what it
// installs works; on a full machine it installs nothing and does not stay.
#include "CompletionTestSupport.h"

#include <HostPkg/FirmwareVolume.h>
#include <HostPkg/Storage.h>
#include <HostPkg/TestFolder.h>

#include <Guid/HobList.h>
#include <Pi/PiDxeServices.h>
#include <Pi/PiHob.h>
#include <Protocol/Dpc.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/HiiConfigRouting.h>

#include <gtest/gtest.h>

using namespace CompletionTest;

namespace {

// A snapshot of what the machine offers. Look takes one before and one after the driver starts: an
// equal pointer means the service was kept, a new one that the driver installed its own. Members
// start null, and Look ignores the lookups' statuses, so null means "not there".
struct Services {
  VOID *Routing = nullptr;
  VOID *HobList = nullptr;
  VOID *DxeServices = nullptr;
  VOID *VolumeOnFolder = nullptr;  // the folder volume's firmware-volume protocol
  VOID *Dpc = nullptr;
};

// Routing and DPC are looked up anywhere in the machine, but the firmware volume only on Folder. A
// volume the machine has on another handle therefore does not count as the folder volume.
Services Look(Host::TestMachine &Machine, EFI_HANDLE Folder) {
  Services Found;
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  Bs->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, &Found.Routing);
  Found.HobList = ConfigurationTable(Machine, gEfiHobListGuid);
  Found.DxeServices = ConfigurationTable(Machine, gEfiDxeServicesTableGuid);
  Bs->HandleProtocol(Folder, &gEfiFirmwareVolume2ProtocolGuid, &Found.VolumeOnFolder);
  Bs->LocateProtocol(&gEfiDpcProtocolGuid, nullptr, &Found.Dpc);
  return Found;
}

// The request asks for two bytes at offset 1. The block holds 0x34, 0x12 there, low byte first, so
// the value is 0x1234 and the answer is the request with "&VALUE=1234" appended; the 0x01 at
// offset 0 must not show up in it. The string comes from pool and is the caller's to free.
void ExpectRoutingWorks(Host::TestMachine &Machine, EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing) {
  const std::u16string Request = u"GUID=00112233445566778899aabbccddeeff&NAME=0041&PATH=00&OFFSET=1&WIDTH=2";
  const UINT8 Block[] = {0x01, 0x34, 0x12};
  EFI_STRING Config = nullptr;
  EFI_STRING Progress = nullptr;
  ASSERT_EQ(Routing->BlockToConfig(Routing, (EFI_STRING)Request.c_str(), Block, sizeof(Block), &Config, &Progress),
            EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Config), Request + u"&VALUE=1234");
  Machine.BootServices()->FreePool(Config);
}

// The list has no room for other HOBs: the end header must directly follow the hand-off table,
// which is why it is read at HandOff + 1 and compared with the address the table itself gives.
void ExpectHobListOfItsOwn(const VOID *List) {
  const auto *HandOff = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(List);
  EXPECT_EQ(HandOff->Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(HandOff->Header.HobLength, sizeof(EFI_HOB_HANDOFF_INFO_TABLE));
  EXPECT_EQ(HandOff->BootMode, static_cast<EFI_BOOT_MODE>(BOOT_WITH_FULL_CONFIGURATION));
  const auto *End = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(HandOff + 1);
  EXPECT_EQ(HandOff->EfiEndOfHobList, reinterpret_cast<UINTN>(End));
  EXPECT_EQ(End->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  EXPECT_EQ(End->HobLength, sizeof(EFI_HOB_GENERIC_HEADER));
}

// A table's CRC32 is computed with its own field as zero. The check works on a copy, so zeroing
// the field leaves the installed table as it is; the copied function pointers still lead to the
// driver's services.
void ExpectDxeServicesOfItsOwn(Host::TestMachine &Machine, VOID *Table) {
  EFI_DXE_SERVICES Copy = *static_cast<EFI_DXE_SERVICES *>(Table);
  EXPECT_EQ(Copy.Hdr.Signature, DXE_SERVICES_SIGNATURE);
  const UINT32 Stored = Copy.Hdr.CRC32;
  Copy.Hdr.CRC32 = 0;
  UINT32 Computed = 0;
  Machine.BootServices()->CalculateCrc32(&Copy, sizeof(Copy), &Computed);
  EXPECT_EQ(Stored, Computed);
  EXPECT_EQ(Copy.Dispatch(), EFI_NOT_FOUND) << "no firmware volume waits for dispatch";
  EXPECT_EQ(Copy.GetMemorySpaceMap(nullptr, nullptr), EFI_UNSUPPORTED);
}

}  // namespace

// Every row lacks at least one service, so the driver must report success in each. The first row
// lacks all four, the others one each, which shows that completing one service does not depend on
// another being missing.
TEST(CompletionDriver, InstallsExactlyWhatTheMachineLacks) {
  struct Case {
    const char *Name;
    bool Routing, HobList, DxeServices, Volumes;  // what the machine has of its own
  } Cases[] = {
      {"nothing", false, false, false, false},         {"no routing", false, true, true, true},
      {"no HOB list", true, false, true, true},        {"no DXE services", true, true, false, true},
      {"no firmware volume", true, true, true, false},
  };
  // FileBytes gives an empty vector for a file it cannot open, so a build without the database
  // would otherwise go on with an empty section.
  const std::vector<UINT8> Database = FileBytes(kDatabase);
  ASSERT_FALSE(Database.empty());
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    Host::TestFolder Folder("zel-completion");
    // The folder is there in every row. Whether it gets served thus depends on the machine's own
    // volumes alone.
    WriteFile(FirmwareFileFolder(Folder.Path(), kCorvaneFile) / "RAW", Database);
    Host::TestMachine Machine({.Volumes = {Folder.String()}, .StandInConfigRouting = Row.Routing});
    EFI_BOOT_SERVICES *Bs = Machine.BootServices();
    // Installing a null table removes the entry of that GUID. With no such entry the call fails,
    // so the assertion also proves that the machine had a list to take away.
    if (!Row.HobList) {
      ASSERT_EQ(Bs->InstallConfigurationTable(&gEfiHobListGuid, nullptr), EFI_SUCCESS);
    }
    if (!Row.DxeServices) {
      ASSERT_EQ(Bs->InstallConfigurationTable(&gEfiDxeServicesTableGuid, nullptr), EFI_SUCCESS);
    }
    // A volume without files is enough to count as the machine's own.
    if (Row.Volumes) {
      Machine.Machine().Volumes().AddVolume({});
    }
    const EFI_HANDLE FolderVolume = Machine.Machine().Storage().FindVolume(Folder.String());
    ASSERT_NE(FolderVolume, nullptr);
    // Taken once the machine is set up and before the driver runs, so that a changed pointer can
    // only be the driver's doing.
    const Services Before = Look(Machine, FolderVolume);

    ASSERT_EQ(StartCompletionDriver(Machine), EFI_SUCCESS);

    const Services After = Look(Machine, FolderVolume);
    if (Row.Routing) {
      EXPECT_EQ(After.Routing, Before.Routing);
    } else {
      ASSERT_NE(After.Routing, nullptr);
      ExpectRoutingWorks(Machine, static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(After.Routing));
    }
    if (Row.HobList) {
      EXPECT_EQ(After.HobList, Before.HobList);
    } else {
      ASSERT_NE(After.HobList, nullptr);
      ExpectHobListOfItsOwn(After.HobList);
    }
    if (Row.DxeServices) {
      EXPECT_EQ(After.DxeServices, Before.DxeServices);
    } else {
      ASSERT_NE(After.DxeServices, nullptr);
      ExpectDxeServicesOfItsOwn(Machine, After.DxeServices);
    }
    // Served exactly when the machine has no volume: in the row "no firmware volume" the folder's
    // handle carries the protocol, in "no routing" it does not.
    EXPECT_EQ(After.VolumeOnFolder != nullptr, !Row.Volumes);
  }
}

// The folder holds a firmware file here too, so it is the machine's own volume, not a missing
// folder, that keeps the driver from serving it.
TEST(CompletionDriver, OnAFullMachineInstallsNothingAndDoesNotStay) {
  Host::TestFolder Folder("zel-completion");
  WriteFile(FirmwareFileFolder(Folder.Path(), kCorvaneFile) / "RAW", {1, 2, 3});
  Host::TestMachine Machine({.Volumes = {Folder.String()}});
  Machine.Machine().Volumes().AddVolume({});
  // The machine has no DPC service; a full firmware brings its own.
  static EFI_DPC_PROTOCOL FirmwareDpc = {};
  // A null handle makes the installation create a new one. This has to happen before the handles
  // are counted, or the count would differ for a reason other than the driver.
  EFI_HANDLE DpcHandle = nullptr;
  ASSERT_EQ(Machine.BootServices()->InstallProtocolInterface(&DpcHandle, &gEfiDpcProtocolGuid, EFI_NATIVE_INTERFACE,
                                                             &FirmwareDpc),
            EFI_SUCCESS);
  const EFI_HANDLE FolderVolume = Machine.Machine().Storage().FindVolume(Folder.String());
  const Services Before = Look(Machine, FolderVolume);
  // Only the count is compared later; the buffer is freed at once.
  UINTN HandlesBefore = 0;
  EFI_HANDLE *Buffer = nullptr;
  ASSERT_EQ(Machine.BootServices()->LocateHandleBuffer(AllHandles, nullptr, nullptr, &HandlesBefore, &Buffer),
            EFI_SUCCESS);
  Machine.BootServices()->FreePool(Buffer);

  // The driver also returns this status when a completion fails and none succeeds, so the checks
  // below are needed to show that nothing changed. As an error status from a driver's entry, it
  // makes the firmware unload the image.
  EXPECT_EQ(StartCompletionDriver(Machine), EFI_ALREADY_STARTED);

  const Services After = Look(Machine, FolderVolume);
  EXPECT_EQ(After.Routing, Before.Routing);
  EXPECT_EQ(After.HobList, Before.HobList);
  EXPECT_EQ(After.DxeServices, Before.DxeServices);
  EXPECT_EQ(After.VolumeOnFolder, nullptr);
  EXPECT_EQ(After.Dpc, &FirmwareDpc);
  UINTN HandlesAfter = 0;
  ASSERT_EQ(Machine.BootServices()->LocateHandleBuffer(AllHandles, nullptr, nullptr, &HandlesAfter, &Buffer),
            EFI_SUCCESS);
  Machine.BootServices()->FreePool(Buffer);
  EXPECT_EQ(HandlesAfter, HandlesBefore) << "the image was unloaded and left no handle";
}

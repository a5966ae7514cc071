// The HII services constructor against the machine's protocol database: the
// five protocols found by GUID, the two optional ones allowed to be absent,
// and a missing required one reported as a status assertion.
#include <Library/UefiHiiServicesLib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::StartsWith;

EFI_STATUS EFIAPI UefiHiiServicesLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

namespace {

// Stand-ins for the protocol instances: the constructor only locates them.
UINT64 mString, mDatabase, mConfigRouting, mFont, mImage;

// The interface the machine's database answers for Guid: its own when it has
// one, else Instance, installed now on a handle of its own.
VOID *Provide(Host::Machine &Machine, EFI_GUID &Guid, VOID *Instance) {
  VOID *Found = nullptr;
  if (Machine.BootServices()->LocateProtocol(&Guid, nullptr, &Found) == EFI_SUCCESS) {
    return Found;
  }
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(Machine.BootServices()->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, Instance),
            EFI_SUCCESS);
  return Instance;
}

// Takes every instance of Guid out of the machine's database, so a test can
// show what the constructor does on a platform without that protocol.
void Withdraw(Host::Machine &Machine, EFI_GUID &Guid) {
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (Bs->LocateHandleBuffer(ByProtocol, &Guid, nullptr, &Count, &Handles) != EFI_SUCCESS) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    VOID *Interface = nullptr;
    ASSERT_EQ(Bs->HandleProtocol(Handles[Index], &Guid, &Interface), EFI_SUCCESS);
    ASSERT_EQ(Bs->UninstallProtocolInterface(Handles[Index], &Guid, Interface), EFI_SUCCESS);
  }
  Bs->FreePool(Handles);
}

}  // namespace

TEST(UefiHiiServicesLib, LocatesAllFiveProtocols) {
  FirmwareTestMachine Machine(FirmwareTestMachine::kConstructorsLater);
  VOID *String = Provide(Machine.Machine(), gEfiHiiStringProtocolGuid, &mString);
  VOID *Database = Provide(Machine.Machine(), gEfiHiiDatabaseProtocolGuid, &mDatabase);
  VOID *ConfigRouting = Provide(Machine.Machine(), gEfiHiiConfigRoutingProtocolGuid, &mConfigRouting);
  VOID *Font = Provide(Machine.Machine(), gEfiHiiFontProtocolGuid, &mFont);
  VOID *Image = Provide(Machine.Machine(), gEfiHiiImageProtocolGuid, &mImage);
  Machine.RunConstructors();
  EXPECT_EQ(UefiHiiServicesLibConstructor(Machine.ImageHandle(), Machine.SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(gHiiString, String);
  EXPECT_EQ(gHiiDatabase, Database);
  EXPECT_EQ(gHiiConfigRouting, ConfigRouting);
  EXPECT_EQ(gHiiFont, Font);
  EXPECT_EQ(gHiiImage, Image);
  EXPECT_EQ(Machine.SerialOutput(), "");
}

TEST(UefiHiiServicesLib, FontAndImageMayBeMissing) {
  FirmwareTestMachine Machine(FirmwareTestMachine::kConstructorsLater);
  Withdraw(Machine.Machine(), gEfiHiiFontProtocolGuid);
  Withdraw(Machine.Machine(), gEfiHiiImageProtocolGuid);
  Provide(Machine.Machine(), gEfiHiiStringProtocolGuid, &mString);
  Provide(Machine.Machine(), gEfiHiiDatabaseProtocolGuid, &mDatabase);
  Provide(Machine.Machine(), gEfiHiiConfigRoutingProtocolGuid, &mConfigRouting);
  Machine.RunConstructors();
  EXPECT_EQ(gHiiFont, nullptr);
  EXPECT_EQ(gHiiImage, nullptr);
  EXPECT_NE(gHiiString, nullptr);
  EXPECT_EQ(Machine.SerialOutput(), "");
}

TEST(UefiHiiServicesLib, AMissingRequiredProtocolIsAStatusAssertion) {
  FirmwareTestMachine Machine(FirmwareTestMachine::kConstructorsLater);
  Withdraw(Machine.Machine(), gEfiHiiStringProtocolGuid);
  std::string Report = Machine.ExpectStop([&] { Machine.RunConstructors(); });
  EXPECT_THAT(Report, StartsWith("\r\nASSERT_EFI_ERROR (Status = Not Found)\r\nASSERT [UefiHiiServicesLibTests] "));
  EXPECT_THAT(Report, ContainsRegex(R"(UefiHiiServicesLib\.cpp\([0-9]+\): )"));
  EXPECT_THAT(Report, EndsWith("): !EFI_ERROR (Status)\r\n"));
}

// The driver's entry on the build's own database: the four protocols on
// one handle, a second instance refused, and the flagged variables locked
// by the machine's variable-lock protocol when it exists, before or after
// the entry.
#include "PcdTestSupport.h"

#include <HostPkg/Variables.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/VariableLock.h>

EFI_STATUS EFIAPI InitializePcdDatabaseDriver(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
VOID EFIAPI PcdVariableLockNotify(IN EFI_EVENT Event, IN VOID *Context);

using namespace PcdTest;

namespace {

namespace Driver = gPcdDxeDatabaseTokens;

// A variable-lock protocol that records what it is asked to lock.
struct LockRecorder {
  VARIABLE_LOCK_PROTOCOL Protocol = {Request};
  static inline std::vector<std::u16string> Requests;
  static EFI_STATUS EFIAPI Request(IN CONST VARIABLE_LOCK_PROTOCOL *This, IN CONST CHAR16 *Name,
                                   IN CONST EFI_GUID *Vendor) {
    EXPECT_TRUE(CompareGuid(Vendor, &Tokens::gTestVendorGuid));
    Requests.push_back(reinterpret_cast<const char16_t *>(Name));
    return EFI_SUCCESS;
  }
};

class PcdDriverEntryTest : public PcdMachineTest {
 protected:
  void SetUp() override {
    LockRecorder::Requests.clear();
    SetImageDevice(*Machine_, AddDriverVolume(Machine_->Machine(),
                                              {{EFI_SECTION_RAW, Bytes(gPcdDxeDatabase, gPcdDxeDatabaseSize)}}));
  }
  EFI_BOOT_SERVICES *Bs() { return Machine_->SystemTable()->BootServices; }
  EFI_STATUS InstallRecorder() {
    EFI_HANDLE Handle = nullptr;
    return Bs()->InstallProtocolInterface(&Handle, &gVariableLockProtocolGuid, EFI_NATIVE_INTERFACE, &Lock_.Protocol);
  }
  // The machine's own protocol, as it installs it when its DXE phase ends.
  void EndDxe() { Machine_->Machine().Variables().InstallLockProtocol(); }
  EFI_STATUS SetVariable(const char16_t *Name, UINT8 Value) {
    return gRT->SetVariable(reinterpret_cast<CHAR16 *>(const_cast<char16_t *>(Name)),
                            const_cast<EFI_GUID *>(&Tokens::gTestVendorGuid),
                            EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Value), &Value);
  }
  // What the flagged tokens' variables and an unflagged one's accept now.
  void ExpectLocked(bool Locked) {
    const EFI_STATUS Refused = Locked ? EFI_WRITE_PROTECTED : EFI_SUCCESS;
    EXPECT_EQ(SetVariable(u"PcdLocked", 5), Refused);
    EXPECT_EQ(DxePcdSet8(Tokens::PcdVarLocked, 3), Refused);
    EXPECT_EQ(DxePcdSet16(Tokens::PcdSkuVar, 4), Refused);
    EXPECT_EQ(DxePcdSet32(Tokens::PcdVarU32, 6), EFI_SUCCESS) << "its variable is not flagged";
  }
  LockRecorder Lock_;
};

TEST_F(PcdDriverEntryTest, TheEntryInstallsFourProtocolsOnOneHandle) {
  ASSERT_EQ(InitializePcdDatabaseDriver(Machine_->ImageHandle(), Machine_->SystemTable()), EFI_SUCCESS);
  const struct {
    EFI_GUID *Guid;
    VOID *Instance;
  } Protocols[] = {{&gPcdProtocolGuid, &mPcdInstance},
                   {&gEfiPcdProtocolGuid, &mEfiPcdInstance},
                   {&gGetPcdInfoProtocolGuid, &mPcdInfoInstance},
                   {&gEfiGetPcdInfoProtocolGuid, &mEfiPcdInfoInstance}};
  EFI_HANDLE First = nullptr;
  for (const auto &Protocol : Protocols) {
    EFI_HANDLE Handles[2] = {};
    UINTN Size = sizeof(Handles);
    ASSERT_EQ(Bs()->LocateHandle(ByProtocol, Protocol.Guid, nullptr, &Size, Handles), EFI_SUCCESS);
    ASSERT_EQ(Size, sizeof(EFI_HANDLE));
    First = First != nullptr ? First : Handles[0];
    EXPECT_EQ(Handles[0], First) << "one handle for all four";
    VOID *Interface = nullptr;
    ASSERT_EQ(Bs()->HandleProtocol(Handles[0], Protocol.Guid, &Interface), EFI_SUCCESS);
    EXPECT_EQ(Interface, Protocol.Instance);
  }
  PCD_PROTOCOL *Pcd = nullptr;
  ASSERT_EQ(Bs()->LocateProtocol(&gPcdProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Pcd)), EFI_SUCCESS);
  EXPECT_FALSE(Pcd->GetBool(Driver::PcdTestKeyUsed));
  EXPECT_EQ(Pcd->Get16(Driver::PcdPlatformBootTimeOut), 5);
  EXPECT_EQ(Pcd->GetSize(Driver::PcdFdtDevicePaths), 2u) << "an empty list: the terminator alone";
}

TEST_F(PcdDriverEntryTest, ADatabaseWithoutVariableBackedTokensRequestsNoLock) {
  ASSERT_EQ(InitializePcdDatabaseDriver(Machine_->ImageHandle(), Machine_->SystemTable()), EFI_SUCCESS);
  ASSERT_EQ(InstallRecorder(), EFI_SUCCESS);
  PcdVariableLockNotify(nullptr, nullptr);
  EXPECT_TRUE(LockRecorder::Requests.empty());
  InstallServices();
  PcdVariableLockNotify(nullptr, nullptr);
  EXPECT_EQ(LockRecorder::Requests, (std::vector<std::u16string>{u"PcdLocked", u"PcdSkuVar"}))
      << "the recorder does see requests";
}

TEST_F(PcdDriverEntryTest, ASecondInstanceIsRefused) {
  ASSERT_EQ(InitializePcdDatabaseDriver(Machine_->ImageHandle(), Machine_->SystemTable()), EFI_SUCCESS);
  std::string Report =
      Machine_->ExpectStop([&] { InitializePcdDatabaseDriver(Machine_->ImageHandle(), Machine_->SystemTable()); });
  EXPECT_NE(Report.find("&gPcdProtocolGuid already installed in database"), std::string::npos) << Report;
}

TEST_F(PcdDriverEntryTest, FlaggedVariablesAreLockedOnceTheLockProtocolAppears) {
  ASSERT_EQ(InitializePcdDatabaseDriver(Machine_->ImageHandle(), Machine_->SystemTable()), EFI_SUCCESS);
  // The services database has flagged variables; the build's own has none.
  InstallServices();
  ExpectLocked(false);
  EndDxe();
  ExpectLocked(true);
  EXPECT_EQ(DxePcdGet8(Tokens::PcdVarLocked), 3) << "the value written before the lock stays";
}

// The entry signals its notify at once; at a raised TPL it runs when the
// TPL drops, here after the services database has replaced the build's.
TEST_F(PcdDriverEntryTest, ALockProtocolThatAlreadyExistsIsUsedOnceTheTplDrops) {
  EndDxe();
  EFI_TPL Old = Bs()->RaiseTPL(TPL_NOTIFY);
  ASSERT_EQ(InitializePcdDatabaseDriver(Machine_->ImageHandle(), Machine_->SystemTable()), EFI_SUCCESS);
  InstallServices();
  Bs()->RestoreTPL(Old);
  ExpectLocked(true);
}

TEST_F(PcdDriverEntryTest, WithoutTheLockProtocolNothingIsLocked) {
  InstallServices();
  PcdVariableLockNotify(nullptr, nullptr);
  ExpectLocked(false);
}

}  // namespace

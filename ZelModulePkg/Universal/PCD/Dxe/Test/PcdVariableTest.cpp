// Values kept in UEFI variables: read over the database default, written
// into the variable (created from the defaults of every token it holds),
// kept across a restart of the machine on the same variable store.
#include "PcdTestSupport.h"

#include <Library/UefiBootServicesTableLib.h>
#include <Uefi/SystemTable.h>

using namespace PcdTest;

namespace {

// Checks tokens whose values live in UEFI variables, by comparing what the PCD protocol returns
// with what the variable service holds. The fixture keeps the variable store in a file of its own
// folder, so a test can throw the machine away and start another on the same variables. Read and
// Write go straight to the runtime services and bypass the driver, which lets a test prepare or
// inspect a variable independently. The driver's database is rebuilt at every start, so only
// values stored in variables outlast a restart.
PCD_PROTOCOL &Pcd = mPcdInstance;
const EFI_GUID *Vendor = &Tokens::gTestVendorGuid;
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

struct Variable {
  EFI_STATUS Status;
  UINT32 Attributes;
  std::vector<UINT8> Data;
};

// A machine on a variable store file of the test's own; Restart keeps the
// file and starts a new machine on it, with the driver's state built anew.
class PcdVariableTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Machine_.reset(); }

  // The store file is named in the configuration before the machine is made, and the library
  // constructors run before Install, which allocates from pool and builds the driver's state.
  void Start() {
    Host::MachineConfig Config;
    Config.VariableFile = (Folder_ / "variables.bin").string();
    Machine_ = std::make_unique<Host::TestMachine>(Config);
    RunLibraryConstructors(Machine_->ImageHandle(), Machine_->SystemTable());
    Install(PCD_IMAGE(gServicesDb));
  }
  void Restart() {
    // The old machine must be gone before the new one opens the same file. Assigning in Start
    // alone would construct the new machine while the old one still existed.
    Machine_.reset();
    Start();
  }

  // Asks twice: the first call offers no buffer and learns the size, the second fetches data and
  // attributes. If the variable is missing, the status is EFI_NOT_FOUND, with no data and
  // attributes of 0.
  Variable Read(const char16_t *Name) {
    Variable Result{};
    UINTN Size = 0;
    EFI_RUNTIME_SERVICES *Rt = Machine_->RuntimeServices();
    Result.Status =
        Rt->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Vendor), nullptr, &Size, nullptr);
    if (Result.Status == EFI_BUFFER_TOO_SMALL) {
      Result.Data.resize(Size);
      Result.Status = Rt->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Vendor), &Result.Attributes,
                                      &Size, Result.Data.data());
    }
    return Result;
  }
  // Empty Data deletes the variable, since the variable service treats a size of 0 as a deletion.
  // Tests use this to take a variable away behind the driver's back.
  EFI_STATUS Write(const char16_t *Name, UINT32 Attributes, std::vector<UINT8> Data) {
    return Machine_->RuntimeServices()->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(Vendor),
                                                    Attributes, Data.size(), Data.data());
  }

  Host::TestFolder Folder_{"zel-pcd-variables"};
  // Declared after the folder, so it is also destroyed before it.
  std::unique_ptr<Host::TestMachine> Machine_;
};

// Records the TPL of every variable read and passes the call on.
EFI_GET_VARIABLE gGetVariable = nullptr;
std::vector<EFI_TPL> gVariableReadTpls;
EFI_STATUS EFIAPI RecordingGetVariable(IN CHAR16 *Name, IN EFI_GUID *Guid, OUT UINT32 *Attributes, IN OUT UINTN *Size,
                                       OUT VOID *Data) {
  // UEFI has no call to ask for the current TPL. Raising to the highest level returns the previous
  // one, which is restored at once so that the real read runs at the caller's level.
  EFI_TPL Current = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Current);
  gVariableReadTpls.push_back(Current);
  return gGetVariable(Name, Guid, Attributes, Size, Data);
}

TEST_F(PcdVariableTest, TheVariableIsReadUnderTheDatabaseLock) {
  EFI_RUNTIME_SERVICES *Rt = Machine_->RuntimeServices();
  gGetVariable = Rt->GetVariable;
  Rt->GetVariable = RecordingGetVariable;
  gVariableReadTpls.clear();
  EXPECT_EQ(Pcd.Get32(Tokens::PcdVarU32), 7u);
  EXPECT_EQ(Pcd.Set32(Tokens::PcdVarU32, 8), EFI_SUCCESS);
  // The original service goes back before the first ASSERT, which could leave the test early with
  // the hook still in place.
  Rt->GetVariable = gGetVariable;
  // Without this check the loop would pass even if no read had been recorded.
  ASSERT_FALSE(gVariableReadTpls.empty());
  for (EFI_TPL Tpl : gVariableReadTpls) {
    EXPECT_EQ(Tpl, TPL_NOTIFY);
  }
}

TEST_F(PcdVariableTest, WithoutTheVariableTheDefaultIsRead) {
  EXPECT_EQ(Read(u"PcdSetup").Status, EFI_NOT_FOUND);
  EXPECT_EQ(Pcd.Get32(Tokens::PcdVarU32), 7u);
  EXPECT_EQ(PtrValue(Tokens::PcdVarBuffer), (std::vector<UINT8>{0xA1, 0xA2}));
  EXPECT_EQ(PtrValue(Tokens::PcdVarText), Ascii("en")) << "a default kept in the string table";
}

TEST_F(PcdVariableTest, TheFirstWriteCreatesTheVariableFromEveryTokensDefault) {
  // The token's 4 bytes lie at offset 4, low byte first, so 0x11223344 is stored as 44 33 22 11.
  // Bytes 0 to 3 are zero, and the buffer token's default follows at 8.
  ASSERT_EQ(Pcd.Set32(Tokens::PcdVarU32, 0x11223344), EFI_SUCCESS);
  Variable Setup = Read(u"PcdSetup");
  ASSERT_EQ(Setup.Status, EFI_SUCCESS);
  EXPECT_EQ(Setup.Attributes, kNvBsRt);
  // The buffer token at offset 8 owns its current size, 2 bytes: the variable ends at 10.
  EXPECT_EQ(Setup.Data, (std::vector<UINT8>{0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0xA1, 0xA2}));
  EXPECT_EQ(Pcd.Get32(Tokens::PcdVarU32), 0x11223344u);

  ASSERT_EQ(Pcd.Set8(Tokens::PcdVarLocked, 9), EFI_SUCCESS);
  Variable Locked = Read(u"PcdLocked");
  EXPECT_EQ(Locked.Attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS) << "the entry's own";
  EXPECT_EQ(Locked.Data, (std::vector<UINT8>{9}));
}

TEST_F(PcdVariableTest, AShorterVariableGrowsToHoldTheValue) {
  // The value needs bytes 4 to 7, but the variable has only 2. The write extends it to 8 bytes,
  // keeps EE EF and fills the gap with zeros; it does not add the buffer token's default at offset
  // 8.
  ASSERT_EQ(Write(u"PcdSetup", EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, {0xEE, 0xEF}), EFI_SUCCESS);
  EXPECT_EQ(Pcd.Get32(Tokens::PcdVarU32), 7u) << "too short to hold the value: the default";
  ASSERT_EQ(Pcd.Set32(Tokens::PcdVarU32, 5), EFI_SUCCESS);
  Variable Setup = Read(u"PcdSetup");
  EXPECT_EQ(Setup.Data, (std::vector<UINT8>{0xEE, 0xEF, 0, 0, 5, 0, 0, 0}));
  EXPECT_EQ(Setup.Attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS) << "its own attributes";
}

TEST_F(PcdVariableTest, AfterTheVariableGoesTheLastValueReadStays) {
  ASSERT_EQ(Write(u"PcdSetup", kNvBsRt, {0, 0, 0, 0, 0x2A, 0, 0, 0}), EFI_SUCCESS);
  // This read matters for the end of the test: it copies 0x2A into the database, where the value
  // remains after the variable is deleted.
  EXPECT_EQ(Pcd.Get32(Tokens::PcdVarU32), 0x2Au);
  ASSERT_EQ(Write(u"PcdSetup", kNvBsRt, {}), EFI_SUCCESS);
  ASSERT_EQ(Read(u"PcdSetup").Status, EFI_NOT_FOUND);
  EXPECT_EQ(Pcd.Get32(Tokens::PcdVarU32), 0x2Au) << "the copy in the database, not the build's 7";
}

TEST_F(PcdVariableTest, WrittenValuesSurviveARestart) {
  ASSERT_EQ(Pcd.Set32(Tokens::PcdVarU32, 0xC0FFEE), EFI_SUCCESS);
  // The current size of a pointer lives in the database, so the text keeps
  // the default's size here.
  std::vector<UINT8> Text = Ascii("fr");
  UINTN Size = Text.size();
  ASSERT_EQ(Pcd.SetPtr(Tokens::PcdVarText, &Size, Text.data()), EFI_SUCCESS);
  // This token has no variable behind it and serves as the contrast: its 1 is lost and the build
  // value returns.
  ASSERT_EQ(Pcd.Set32(Tokens::PcdU32, 1), EFI_SUCCESS);
  Restart();
  EXPECT_EQ(Pcd.Get32(Tokens::PcdVarU32), 0xC0FFEEu);
  EXPECT_EQ(PtrValue(Tokens::PcdVarText), Text);
  EXPECT_EQ(Pcd.Get32(Tokens::PcdU32), 0xDEADBEEFu) << "a value in the database lasts until the reset";
}

// The variable behind the strict token exists with other attributes than
// the token's, so the variable service refuses the write.
TEST_F(PcdVariableTest, AFailedVariableWriteKeepsSizeAndValueAndCallsNothing) {
  // The one byte 0x5A becomes the token's visible value, so the checks after the refused write can
  // tell the old value from the new five bytes.
  ASSERT_EQ(Write(u"PcdStrict", EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, {0x5A}), EFI_SUCCESS);
  gCalls.clear();
  ASSERT_EQ(Pcd.CallbackOnSet(nullptr, Tokens::PcdStrictBuffer, RecordCall), EFI_SUCCESS);
  std::vector<UINT8> Value = {1, 2, 3, 4, 5};
  UINTN Size = Value.size();
  EXPECT_EQ(Pcd.SetPtr(Tokens::PcdStrictBuffer, &Size, Value.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pcd.GetSize(Tokens::PcdStrictBuffer), 1u) << "the size changes with the value or not at all";
  EXPECT_EQ(PtrValue(Tokens::PcdStrictBuffer), (std::vector<UINT8>{0x5A}));
  EXPECT_TRUE(gCalls.empty());

  // Deletes the variable, repeating the attributes it was created with. The next write then
  // creates it with the token's own attributes and succeeds.
  ASSERT_EQ(Write(u"PcdStrict", EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, {}), EFI_SUCCESS);
  // Size is not set again, so this write relies on the refused one having left it at 5. The
  // callback registered earlier now runs for the first time, with the new bytes.
  ASSERT_EQ(Pcd.SetPtr(Tokens::PcdStrictBuffer, &Size, Value.data()), EFI_SUCCESS);
  EXPECT_EQ(Pcd.GetSize(Tokens::PcdStrictBuffer), 5u);
  EXPECT_EQ(PtrValue(Tokens::PcdStrictBuffer), Value);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].Data, Value);
  EXPECT_EQ(Read(u"PcdStrict").Attributes, kNvBsRt);
}

TEST_F(PcdVariableTest, ASkuEnabledTokenUsesTheCurrentSkusDefault) {
  EXPECT_EQ(Pcd.Get16(Tokens::PcdSkuVar), 10);
  Pcd.SetSku(5);
  EXPECT_EQ(Pcd.Get16(Tokens::PcdSkuVar), 15);
  // Until this write the two SKUs give different defaults, 10 and 15. Once the variable exists it
  // wins over both.
  ASSERT_EQ(Pcd.Set16(Tokens::PcdSkuVar, 0x99), EFI_SUCCESS);
  EXPECT_EQ(Read(u"PcdSkuVar").Data, (std::vector<UINT8>{0x99, 0}));
  Pcd.SetSku(0);
  EXPECT_EQ(Pcd.Get16(Tokens::PcdSkuVar), 0x99) << "the variable is shared by the SKUs";
}

}  // namespace

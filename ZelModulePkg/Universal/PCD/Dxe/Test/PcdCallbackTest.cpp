// Write callbacks: registered once per function and token, called once per
// accepted write with the value as stored, never for a refused write.
#include "PcdTestSupport.h"

using namespace PcdTest;

namespace {

// These tests register callbacks through the driver's protocol tables, write values and look at
// what the callbacks recorded. RecordCall and OtherRecordCall append to the shared gCalls, while
// ReadBackCall stores what it sees in two globals. Each test starts from the fixture's set-up and
// an empty gCalls.
PCD_PROTOCOL &Pcd = mPcdInstance;
const EFI_GUID *TestSpace = &Tokens::gTestSpaceGuid;

class PcdCallbackTest : public PcdServicesTest {
 protected:
  void SetUp() override {
    PcdServicesTest::SetUp();
    // gCalls is global and would otherwise carry calls over from an earlier test.
    gCalls.clear();
  }
};

EFI_TPL CurrentTpl() {
  // RaiseTPL returns the level it replaces, which is how the current one is learned; it is
  // restored at once.
  EFI_TPL Current = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Current);
  return Current;
}

UINT32 gSeenInCallback = 0;
EFI_TPL gTplInCallback = 0;
void EFIAPI ReadBackCall(IN CONST EFI_GUID *Guid, IN UINTN Token, IN OUT VOID *Data, IN UINTN Size) {
  // Reading through the protocol, not from Data, proves the new value is already in place when the
  // callback runs.
  gSeenInCallback = mPcdInstance.Get32(Token);
  gTplInCallback = CurrentTpl();
}

// The callback runs outside the database lock, at the writer's TPL, so it
// can read values itself.
TEST_F(PcdCallbackTest, ACallbackSeesTheValueAlreadyStored) {
  ASSERT_EQ(Pcd.CallbackOnSet(nullptr, Tokens::PcdU32, ReadBackCall), EFI_SUCCESS);
  // Writing at a raised TPL lets the check below tell the writer's level from the usual
  // application level.
  EFI_TPL Old = gBS->RaiseTPL(TPL_CALLBACK);
  ASSERT_EQ(Pcd.Set32(Tokens::PcdU32, 0x600D), EFI_SUCCESS);
  gBS->RestoreTPL(Old);
  EXPECT_EQ(gSeenInCallback, 0x600Du);
  EXPECT_EQ(gTplInCallback, TPL_CALLBACK);
  EXPECT_EQ(Pcd.CancelCallback(nullptr, Tokens::PcdU32, ReadBackCall), EFI_SUCCESS);
}

TEST_F(PcdCallbackTest, APlainWriteCallsWithNoGuidAndTheTokenNumber) {
  ASSERT_EQ(Pcd.CallbackOnSet(nullptr, Tokens::PcdU16, RecordCall), EFI_SUCCESS);
  ASSERT_EQ(Pcd.Set16(Tokens::PcdU16, 0x0A0B), EFI_SUCCESS);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].Guid, nullptr);
  EXPECT_EQ(gCalls[0].Token, Tokens::PcdU16);
  // The bytes are recorded as stored, low byte first, so 0x0A0B appears as 0B 0A.
  EXPECT_EQ(gCalls[0].Data, (std::vector<UINT8>{0x0B, 0x0A}));
}

TEST_F(PcdCallbackTest, AnExWriteCallsWithTheGuidAndTheExNumber) {
  ASSERT_EQ(mEfiPcdInstance.CallbackOnSet(TestSpace, Tokens::PcdExU8Ex, RecordCall), EFI_SUCCESS);
  ASSERT_EQ(mEfiPcdInstance.Set8(TestSpace, Tokens::PcdExU8Ex, 0x77), EFI_SUCCESS);
  ASSERT_EQ(gCalls.size(), 1u) << "once, not once per worker";
  EXPECT_EQ(gCalls[0].Guid, TestSpace);
  EXPECT_EQ(gCalls[0].Token, Tokens::PcdExU8Ex);
  EXPECT_EQ(gCalls[0].Data, (std::vector<UINT8>{0x77}));
  EXPECT_EQ(mEfiPcdInstance.CancelCallback(TestSpace, Tokens::PcdExU8Ex, RecordCall), EFI_SUCCESS);
  // This plain write reaches the same token as the ex write above, so a registration left behind
  // would add a second call.
  ASSERT_EQ(Pcd.Set8(Tokens::PcdExU8, 0x78), EFI_SUCCESS);
  EXPECT_EQ(gCalls.size(), 1u) << "cancelled";
}

TEST_F(PcdCallbackTest, RegisteringTwiceCallsOnceAndOneCancelRemovesIt) {
  ASSERT_EQ(Pcd.CallbackOnSet(nullptr, Tokens::PcdU8, RecordCall), EFI_SUCCESS);
  ASSERT_EQ(Pcd.CallbackOnSet(nullptr, Tokens::PcdU8, RecordCall), EFI_SUCCESS);
  ASSERT_EQ(Pcd.CallbackOnSet(nullptr, Tokens::PcdU8, OtherRecordCall), EFI_SUCCESS);
  ASSERT_EQ(Pcd.Set8(Tokens::PcdU8, 1), EFI_SUCCESS);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].Token, Tokens::PcdU8) << "in registration order";
  // OtherRecordCall shows up as the token number plus 1000, which tells the two functions apart.
  EXPECT_EQ(gCalls[1].Token, Tokens::PcdU8 + 1000);

  EXPECT_EQ(Pcd.CancelCallback(nullptr, Tokens::PcdU8, RecordCall), EFI_SUCCESS);
  gCalls.clear();
  ASSERT_EQ(Pcd.Set8(Tokens::PcdU8, 2), EFI_SUCCESS);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].Token, Tokens::PcdU8 + 1000);
  // The second registration added nothing, so after one cancel there is none left to remove.
  EXPECT_EQ(Pcd.CancelCallback(nullptr, Tokens::PcdU8, RecordCall), EFI_INVALID_PARAMETER) << "not registered";
}

TEST_F(PcdCallbackTest, ARefusedWriteCallsNothing) {
  for (UINTN Token : {Tokens::PcdU32, Tokens::PcdBuffer, Tokens::PcdExU8}) {
    ASSERT_EQ(Pcd.CallbackOnSet(nullptr, Token, RecordCall), EFI_SUCCESS);
  }
  // A 2-byte write to a 4-byte token fails the size check before anything is stored.
  EXPECT_EQ(Pcd.Set16(Tokens::PcdU32, 1), EFI_INVALID_PARAMETER);
  // Seventeen bytes are more than this buffer's maximum size.
  std::vector<UINT8> TooLong(17, 1);
  UINTN Size = TooLong.size();
  EXPECT_EQ(Pcd.SetPtr(Tokens::PcdBuffer, &Size, TooLong.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pcd.Set16Ex(TestSpace, Tokens::PcdExU8Ex, 1), EFI_INVALID_PARAMETER) << "an ex token's size check";
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(PcdCallbackTest, RegistrationNeedsAFunctionAndAToken) {
  EXPECT_EQ(Pcd.CallbackOnSet(nullptr, Tokens::PcdU8, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pcd.CancelCallback(nullptr, Tokens::PcdU8, nullptr), EFI_INVALID_PARAMETER);
  // Valid token numbers run from 1 to TokenCount, so these two lie just outside either end.
  for (UINTN Token : {UINTN{0}, Tokens::TokenCount + 1}) {
    EXPECT_EQ(Pcd.CallbackOnSet(nullptr, Token, RecordCall), EFI_NOT_FOUND) << Token;
    EXPECT_EQ(Pcd.CancelCallback(nullptr, Token, RecordCall), EFI_NOT_FOUND) << Token;
  }
  // An ex number without a map row becomes token number 0, which is refused like the 0 above.
  EXPECT_EQ(Pcd.CallbackOnSet(TestSpace, 0x99, RecordCall), EFI_NOT_FOUND);
  EXPECT_EQ(Pcd.CancelCallback(TestSpace, 0x99, RecordCall), EFI_NOT_FOUND);
}

}  // namespace

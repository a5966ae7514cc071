// The typed members by token number, the size and the SKU selection,
// called through the PCD protocol instance the driver installs.
#include "PcdTestSupport.h"

using namespace PcdTest;

namespace {

// Calls the typed gets and sets, the size query and the SKU selection through the protocol
// instance, and checks values, statuses and stored bytes. Each test starts on a fresh machine with
// the services database installed by the fixture, so what one test writes never reaches the next.
// Scalar values are read back through the protocol itself, while most pointer values are compared
// through PtrValue, which takes the address and the current size from the driver's own functions.
// A refused call is checked twice where it matters: by its status and by reading the old value
// again.
PCD_PROTOCOL &Pcd = mPcdInstance;

TEST_F(PcdServicesTest, TypedGetsReadTheBuildValues) {
  EXPECT_EQ(Pcd.Get8(Tokens::PcdU8), 0x12);
  EXPECT_EQ(Pcd.Get16(Tokens::PcdU16), 0x1234);
  EXPECT_EQ(Pcd.Get32(Tokens::PcdU32), 0xDEADBEEFu);
  EXPECT_EQ(Pcd.Get64(Tokens::PcdU64), 0x0123456789ABCDEFull);
  EXPECT_TRUE(Pcd.GetBool(Tokens::PcdBool));
  EXPECT_EQ(Pcd.Get32(Tokens::PcdZero), 0u) << "a zero value lives in the zero-filled tail";
  EXPECT_EQ(Bytes(Pcd.GetPtr(Tokens::PcdBuffer), Pcd.GetSize(Tokens::PcdBuffer)), (std::vector<UINT8>{1, 2, 3}));
  // The text is compared as a string up to its terminator, so its stored size needs the separate
  // check that follows.
  EXPECT_EQ(std::u16string(static_cast<const char16_t *>(Pcd.GetPtr(Tokens::PcdText))), u"Zel");
  // Three characters and the terminator make 4 code units of 2 bytes, so 8 bytes.
  EXPECT_EQ(Pcd.GetSize(Tokens::PcdText), 8u);
}

TEST_F(PcdServicesTest, GetSizeGivesTheDatumOrTheCurrentSize) {
  // Numbers report the width of their type, while buffers and texts report what they hold now and
  // not their maximum: PcdBuffer gives 3 although it can take 16 bytes, and PcdVarText gives 3 for
  // two letters and the terminator.
  const struct {
    UINTN Token;
    UINTN Size;
  } Cases[] = {{Tokens::PcdU8, 1},        {Tokens::PcdU16, 2},    {Tokens::PcdU32, 4}, {Tokens::PcdU64, 8},
               {Tokens::PcdBool, 1},      {Tokens::PcdBuffer, 3}, {Tokens::PcdVpd, 4}, {Tokens::PcdVpdBuffer, 24},
               {Tokens::PcdVarBuffer, 2}, {Tokens::PcdVarText, 3}};
  for (const auto &Case : Cases) {
    EXPECT_EQ(Pcd.GetSize(Case.Token), Case.Size) << "token " << Case.Token;
  }
}

TEST_F(PcdServicesTest, VpdValuesLieAtTheirOffsetInTheVpdRegion) {
  // The addresses equal the bare offsets, so the region starts at address 0 here. The test
  // therefore compares the pointers and must not read through them.
  EXPECT_EQ(reinterpret_cast<UINTN>(Pcd.GetPtr(Tokens::PcdVpd)), 0x100u);
  EXPECT_EQ(reinterpret_cast<UINTN>(Pcd.GetPtr(Tokens::PcdVpdBuffer)), 0x200u);
  // Writing a VPD token stops the machine with an assertion instead of returning a status, so the
  // call has to run inside the macro that expects the stop.
  EXPECT_ASSERTS_ON(*Machine_, Pcd.Set32(Tokens::PcdVpd, 1));
}

TEST_F(PcdServicesTest, TypedSetsStoreWhatTheGetsReturn) {
  // All six writes come before the first read, and each value differs from the build's. A write
  // that spilled into a neighbouring token would show up in the reads below.
  EXPECT_EQ(Pcd.Set8(Tokens::PcdU8, 0xA5), EFI_SUCCESS);
  EXPECT_EQ(Pcd.Set16(Tokens::PcdU16, 0xBEEF), EFI_SUCCESS);
  EXPECT_EQ(Pcd.Set32(Tokens::PcdU32, 0x01020304), EFI_SUCCESS);
  EXPECT_EQ(Pcd.Set64(Tokens::PcdU64, 0xF0E0D0C0B0A09080ull), EFI_SUCCESS);
  EXPECT_EQ(Pcd.SetBool(Tokens::PcdBool, FALSE), EFI_SUCCESS);
  // This token starts as zero in the zero-filled tail, so the write also shows that the tail is
  // backed by storage that can be written.
  EXPECT_EQ(Pcd.Set32(Tokens::PcdZero, 77), EFI_SUCCESS);
  EXPECT_EQ(Pcd.Get8(Tokens::PcdU8), 0xA5);
  EXPECT_EQ(Pcd.Get16(Tokens::PcdU16), 0xBEEF);
  EXPECT_EQ(Pcd.Get32(Tokens::PcdU32), 0x01020304u);
  EXPECT_EQ(Pcd.Get64(Tokens::PcdU64), 0xF0E0D0C0B0A09080ull);
  EXPECT_FALSE(Pcd.GetBool(Tokens::PcdBool));
  EXPECT_EQ(Pcd.Get32(Tokens::PcdZero), 77u);
}

TEST_F(PcdServicesTest, AWriteOfTheWrongWidthIsRefusedAndStoresNothing) {
  // The wrong widths go both ways: 2 bytes into a 4-byte token, then 8 bytes into a 1-byte token.
  EXPECT_EQ(Pcd.Set16(Tokens::PcdU32, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pcd.Set64(Tokens::PcdU8, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pcd.SetBool(Tokens::PcdU16, TRUE), EFI_INVALID_PARAMETER);
  // The size matches the token's single byte, so the refusal comes from the kind of write and not
  // from its length.
  UINTN Size = 1;
  UINT8 Byte = 9;
  EXPECT_EQ(Pcd.SetPtr(Tokens::PcdU8, &Size, &Byte), EFI_INVALID_PARAMETER) << "a pointer write of a number";
  EXPECT_EQ(Pcd.Get32(Tokens::PcdU32), 0xDEADBEEFu);
  EXPECT_EQ(Pcd.Get8(Tokens::PcdU8), 0x12);
  EXPECT_EQ(Pcd.Get16(Tokens::PcdU16), 0x1234);
}

TEST_F(PcdServicesTest, PointerWritesUpToTheMaximum) {
  // 16 bytes is exactly the maximum of this token, which starts with 3, so the value grows in
  // place up to its limit.
  std::vector<UINT8> Full(16, 0xCC);
  UINTN Size = Full.size();
  ASSERT_EQ(Pcd.SetPtr(Tokens::PcdBuffer, &Size, Full.data()), EFI_SUCCESS);
  EXPECT_EQ(PtrValue(Tokens::PcdBuffer), Full);

  std::vector<UINT8> TooLong(17, 0xDD);
  // Size is both input and output: it goes in as 17 and comes back as 16, and the earlier value
  // must stay whole.
  Size = TooLong.size();
  EXPECT_EQ(Pcd.SetPtr(Tokens::PcdBuffer, &Size, TooLong.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Size, 16u) << "the maximum is handed back";
  EXPECT_EQ(PtrValue(Tokens::PcdBuffer), Full);

  // An empty value is a valid write: it sets the current size to 0, although the data pointer
  // still points at 16 bytes.
  Size = 0;
  EXPECT_EQ(Pcd.SetPtr(Tokens::PcdBuffer, &Size, Full.data()), EFI_SUCCESS);
  EXPECT_EQ(Pcd.GetSize(Tokens::PcdBuffer), 0u);

  const char16_t Text[] = u"Longer text";
  // sizeof counts the terminator: 12 code units of 2 bytes, so 24 bytes are stored and the read
  // below finds the end of the string.
  Size = sizeof(Text);
  ASSERT_EQ(Pcd.SetPtr(Tokens::PcdText, &Size, const_cast<char16_t *>(Text)), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(static_cast<const char16_t *>(Pcd.GetPtr(Tokens::PcdText))), Text);
  EXPECT_EQ(Pcd.SetPtr(Tokens::PcdText, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(PcdServicesTest, ASkuSelectsEachSkuEnabledValue) {
  // The order of the rows matters. SKU 7 follows SKU 2, so reading SKU 0's values there shows that
  // an unknown id switches back to 0 and does not leave the previous selection in place.
  const struct {
    UINTN Sku;
    UINTN Current;  // what GetSku then says
    UINT32 Number;
    const char *Buffer;
    const char *Text;
  } Cases[] = {
      {5, 5, 105, "bbb", "x"},  // the text token has no SKU 5 element: SKU 0's
      {2, 2, 102, "a", "yy"},
      {7, 0, 100, "a", "x"},  // not a SKU of the database: SKU 0
      {0, 0, 100, "a", "x"},
  };
  EXPECT_EQ(mPcdInfoInstance.GetSku(), 0u);
  // The calls alternate between the two protocols: SKUs 5 and 7 go through Pcd, 2 and 0 through
  // mEfiPcdInstance. Both info protocols must report the same SKU either way, as the selection is
  // shared.
  bool ThroughPiProtocol = false;
  for (const auto &Case : Cases) {
    (ThroughPiProtocol ? mEfiPcdInstance.SetSku : Pcd.SetSku)(Case.Sku);
    ThroughPiProtocol = !ThroughPiProtocol;
    EXPECT_EQ(mPcdInfoInstance.GetSku(), Case.Current) << "SKU " << Case.Sku;
    EXPECT_EQ(mEfiPcdInfoInstance.GetSku(), Case.Current);
    EXPECT_EQ(Pcd.Get32(Tokens::PcdSku), Case.Number) << "SKU " << Case.Sku;
    EXPECT_EQ(PtrValue(Tokens::PcdSkuBuffer), Ascii(Case.Buffer)) << "SKU " << Case.Sku;
    EXPECT_EQ(PtrValue(Tokens::PcdSkuText), Ascii(Case.Text)) << "SKU " << Case.Sku;
  }
}

TEST_F(PcdServicesTest, AWriteUnderASkuChangesOnlyThatSkusValue) {
  Pcd.SetSku(5);
  ASSERT_EQ(Pcd.Set32(Tokens::PcdSku, 555), EFI_SUCCESS);
  std::vector<UINT8> Value = Ascii("cc");
  UINTN Size = Value.size();
  ASSERT_EQ(Pcd.SetPtr(Tokens::PcdSkuBuffer, &Size, Value.data()), EFI_SUCCESS);
  EXPECT_EQ(PtrValue(Tokens::PcdSkuBuffer), Value);
  // Back under SKU 0 the build's 100 and "a" must still be there, and the later return to SKU 5
  // shows that 555 was kept and not just cached for the current selection.
  Pcd.SetSku(0);
  EXPECT_EQ(Pcd.Get32(Tokens::PcdSku), 100u);
  EXPECT_EQ(PtrValue(Tokens::PcdSkuBuffer), Ascii("a"));
  Pcd.SetSku(5);
  EXPECT_EQ(Pcd.Get32(Tokens::PcdSku), 555u);
}

// Token 0, one past the last token and far beyond it address nothing.
TEST_F(PcdServicesTest, ATokenNumberOutOfRangeReadsZeroAndWritesNothing) {
  // Token numbers start at 1, so TokenCount itself is still valid and TokenCount + 1 is the first
  // one past the end. The two extremes, 0 and the largest UINTN, catch index arithmetic that wraps
  // around.
  for (UINTN Token : {UINTN{0}, Tokens::TokenCount + 1, UINTN{0x10000}, ~UINTN{0}}) {
    EXPECT_EQ(Pcd.Get8(Token), 0) << Token;
    EXPECT_EQ(Pcd.Get16(Token), 0) << Token;
    EXPECT_EQ(Pcd.Get32(Token), 0u) << Token;
    EXPECT_EQ(Pcd.Get64(Token), 0u) << Token;
    EXPECT_EQ(Pcd.GetPtr(Token), nullptr) << Token;
    EXPECT_FALSE(Pcd.GetBool(Token)) << Token;
    EXPECT_EQ(Pcd.GetSize(Token), 0u) << Token;
    EXPECT_EQ(Pcd.Set8(Token, 1), EFI_NOT_FOUND) << Token;
    EXPECT_EQ(Pcd.Set16(Token, 1), EFI_NOT_FOUND) << Token;
    EXPECT_EQ(Pcd.Set32(Token, 1), EFI_NOT_FOUND) << Token;
    EXPECT_EQ(Pcd.Set64(Token, 1), EFI_NOT_FOUND) << Token;
    EXPECT_EQ(Pcd.SetBool(Token, TRUE), EFI_NOT_FOUND) << Token;
    // Size is declared inside the loop, so each token number starts with 1 whatever an earlier
    // call stored there.
    UINTN Size = 1;
    UINT8 Byte = 0;
    EXPECT_EQ(Pcd.SetPtr(Token, &Size, &Byte), EFI_NOT_FOUND) << Token;
  }
}

// A get whose width is not the token's reads nothing and gives 0.
TEST_F(PcdServicesTest, AGetOfTheWrongWidthGivesZero) {
  EXPECT_EQ(Pcd.Get16(Tokens::PcdU8), 0);
  // The tokens hold nonzero values, so a truncated read would be noticed: the low half of PcdU64
  // is 0x89ABCDEF, not 0.
  EXPECT_EQ(Pcd.Get32(Tokens::PcdU64), 0u);
  EXPECT_EQ(Pcd.Get64(Tokens::PcdU32), 0u);
  EXPECT_EQ(Pcd.Get8(Tokens::PcdU16), 0);
  EXPECT_FALSE(Pcd.GetBool(Tokens::PcdU32));
  EXPECT_EQ(Pcd.Get32(Tokens::PcdBuffer), 0u) << "a pointer token of 3 bytes";
}

}  // namespace

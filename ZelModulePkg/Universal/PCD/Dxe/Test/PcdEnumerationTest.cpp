// Information about tokens and the enumerations of tokens and token spaces
// on the services database, through every protocol that carries them.
#include "PcdTestSupport.h"

using namespace PcdTest;

namespace {

PCD_PROTOCOL &Pcd = mPcdInstance;
const EFI_GUID *TestSpace = &Tokens::gTestSpaceGuid;
const EFI_GUID *OtherSpace = &Tokens::gOtherSpaceGuid;

// The names come back as pool memory the caller frees.
std::string TakeName(EFI_PCD_INFO &Info) {
  // Call this once per filled Info: the name is copied and then freed, and PcdName is left
  // pointing to freed memory. A null name is not freed and reads as "(none)".
  if (Info.PcdName == nullptr) {
    return "(none)";
  }
  std::string Name = Info.PcdName;
  FreePool(Info.PcdName);
  return Name;
}

TEST_F(PcdServicesTest, GetInfoGivesTypeSizeAndName) {
  const struct {
    UINTN Token;
    EFI_PCD_TYPE Type;
    UINTN Size;
    const char *Name;
  } Cases[] = {
      {Tokens::PcdU8, EFI_PCD_TYPE_8, 1, "gTestSpaceGuid.PcdU8"},
      {Tokens::PcdU16, EFI_PCD_TYPE_16, 2, "gTestSpaceGuid.PcdU16"},
      {Tokens::PcdU32, EFI_PCD_TYPE_32, 4, "gTestSpaceGuid.PcdU32"},
      {Tokens::PcdU64, EFI_PCD_TYPE_64, 8, "gTestSpaceGuid.PcdU64"},
      {Tokens::PcdBool, EFI_PCD_TYPE_BOOL, 1, "gTestSpaceGuid.PcdBool"},
      {Tokens::PcdBuffer, EFI_PCD_TYPE_PTR, 3, "gTestSpaceGuid.PcdBuffer"},
      {Tokens::PcdSku, EFI_PCD_TYPE_32, 4, "gTestSpaceGuid.PcdSku"},  // the type of a SKU-enabled token too
      {0, EFI_PCD_TYPE_8, 0, "(none)"},
  };
  for (const auto &Case : Cases) {
    EFI_PCD_INFO Info = {};
    ASSERT_EQ(mPcdInfoInstance.GetInfo(Case.Token, &Info), EFI_SUCCESS) << Case.Token;
    EXPECT_EQ(Info.PcdType, Case.Type) << Case.Token;
    EXPECT_EQ(Info.PcdSize, Case.Size) << Case.Token;
    EXPECT_EQ(TakeName(Info), Case.Name);
  }
  EFI_PCD_INFO Info = {};
  // Ex tokens have local numbers too, but the call without a GUID does not answer for them. The
  // line after tries the first number past the table.
  EXPECT_EQ(mPcdInfoInstance.GetInfo(Tokens::PcdExU8, &Info), EFI_NOT_FOUND) << "an ex token has a space";
  EXPECT_EQ(mPcdInfoInstance.GetInfo(Tokens::TokenCount + 1, &Info), EFI_NOT_FOUND);
}

TEST_F(PcdServicesTest, GetInfoExGivesTheSpacesTokens) {
  // PCD_PROTOCOL's info companion has a separate GetInfoEx, while the EFI one takes the GUID in
  // GetInfo itself. Both have the same signature, so one loop covers them.
  for (auto GetInfo : {mPcdInfoInstance.GetInfoEx, mEfiPcdInfoInstance.GetInfo}) {
    EFI_PCD_INFO Info = {};
    ASSERT_EQ(GetInfo(TestSpace, Tokens::PcdExBufferEx, &Info), EFI_SUCCESS);
    EXPECT_EQ(Info.PcdType, EFI_PCD_TYPE_PTR);
    EXPECT_EQ(Info.PcdSize, 3u);
    EXPECT_EQ(TakeName(Info), "gTestSpaceGuid.PcdExBuffer");
    ASSERT_EQ(GetInfo(OtherSpace, Tokens::PcdOtherBoolEx, &Info), EFI_SUCCESS);
    EXPECT_EQ(Info.PcdType, EFI_PCD_TYPE_BOOL);
    EXPECT_EQ(TakeName(Info), "gOtherSpaceGuid.PcdOtherBool");
    ASSERT_EQ(GetInfo(OtherSpace, 0, &Info), EFI_SUCCESS);
    EXPECT_EQ(Info.PcdType, EFI_PCD_TYPE_8);
    EXPECT_EQ(Info.PcdSize, 0u);
    EXPECT_EQ(TakeName(Info), "gOtherSpaceGuid") << "number 0 names the space alone";
    // A number that exists, but in the other space. The next line uses a GUID that the database
    // knows as a variable vendor and not as a token space, so even number 0 is not found.
    EXPECT_EQ(GetInfo(OtherSpace, Tokens::PcdExBufferEx, &Info), EFI_NOT_FOUND);
    EXPECT_EQ(GetInfo(&Tokens::gTestVendorGuid, 0, &Info), EFI_NOT_FOUND);
  }
}

TEST_F(PcdServicesTest, GetNextTokenWalksThePlainTokens) {
  std::vector<UINTN> Seen;
  UINTN Token = 0;
  EFI_STATUS Status;
  while ((Status = Pcd.GetNextToken(nullptr, &Token)) == EFI_SUCCESS) {
    Seen.push_back(Token);
    // Ends the test if the walk gives more tokens than the database has, which would mean it never
    // finishes.
    ASSERT_LE(Seen.size(), Tokens::TokenCount);
  }
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  EXPECT_EQ(Token, 0u);
  // Plain tokens are numbered before all ex tokens, so the expected list is every number from 1 up
  // to the one before PcdExU8, the first ex token.
  std::vector<UINTN> Plain;
  for (UINTN Number = 1; Number < Tokens::PcdExU8; Number++) {
    Plain.push_back(Number);
  }
  EXPECT_EQ(Seen, Plain);
  Token = Tokens::PcdExU8;
  EXPECT_EQ(mEfiPcdInstance.GetNextToken(nullptr, &Token), EFI_NOT_FOUND) << "an ex token is no plain token";
  // A start that is not a plain token fails without touching Token, whereas the regular end of the
  // walk sets it to 0. Callers can tell the two apart although the status is the same.
  EXPECT_EQ(Token, Tokens::PcdExU8);
}

TEST_F(PcdServicesTest, GetNextTokenWalksOneSpaceInExMapOrder) {
  for (auto GetNextToken : {Pcd.GetNextToken, mEfiPcdInstance.GetNextToken}) {
    std::vector<UINTN> Seen;
    UINTN Token = 0;
    while (GetNextToken(TestSpace, &Token) == EFI_SUCCESS) {
      Seen.push_back(Token);
      ASSERT_LE(Seen.size(), Tokens::TokenCount);
    }
    EXPECT_EQ(Token, 0u);
    // These are ex numbers in the order of the rows in the ex map; rows of the other space are
    // passed over.
    EXPECT_EQ(Seen, (std::vector<UINTN>{Tokens::PcdExU8Ex, Tokens::PcdExBufferEx, Tokens::PcdExU64Ex}));
    // No row of this space has the number, so there is no position to go on from.
    Token = 0x99;
    EXPECT_EQ(GetNextToken(TestSpace, &Token), EFI_NOT_FOUND);
    EXPECT_EQ(Token, 0x99u) << "an unknown number is left as it was";
    Token = 0;
    EXPECT_EQ(GetNextToken(&Tokens::gTestVendorGuid, &Token), EFI_NOT_FOUND);
  }
}

TEST_F(PcdServicesTest, GetNextTokenSpaceGivesEachSpaceOnce) {
  for (auto GetNextTokenSpace : {Pcd.GetNextTokenSpace, mEfiPcdInstance.GetNextTokenSpace}) {
    std::vector<EFI_GUID> Seen;
    const EFI_GUID *Space = nullptr;
    while (GetNextTokenSpace(&Space) == EFI_SUCCESS) {
      Seen.push_back(*Space);
      // The services database has two spaces, so a third result already means a space was
      // repeated; the exact count is checked after the loop.
      ASSERT_LE(Seen.size(), 3u);
    }
    EXPECT_EQ(Space, nullptr);
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_TRUE(CompareGuid(&Seen[0], TestSpace));
    EXPECT_TRUE(CompareGuid(&Seen[1], OtherSpace));
    // Starting from a GUID that is no token space fails at once instead of starting over at the
    // first space.
    Space = &Tokens::gTestVendorGuid;
    EXPECT_EQ(GetNextTokenSpace(&Space), EFI_NOT_FOUND);
  }
}

}  // namespace

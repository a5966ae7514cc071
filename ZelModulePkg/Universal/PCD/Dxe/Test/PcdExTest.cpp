// The members that address tokens by (token-space GUID, ex token number),
// through both protocols that carry them.
#include "PcdTestSupport.h"

using namespace PcdTest;

namespace {

const EFI_GUID *TestSpace = &Tokens::gTestSpaceGuid;
const EFI_GUID *OtherSpace = &Tokens::gOtherSpaceGuid;
const EFI_GUID *Unknown = &Tokens::gTestVendorGuid;  // in the GUID table, but no token space

// The members of one protocol that take a GUID, gathered so that both
// protocols run the same cases.
struct ExMembers {
  // Serves as the test name's suffix and as the printed parameter, so it may hold only letters,
  // digits and underscores.
  const char *Protocol;
  EFI_PCD_PROTOCOL_GET_8 Get8;
  EFI_PCD_PROTOCOL_GET_16 Get16;
  EFI_PCD_PROTOCOL_GET_32 Get32;
  EFI_PCD_PROTOCOL_GET_64 Get64;
  EFI_PCD_PROTOCOL_GET_POINTER GetPtr;
  EFI_PCD_PROTOCOL_GET_BOOLEAN GetBool;
  EFI_PCD_PROTOCOL_GET_SIZE GetSize;
  EFI_PCD_PROTOCOL_SET_8 Set8;
  EFI_PCD_PROTOCOL_SET_16 Set16;
  EFI_PCD_PROTOCOL_SET_32 Set32;
  EFI_PCD_PROTOCOL_SET_64 Set64;
  EFI_PCD_PROTOCOL_SET_POINTER SetPtr;
  EFI_PCD_PROTOCOL_SET_BOOLEAN SetBool;
};

// The values are matched to ExMembers by position, so the order here must follow the struct. The
// compiler does not catch every mix-up: BOOLEAN and UINT8 are the same type in EDK II, so Get8 and
// GetBool could be swapped unnoticed. PCD_PROTOCOL takes a GUID only in its Ex members,
// EFI_PCD_PROTOCOL in the plain-named ones.
std::vector<ExMembers> BothProtocols() {
  const PCD_PROTOCOL &P = mPcdInstance;
  const EFI_PCD_PROTOCOL &E = mEfiPcdInstance;
  return {{"PCD_PROTOCOL", P.Get8Ex, P.Get16Ex, P.Get32Ex, P.Get64Ex, P.GetPtrEx, P.GetBoolEx, P.GetSizeEx, P.Set8Ex,
           P.Set16Ex, P.Set32Ex, P.Set64Ex, P.SetPtrEx, P.SetBoolEx},
          {"EFI_PCD_PROTOCOL", E.Get8, E.Get16, E.Get32, E.Get64, E.GetPtr, E.GetBool, E.GetSize, E.Set8, E.Set16,
           E.Set32, E.Set64, E.SetPtr, E.SetBool}};
}

void PrintTo(const ExMembers &Members, std::ostream *Out) {
  *Out << Members.Protocol;
}

class PcdExTest : public PcdMachineTest, public ::testing::WithParamInterface<ExMembers> {
 protected:
  // Installs the databases again for each test, so values stored by one test are not seen by the
  // next.
  void SetUp() override { InstallServices(); }
};

TEST_P(PcdExTest, GetsReadTheTokenOfTheSpace) {
  const ExMembers &M = GetParam();
  EXPECT_EQ(M.Get8(TestSpace, Tokens::PcdExU8Ex), 0x21);
  EXPECT_EQ(M.Get16(OtherSpace, Tokens::PcdOtherU16Ex), 0x4321) << "same ex number, other space";
  EXPECT_EQ(M.Get64(TestSpace, Tokens::PcdExU64Ex), 0x1122334455667788ull);
  EXPECT_FALSE(M.GetBool(OtherSpace, Tokens::PcdOtherBoolEx));
  EXPECT_EQ(M.GetSize(TestSpace, Tokens::PcdExBufferEx), 3u);
  // Three bytes: the two letters and the terminator, which counts towards the token's size.
  EXPECT_EQ(Bytes(M.GetPtr(TestSpace, Tokens::PcdExBufferEx), 3), Ascii("ex"));
  // Reading an 8-bit token as 32 bits gives 0, not the widened 0x21.
  EXPECT_EQ(M.Get32(TestSpace, Tokens::PcdExU8Ex), 0u) << "wrong width";
}

TEST_P(PcdExTest, SetsStoreIntoTheTokenOfTheSpace) {
  const ExMembers &M = GetParam();
  EXPECT_EQ(M.Set8(TestSpace, Tokens::PcdExU8Ex, 0x31), EFI_SUCCESS);
  EXPECT_EQ(M.Set16(OtherSpace, Tokens::PcdOtherU16Ex, 0x5555), EFI_SUCCESS);
  EXPECT_EQ(M.Set64(TestSpace, Tokens::PcdExU64Ex, 42), EFI_SUCCESS);
  EXPECT_EQ(M.SetBool(OtherSpace, Tokens::PcdOtherBoolEx, TRUE), EFI_SUCCESS);
  // A known pair with the wrong width is an invalid parameter, unlike an unknown pair, which is
  // not found. It comes after the Set8 above, so the later read of 0x31 also shows that the
  // refused call stored nothing.
  EXPECT_EQ(M.Set32(TestSpace, Tokens::PcdExU8Ex, 1), EFI_INVALID_PARAMETER);
  std::vector<UINT8> Value = Ascii("longer!");
  // Seven letters and the terminator make 8 bytes, more than the 3 the token held. The set must
  // therefore raise the current size too, which the last check relies on when it reads back
  // GetSize bytes.
  UINTN Size = Value.size();
  EXPECT_EQ(M.SetPtr(TestSpace, Tokens::PcdExBufferEx, &Size, Value.data()), EFI_SUCCESS);

  EXPECT_EQ(M.Get8(TestSpace, Tokens::PcdExU8Ex), 0x31);
  // Both ways of addressing must reach the same storage, so a value set by GUID and ex number is
  // read here by the local number.
  EXPECT_EQ(mPcdInstance.Get8(Tokens::PcdExU8), 0x31) << "the same token by its number";
  EXPECT_EQ(M.Get16(OtherSpace, Tokens::PcdOtherU16Ex), 0x5555);
  EXPECT_EQ(M.Get64(TestSpace, Tokens::PcdExU64Ex), 42u);
  EXPECT_TRUE(M.GetBool(OtherSpace, Tokens::PcdOtherBoolEx));
  EXPECT_EQ(Bytes(M.GetPtr(TestSpace, Tokens::PcdExBufferEx), M.GetSize(TestSpace, Tokens::PcdExBufferEx)), Value);
}

// Pairs no ex map holds: a known space with an unknown number, a known
// number in another space, a GUID that is no space, and no GUID at all.
TEST_P(PcdExTest, AnUnknownPairReadsZeroAndWritesNothing) {
  const ExMembers &M = GetParam();
  const struct {
    const EFI_GUID *Guid;
    UINTN Number;
  } Pairs[] = {{TestSpace, 0x11}, {OtherSpace, Tokens::PcdExBufferEx}, {Unknown, Tokens::PcdExU8Ex}, {nullptr, 1}};
  // Every width is tried on each pair: the lookup fails before the type matters, so gets give zero
  // or null and sets give EFI_NOT_FOUND, not EFI_INVALID_PARAMETER.
  for (const auto &Pair : Pairs) {
    EXPECT_EQ(M.Get8(Pair.Guid, Pair.Number), 0);
    EXPECT_EQ(M.Get16(Pair.Guid, Pair.Number), 0);
    EXPECT_EQ(M.Get32(Pair.Guid, Pair.Number), 0u);
    EXPECT_EQ(M.Get64(Pair.Guid, Pair.Number), 0u);
    EXPECT_EQ(M.GetPtr(Pair.Guid, Pair.Number), nullptr);
    EXPECT_FALSE(M.GetBool(Pair.Guid, Pair.Number));
    EXPECT_EQ(M.GetSize(Pair.Guid, Pair.Number), 0u);
    EXPECT_EQ(M.Set8(Pair.Guid, Pair.Number, 1), EFI_NOT_FOUND);
    EXPECT_EQ(M.Set16(Pair.Guid, Pair.Number, 1), EFI_NOT_FOUND);
    EXPECT_EQ(M.Set32(Pair.Guid, Pair.Number, 1), EFI_NOT_FOUND);
    EXPECT_EQ(M.Set64(Pair.Guid, Pair.Number, 1), EFI_NOT_FOUND);
    EXPECT_EQ(M.SetBool(Pair.Guid, Pair.Number, TRUE), EFI_NOT_FOUND);
    // Size and buffer are valid, so only the unknown pair can be the reason for the refusal.
    UINTN Size = 1;
    UINT8 Byte = 0;
    EXPECT_EQ(M.SetPtr(Pair.Guid, Pair.Number, &Size, &Byte), EFI_NOT_FOUND);
  }
}

// Runs each test above once per protocol, with the protocol's name in the test name to show which
// table failed.
INSTANTIATE_TEST_SUITE_P(BothProtocols, PcdExTest, ::testing::ValuesIn(BothProtocols()),
                         [](const auto &Info) { return std::string(Info.param.Protocol); });

}  // namespace

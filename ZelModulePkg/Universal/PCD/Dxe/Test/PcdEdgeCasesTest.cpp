// The edge cases of the database decoding and the services, one row each:
// the databases the row installs and what it checks on them.
#include "PcdTestSupport.h"

#include <functional>

using namespace PcdTest;

namespace {

namespace Pei = gPeiDbTokens;
namespace AfterPei = gAfterPeiDbTokens;
namespace ExOnly = gExOnlyAfterPeiDbTokens;
namespace Three = gThreePlainDbTokens;
namespace Runs = gSizeRunsDbTokens;

// One row of the table. Name also becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores. An empty Pei image stands for a boot without a PEI
// database.
struct EdgeCase {
  const char *Name;
  Image Dxe;
  Image Pei;
  std::function<void()> Check;
};

// Collects the tokens that follow Start and, as the last element, the value Token holds when the
// walk ends. Three plain tokens walked from 0 give {1, 2, 3, 0}. Last receives the status of the
// final call.
std::vector<UINTN> WalkPlain(UINTN Start, EFI_STATUS *Last) {
  std::vector<UINTN> Seen;
  UINTN Token = Start;
  // The limit of 100 ends the loop if the enumeration goes round in circles, so a fault shows as a
  // failed comparison and not as a hang.
  while ((*Last = DxePcdGetNextToken(nullptr, &Token)) == EFI_SUCCESS && Seen.size() < 100) {
    Seen.push_back(Token);
  }
  // Pushed after the loop to record what the failing call left in Token; a 0 here shows that the
  // end of the walk resets it.
  Seen.push_back(Token);
  return Seen;
}

// Gives the ex token numbers of one space, not the local token numbers. Unlike WalkPlain it does
// not add the final value, so an unknown space gives an empty list.
std::vector<UINTN> WalkSpace(const EFI_GUID *Space) {
  std::vector<UINTN> Seen;
  UINTN Token = 0;
  while (DxePcdGetNextToken(Space, &Token) == EFI_SUCCESS && Seen.size() < 100) {
    Seen.push_back(Token);
  }
  return Seen;
}

// Starts from a null pointer, which asks for the first space, and copies each GUID because Space
// is overwritten by the next call.
std::vector<EFI_GUID> WalkSpaces() {
  std::vector<EFI_GUID> Seen;
  const EFI_GUID *Space = nullptr;
  while (DxePcdGetNextTokenSpace(&Space) == EFI_SUCCESS && Seen.size() < 100) {
    Seen.push_back(*Space);
  }
  // The end of the list sets the pointer back to null. A walk stopped by the limit of 100 fails
  // here too.
  EXPECT_EQ(Space, nullptr);
  return Seen;
}

// The order counts as well as the content. Sizes are compared first, so the loop cannot index past
// the end of Expected.
bool SameGuids(const std::vector<EFI_GUID> &Seen, std::vector<const EFI_GUID *> Expected) {
  if (Seen.size() != Expected.size()) {
    return false;
  }
  for (size_t Index = 0; Index < Seen.size(); Index++) {
    if (!CompareGuid(&Seen[Index], Expected[Index])) {
      return false;
    }
  }
  return true;
}

// For SKU-enabled tokens of the driver's own database only: the first field of such a token's
// record is the offset of its value array. The raw descriptor is read because PcdLocalTokenOf
// would already have picked the current SKU's value.
UINT32 ValuesOffsetOf(UINTN Token) {
  UINT32 Raw = PcdRawLocalToken(FALSE, PcdTableIndex(FALSE, Token));
  UINT32 Values = 0;
  CopyMem(&Values, PcdDatabaseOf(FALSE) + (Raw & PCD_TOKEN_OFFSET_MASK), sizeof(Values));
  return Values;
}

const EdgeCase kCases[] = {
    {"PlainWalkWithoutPeiDatabase",
     PCD_IMAGE(gThreePlainDb),
     {},
     [] {
       EFI_STATUS Last;
       EXPECT_EQ(WalkPlain(0, &Last), (std::vector<UINTN>{1, 2, 3, 0}));
       EXPECT_EQ(Last, EFI_NOT_FOUND);
     }},
    {"PlainWalkSkipsThePeiExTokens", PCD_IMAGE(gAfterPeiDb), PCD_IMAGE(gPeiDb),
     [] {
       EFI_STATUS Last;
       // The walk goes from the PEI database straight to the first DXE token. The PEI ex tokens
       // numbered in between must not show up.
       EXPECT_EQ(WalkPlain(Pei::PcdPeiBool, &Last),
                 (std::vector<UINTN>{AfterPei::PcdDxeFirst, AfterPei::PcdDxeSecond, 0}));
       EXPECT_EQ(AfterPei::PcdDxeFirst, Pei::TokenCount + 1);
       EXPECT_EQ(WalkPlain(0, &Last).front(), Pei::PcdPeiU32);
     }},
    {"PlainWalkEndsWhenTheDxeDatabaseHasNoPlainTokens", PCD_IMAGE(gExOnlyAfterPeiDb), PCD_IMAGE(gPeiDb),
     [] {
       EFI_STATUS Last;
       // The first call already fails, so the list holds only the final 0.
       EXPECT_EQ(WalkPlain(Pei::PcdPeiBool, &Last), (std::vector<UINTN>{0}));
       EXPECT_EQ(Last, EFI_NOT_FOUND);
     }},
    {"SpaceWalkOfInterleavedRows",
     PCD_IMAGE(gServicesDb),
     {},
     [] {
       // Rows of another space lie between these two, so the search must go on past a row with a
       // different GUID and not stop there.
       EXPECT_EQ(WalkSpace(&Tokens::gOtherSpaceGuid),
                 (std::vector<UINTN>{Tokens::PcdOtherU16Ex, Tokens::PcdOtherBoolEx}));
     }},
    {"SpaceWalkThroughBothDatabases", PCD_IMAGE(gAfterPeiDb), PCD_IMAGE(gPeiDb),
     [] {
       // One space with a token in each database: the walk gives the PEI row first and then
       // carries on in the DXE ex map.
       EXPECT_EQ(WalkSpace(&Pei::gTestSpaceGuid), (std::vector<UINTN>{Pei::PcdPeiSharedEx, AfterPei::PcdDxeExAEx}));
       EXPECT_EQ(WalkSpace(&Pei::gPeiSpaceGuid), (std::vector<UINTN>{Pei::PcdPeiExAEx, Pei::PcdPeiExBEx}));
     }},
    {"TokenSpacesOfThePeiDatabaseOnly", PCD_IMAGE(gThreePlainDb), PCD_IMAGE(gPeiDb),
     [] {
       EXPECT_TRUE(SameGuids(WalkSpaces(), {&Pei::gPeiSpaceGuid, &Pei::gTestSpaceGuid}));
     }},
    {"ASpaceInBothDatabasesIsListedOnce", PCD_IMAGE(gAfterPeiDb), PCD_IMAGE(gPeiDb),
     [] {
       EXPECT_TRUE(SameGuids(WalkSpaces(), {&Pei::gPeiSpaceGuid, &Pei::gTestSpaceGuid}));
     }},
    {"NoPeiDatabaseMeansEveryTokenIsTheDrivers",
     PCD_IMAGE(gServicesDb),
     {},
     [] {
       EXPECT_EQ(mPcd.PeiLocalTokenCount, 0u);
       EXPECT_EQ(DxePcdGet8(1), 0x12) << "token 1 is the driver's first";
       EXPECT_EQ(PcdMapExToken(&Tokens::gTestSpaceGuid, Tokens::PcdExU8Ex), Tokens::PcdExU8);
     }},
    {"TheLastPeiTokenAndTheFirstDxeToken", PCD_IMAGE(gAfterPeiDb), PCD_IMAGE(gPeiDb),
     [] {
       // Numbers up to the PEI count belong to the PEI database. The next number is entry 0 of the
       // DXE table, so an error of one in the split would show in one of these two reads.
       EXPECT_EQ(DxePcdGet8(Pei::TokenCount), 2) << "the PEI table's last entry";
       EXPECT_EQ(DxePcdGet8(Pei::TokenCount + 1), 0x61) << "the DXE table's first entry";
       EXPECT_EQ(DxePcdGet16Ex(&Pei::gTestSpaceGuid, Pei::PcdPeiSharedEx), 0x40);
       EXPECT_EQ(DxePcdGet32Ex(&Pei::gTestSpaceGuid, AfterPei::PcdDxeExAEx), 0x63u);
     }},
    {"ASkuTableWithoutTheCurrentSkuFallsBackToSku0",
     PCD_IMAGE(gServicesDb),
     {},
     [] {
       UINT32 Values = ValuesOffsetOf(Tokens::PcdSku5);  // its SKU-id table is {2; 0, 5}
       // Written straight into the header, because DxePcdSetSku selects SKU 0 for an id it does
       // not know. SKU 5 is the second id in the table, so its 4-byte value lies at Values + 4 and
       // reads 55. SKU 7 is not listed, so the first value, 50, is used.
       PcdHeaderOf(FALSE)->CurrentSkuId = 5;
       EXPECT_EQ(PcdLocalTokenOf(FALSE, Tokens::PcdSku5), Values + 4);
       EXPECT_EQ(DxePcdGet32(Tokens::PcdSku5), 55u);
       PcdHeaderOf(FALSE)->CurrentSkuId = 7;
       EXPECT_EQ(PcdLocalTokenOf(FALSE, Tokens::PcdSku5), Values);
       EXPECT_EQ(DxePcdGet32(Tokens::PcdSku5), 50u);
     }},
    {"SizeEntriesFollowTheRunsOfEarlierPointers",
     PCD_IMAGE(gSizeRunsDb),
     {},
     [] {
       // Runs in the size table differ in length, so the index is found by adding up those of all
       // earlier pointer tokens, not by multiplying.
       EXPECT_EQ(PcdSizeTableIndex(PcdTableIndex(FALSE, Runs::PcdLastBuffer), FALSE), 6u);
       UINTN Max = 0;
       // Takes the zero-based table index, not the token number. Subtracting 1 is enough because
       // no PEI database is installed.
       EXPECT_EQ(PcdGetCurrentSize(Runs::PcdLastBuffer - 1, &Max), 2u);
       EXPECT_EQ(Max, 6u);
       DxePcdSetSku(5);
       EXPECT_EQ(DxePcdGetSize(Runs::PcdSkuBuffer), 2u);
     }},
    {"SetCurrentSizeAcceptsTheMaximumOnly",
     PCD_IMAGE(gSizeRunsDb),
     {},
     [] {
       UINTN Size = 6;
       EXPECT_TRUE(PcdSetCurrentSize(Runs::PcdLastBuffer - 1, &Size));
       EXPECT_EQ(DxePcdGetSize(Runs::PcdLastBuffer), 6u);
       // One byte over the maximum is refused and Size comes back as 6, the maximum, so the caller
       // learns what would fit. The largest UINTN is tried next, as it would slip through if the
       // check added to it and wrapped.
       Size = 7;
       EXPECT_FALSE(PcdSetCurrentSize(Runs::PcdLastBuffer - 1, &Size));
       EXPECT_EQ(Size, 6u);
       Size = ~UINTN{0};
       EXPECT_FALSE(PcdSetCurrentSize(Runs::PcdLastBuffer - 1, &Size));
       EXPECT_EQ(Size, 6u);
     }},
    {"ADatabaseWithoutNamesGivesNoNames",
     PCD_IMAGE(gThreePlainDb),
     {},
     [] {
       EFI_PCD_INFO Info = {};
       ASSERT_EQ(DxePcdGetInfo(Three::PcdTwo, &Info), EFI_SUCCESS);
       EXPECT_EQ(Info.PcdName, nullptr);
       EXPECT_EQ(Info.PcdSize, 1u);
     }},
    {"InfoOfNumberZero",
     PCD_IMAGE(gServicesDb),
     {},
     [] {
       // Filled with other values beforehand, so the checks prove that type, size and name were
       // really written for number 0.
       EFI_PCD_INFO Info = {EFI_PCD_TYPE_PTR, 9, nullptr};
       ASSERT_EQ(DxePcdGetInfo(0, &Info), EFI_SUCCESS);
       EXPECT_EQ(Info.PcdType, EFI_PCD_TYPE_8);
       EXPECT_EQ(Info.PcdSize, 0u);
       EXPECT_EQ(Info.PcdName, nullptr);
       ASSERT_EQ(DxePcdGetInfoEx(&Tokens::gTestSpaceGuid, 0, &Info), EFI_SUCCESS);
       EXPECT_STREQ(Info.PcdName, "gTestSpaceGuid");
       FreePool(Info.PcdName);
     }},
    {"UnknownSkuSelectsSku0",
     PCD_IMAGE(gServicesDb),
     {},
     [] {
       // The second call must not leave the first one's choice in place: the SKU becomes 0, not 2.
       DxePcdSetSku(2);
       DxePcdSetSku(3);
       EXPECT_EQ(DxePcdGetSku(), 0u);
       EXPECT_EQ(DxePcdGet32(Tokens::PcdSku), 100u);
     }},
    {"ExOnlyDriverDatabaseMapsAfterThePeiTokens", PCD_IMAGE(gExOnlyAfterPeiDb), PCD_IMAGE(gPeiDb),
     [] {
       EXPECT_EQ(PcdMapExToken(&ExOnly::gTestSpaceGuid, ExOnly::PcdOnlyExEx), ExOnly::PcdOnlyEx);
       EXPECT_EQ(ExOnly::PcdOnlyEx, Pei::TokenCount + 1);
       EXPECT_EQ(DxePcdGet8Ex(&ExOnly::gTestSpaceGuid, ExOnly::PcdOnlyExEx), 5);
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EdgeCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const EdgeCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

class PcdEdgeCaseTest : public PcdMachineTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(PcdEdgeCaseTest, Holds) {
  // Must come before Check, which reads the installed databases and the driver's global state.
  Install(GetParam().Dxe, GetParam().Pei);
  GetParam().Check();
}

INSTANTIATE_TEST_SUITE_P(Cases, PcdEdgeCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace

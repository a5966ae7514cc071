// The HOB list library over the machine's own list and over lists built
// case by case, well formed and broken.
#include <Library/HobLib.h>

#include <Guid/HobList.h>
#include <Guid/MemoryTypeInformation.h>
#include <HostPkg/HobList.h>
#include <HostPkg/Memory.h>
#include <Library/UefiBootServicesTableLib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <HostPkg/FirmwareTestMachine.h>

#include "HobListBuilder.h"

namespace {

constexpr EFI_GUID kFirstName = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr EFI_GUID kSecondName = {0x66666666, 0x7777, 0x8888, {0x99, 0x99, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}};

// Puts List in the configuration table and lets the library find it again.
void UseList(VOID *List) {
  ASSERT_EQ(gBS->InstallConfigurationTable(&gEfiHobListGuid, List), EFI_SUCCESS);
  ASSERT_EQ(HobLibConstructor(gImageHandle, gST), EFI_SUCCESS);
}

UINT8 GuidHobData(const VOID *Hob) {
  return *static_cast<const UINT8 *>(GET_GUID_HOB_DATA(Hob));
}

}  // namespace

TEST(HobLib, TheMachinesListOpensWithTheHandOffTableAndCarriesMemoryTypeInformation) {
  FirmwareTestMachine Machine;
  Host::HobListTable &Hobs = Machine.Machine().HobList();
  EXPECT_EQ(GetHobList(), Hobs.List());
  EXPECT_EQ(GetNextHob(EFI_HOB_TYPE_HANDOFF, GetHobList()), GetHobList());
  EXPECT_EQ(GetBootModeHob(), (EFI_BOOT_MODE)BOOT_WITH_FULL_CONFIGURATION);

  VOID *Information = FindFirstGuidHob(&gEfiMemoryTypeInformationGuid);
  ASSERT_NE(Information, nullptr);
  const auto &Expected = Host::HobListTable::MemoryTypeInformation();
  ASSERT_EQ(GET_GUID_HOB_DATA_SIZE(Information), Expected.size() * sizeof(EFI_MEMORY_TYPE_INFORMATION));
  auto *Entries = static_cast<EFI_MEMORY_TYPE_INFORMATION *>(GET_GUID_HOB_DATA(Information));
  for (size_t Index = 0; Index < Expected.size(); Index++) {
    EXPECT_EQ(Entries[Index].Type, Expected[Index].first) << Index;
    EXPECT_EQ(Entries[Index].NumberOfPages, Expected[Index].second) << Index;
  }
  EXPECT_EQ(Entries[Expected.size() - 1].Type, (UINT32)EfiMaxMemoryType);

  // The first resource descriptor is the machine's memory, as its map has it.
  auto *Memory = static_cast<EFI_HOB_RESOURCE_DESCRIPTOR *>(GetNextHob(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, GetHobList()));
  ASSERT_NE(Memory, nullptr);
  EXPECT_EQ(Memory->ResourceType, (UINT32)EFI_RESOURCE_SYSTEM_MEMORY);
  EXPECT_EQ(Memory->PhysicalStart, Machine.Machine().Memory().ArenaBase());
  EXPECT_EQ(Memory->ResourceLength, Machine.Machine().Memory().ArenaPages() * EFI_PAGE_SIZE);
  size_t Descriptors = 0;
  for (VOID *Hob = Memory; Hob != nullptr;
       Hob = GetNextHob(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR,
                        static_cast<UINT8 *>(Hob) + static_cast<EFI_HOB_GENERIC_HEADER *>(Hob)->HobLength)) {
    Descriptors++;
  }
  EXPECT_EQ(Descriptors, 3u);  // memory, the UART, the machine-control device
}

TEST(HobLib, GuidHobsAndTheBootModeSetOnTheMachineLaterAreSeen) {
  FirmwareTestMachine Machine;
  Host::HobListTable &Hobs = Machine.Machine().HobList();
  EXPECT_EQ(FindFirstGuidHob(&kFirstName), nullptr);
  const UINT8 Data[5] = {1, 2, 3, 4, 5};
  Hobs.AddGuidHob(kFirstName, Data, sizeof(Data));
  Hobs.SetBootMode(BOOT_ON_S3_RESUME);
  VOID *Hob = FindFirstGuidHob(&kFirstName);
  ASSERT_NE(Hob, nullptr);
  EXPECT_EQ(GET_GUID_HOB_DATA_SIZE(Hob), 8u);  // padded to the HOB grid
  EXPECT_EQ(std::memcmp(GET_GUID_HOB_DATA(Hob), Data, sizeof(Data)), 0);
  EXPECT_EQ(GetBootModeHob(), (EFI_BOOT_MODE)BOOT_ON_S3_RESUME);
  EXPECT_THROW(Hobs.AddGuidHob(kFirstName, Data, 0x10000), std::length_error);
}

TEST(HobLib, TwoGuidHobsOfOneNameAreFoundInTurn) {
  FirmwareTestMachine Machine;
  HobListBuilder Builder;
  Builder.Guid(kSecondName, 9).Guid(kFirstName, 1).Guid(kSecondName, 8).Guid(kFirstName, 2).End();
  UseList(Builder.Build());
  VOID *First = FindFirstGuidHob(&kFirstName);
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(GuidHobData(First), 1);
  EXPECT_EQ(GetNextGuidHob(&kFirstName, First), First);  // the start itself counts
  UINT8 *After = static_cast<UINT8 *>(First) + static_cast<EFI_HOB_GENERIC_HEADER *>(First)->HobLength;
  VOID *Second = GetNextGuidHob(&kFirstName, After);
  ASSERT_NE(Second, nullptr);
  EXPECT_EQ(GuidHobData(Second), 2);
  UINT8 *AfterSecond = static_cast<UINT8 *>(Second) + static_cast<EFI_HOB_GENERIC_HEADER *>(Second)->HobLength;
  EXPECT_EQ(GetNextGuidHob(&kFirstName, AfterSecond), nullptr);
  EXPECT_EQ(GuidHobData(FindFirstGuidHob(&kSecondName)), 9);
}

// Every walk stops at a HOB that cannot be stepped over safely; a GUID HOB
// behind it is never reached.
TEST(HobLib, AWalkEndsAtTheEndOfTheListOrAtAHobItCannotStepOver) {
  struct Case {
    const char *Name;
    std::function<void(HobListBuilder &)> Before;  // HOBs ahead of the GUID HOB searched for
    bool Found;
    bool ResourceFound;  // the resource descriptor ahead of it, when that is what the case puts there
  };
  const UINT16 Resource = EFI_HOB_TYPE_RESOURCE_DESCRIPTOR;
  const Case Cases[] = {
      {"well formed", [&](HobListBuilder &List) { List.Hob(Resource, 48, 48); }, true, true},
      {"length 0", [&](HobListBuilder &List) { List.Hob(Resource, 0, 48); }, false, false},
      {"shorter than a header", [&](HobListBuilder &List) { List.Hob(Resource, 4, 8); }, false, false},
      {"off the 8-byte grid", [&](HobListBuilder &List) { List.Hob(Resource, 12, 16); }, false, false},
      {"passing the end of the list", [&](HobListBuilder &List) { List.Hob(Resource, 0xFFF8, 48); }, false, false},
      {"an end HOB ahead of the recorded end", [&](HobListBuilder &List) { List.Hob(0xFFFF, 8, 8); }, false, false},
      // Its length is sound, so the walk steps over it; it names nothing.
      {"a GUID HOB too short for its name",
       [&](HobListBuilder &List) { List.Hob(EFI_HOB_TYPE_GUID_EXTENSION, 16, 16); }, true, false},
  };
  for (const Case &Broken : Cases) {
    FirmwareTestMachine Machine;
    HobListBuilder Builder;
    Broken.Before(Builder);
    Builder.Guid(kFirstName, 7).Hob(EFI_HOB_TYPE_MEMORY_ALLOCATION, 8, 8).End();
    UseList(Builder.Build());
    VOID *Hob = FindFirstGuidHob(&kFirstName);
    EXPECT_EQ(Hob != nullptr, Broken.Found) << Broken.Name;
    EXPECT_EQ(GetNextHob(EFI_HOB_TYPE_MEMORY_ALLOCATION, GetHobList()) != nullptr, Broken.Found) << Broken.Name;
    // A HOB that does not fit is never handed out, even when its type is the one asked for.
    EXPECT_EQ(GetNextHob(Resource, GetHobList()) != nullptr, Broken.ResourceFound) << Broken.Name;
  }
}

TEST(HobLib, OnlyHobsBeforeTheRecordedEndBelongToTheList) {
  FirmwareTestMachine Machine;
  HobListBuilder Builder;
  Builder.Guid(kSecondName, 1).End().Guid(kFirstName, 2);  // a stray HOB after the end HOB
  UseList(Builder.Build());
  EXPECT_NE(FindFirstGuidHob(&kSecondName), nullptr);
  EXPECT_EQ(FindFirstGuidHob(&kFirstName), nullptr);
  // A start past the end, or between two HOBs, finds nothing.
  EXPECT_EQ(GetNextHob(EFI_HOB_TYPE_GUID_EXTENSION, Builder.At(56 + 32 + 8)), nullptr);
  EXPECT_EQ(GetNextHob(EFI_HOB_TYPE_GUID_EXTENSION, Builder.At(4)), nullptr);
  UINT64 Elsewhere[4] = {};
  EXPECT_EQ(GetNextHob(EFI_HOB_TYPE_GUID_EXTENSION, Elsewhere), nullptr);
}

TEST(HobLib, AListWithoutAUsableHandOffTableHoldsNothing) {
  struct Case {
    const char *Name;
    std::vector<UINT64> List;
  };
  // Each list: a first HOB, then a GUID HOB of kFirstName, then the end.
  auto GuidAndEnd = [](std::vector<UINT64> First) {
    EFI_HOB_GUID_TYPE Hob{{EFI_HOB_TYPE_GUID_EXTENSION, sizeof(Hob), 0}, kFirstName};
    UINT64 Words[3];
    std::memcpy(Words, &Hob, sizeof(Hob));
    First.insert(First.end(), Words, Words + 3);
    First.push_back(0x0008FFFF);  // the end HOB
    return First;
  };
  std::vector<Case> Cases = {
      {"the end HOB first", {0x0008FFFF}},
      {"a resource descriptor first", GuidAndEnd({0x00100003, 0})},
      {"a hand-off table too short", GuidAndEnd({0x00100001, 0})},
  };
  for (Case &Broken : Cases) {
    FirmwareTestMachine Machine;
    UseList(Broken.List.data());
    for (UINT16 Type : {(UINT16)EFI_HOB_TYPE_HANDOFF, (UINT16)EFI_HOB_TYPE_RESOURCE_DESCRIPTOR,
                        (UINT16)EFI_HOB_TYPE_GUID_EXTENSION, (UINT16)EFI_HOB_TYPE_END_OF_HOB_LIST}) {
      EXPECT_EQ(GetNextHob(Type, GetHobList()), nullptr) << Broken.Name << " type " << Type;
    }
    EXPECT_EQ(FindFirstGuidHob(&kFirstName), nullptr) << Broken.Name;
  }
  // A table whose recorded end lies inside the table itself.
  FirmwareTestMachine Machine;
  HobListBuilder Builder;
  Builder.Guid(kFirstName, 1).End();
  UseList(Builder.Build(/*EndOffsetOverride=*/16));
  EXPECT_EQ(FindFirstGuidHob(&kFirstName), nullptr);
}

TEST(HobLib, AMissingHobListFailsTheConstructorsAssertion) {
  FirmwareTestMachine Machine;
  ASSERT_EQ(gBS->InstallConfigurationTable(&gEfiHobListGuid, nullptr), EFI_SUCCESS);
  std::string Report = Machine.ExpectStop([] { HobLibConstructor(gImageHandle, gST); });
  EXPECT_THAT(Report, ::testing::HasSubstr("ASSERT_EFI_ERROR (Status = Not Found)"));
  EXPECT_THAT(Report, ::testing::ContainsRegex(R"(HobLib\.cpp\([0-9]+\): !EFI_ERROR \(Status\))"));
}

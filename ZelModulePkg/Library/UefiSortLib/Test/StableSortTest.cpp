// The stable sort: the result against the standard library's stable sort
// (equal keys keep their order, whole elements move), the comparisons it
// spends on input already in order, and an array left alone when no pool is
// left for its copy.
#include <Library/SortLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>
#include <gtest/gtest.h>

#include <cstring>

#include "SortCases.h"

namespace {

using namespace SortTests;

class StableSort : public ::testing::Test {
 protected:
  StableSort() { RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable()); }
  Host::TestMachine Machine;
};

template <UINTN Size>
void SortsAsTheStandardStableSort() {
  SCOPED_TRACE(Size);
  for (const SortCase &Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    std::vector<Element<Size>> Elements(std::max<size_t>(Case.Values.size(), 1));
    for (size_t Index = 0; Index < Case.Values.size(); Index++) {
      Elements[Index].Key = Case.Values[Index];
      Elements[Index].Tag = static_cast<int>(Index);
      std::memset(Elements[Index].Filler, static_cast<int>(Index * 31 + 5) & 0xFF, sizeof(Elements[Index].Filler));
    }
    std::vector<Element<Size>> Expected = Elements;
    std::stable_sort(Expected.begin(), Expected.begin() + static_cast<std::ptrdiff_t>(Case.Values.size()),
                     [](const Element<Size> &A, const Element<Size> &B) { return A.Key < B.Key; });
    ASSERT_EQ(PerformStableSort(Elements.data(), Case.Values.size(), Size, CompareKey<Size>), EFI_SUCCESS);
    EXPECT_EQ(std::memcmp(Elements.data(), Expected.data(), Elements.size() * Size), 0);
  }
}

TEST_F(StableSort, EqualKeysKeepTheirOrderAndWholeElementsMove) {
  SortsAsTheStandardStableSort<9>();
  SortsAsTheStandardStableSort<16>();
  SortsAsTheStandardStableSort<200>();
}

UINTN mComparisons;

INTN EFIAPI CountingCompareInt(IN CONST VOID *A, IN CONST VOID *B) {
  mComparisons++;
  return CompareInt(A, B);
}

// Sorted input costs one comparison per pair of neighbouring runs; any
// input stays within Count log2 Count.
TEST_F(StableSort, ComparisonsStayWithinCountLogCount) {
  constexpr int kCount = 4096;
  const struct {
    const char *Name;
    std::vector<int> Values;
    UINTN MostComparisons;
  } Inputs[] = {
      {"sorted", Ascending(kCount), kCount},
      {"all equal", std::vector<int>(kCount, 3), kCount},
      {"reverse", Descending(kCount), kCount * 12},
      {"random", Shuffled(kCount, 1 << 20, 4), kCount * 12},
  };
  for (const auto &Input : Inputs) {
    SCOPED_TRACE(Input.Name);
    std::vector<int> Values = Input.Values;
    mComparisons = 0;
    ASSERT_EQ(PerformStableSort(Values.data(), Values.size(), sizeof(int), CountingCompareInt), EFI_SUCCESS);
    EXPECT_TRUE(std::is_sorted(Values.begin(), Values.end()));
    EXPECT_LE(mComparisons, Input.MostComparisons);
  }
}

EFI_STATUS EFIAPI RefusePool(EFI_MEMORY_TYPE, UINTN, VOID **) {
  return EFI_OUT_OF_RESOURCES;
}

TEST_F(StableSort, WithoutPoolTheArrayStaysAsItWas) {
  std::vector<int> Values = {3, 1, 2};
  EFI_ALLOCATE_POOL Saved = gBS->AllocatePool;
  gBS->AllocatePool = RefusePool;
  EFI_STATUS Status = PerformStableSort(Values.data(), Values.size(), sizeof(int), CompareInt);
  // One element or none needs no copy.
  EFI_STATUS Single = PerformStableSort(Values.data(), 1, sizeof(int), CompareInt);
  gBS->AllocatePool = Saved;
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Single, EFI_SUCCESS);
  EXPECT_EQ(Values, (std::vector<int>{3, 1, 2}));
}

}  // namespace

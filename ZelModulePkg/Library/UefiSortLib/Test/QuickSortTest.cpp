// The quick sort on arrays of several element sizes: the result against the
// standard library's sort, equal elements kept as a permutation, and a
// stack that stays small on the inputs that are worst for a last-element
// pivot.
#include <Library/SortLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <HostPkg/Serial.h>
#include <HostPkg/TestMachine.h>
#include <Library/ImageEntryLists.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>

#include "SortCases.h"

namespace {

using namespace SortTests;

class QuickSort : public ::testing::Test {
 protected:
  QuickSort() { RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable()); }
  Host::TestMachine Machine;
};

TEST_F(QuickSort, SortsIntegersAsTheStandardSortDoes) {
  for (const SortCase &Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    std::vector<int> Values = Case.Values;
    std::vector<int> Expected = Case.Values;
    std::sort(Expected.begin(), Expected.end());
    // A valid pointer even for the empty case.
    int Empty = 0;
    PerformQuickSort(Values.empty() ? &Empty : Values.data(), Values.size(), sizeof(int), CompareInt);
    EXPECT_EQ(Values, Expected);
  }
}

// Each element keeps its whole content: sorted by key, the tags of equal
// keys are a permutation of the ones given, and no filler byte changes.
template <UINTN Size>
void SortElementsOf() {
  static_assert(sizeof(Element<Size>) == Size);
  SCOPED_TRACE(Size);
  for (const SortCase &Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    std::vector<Element<Size>> Elements(std::max<size_t>(Case.Values.size(), 1));
    for (size_t Index = 0; Index < Case.Values.size(); Index++) {
      Elements[Index].Key = Case.Values[Index];
      Elements[Index].Tag = static_cast<int>(Index);
      std::memset(Elements[Index].Filler, static_cast<int>(Index * 31 + 5) & 0xFF, sizeof(Elements[Index].Filler));
    }
    std::vector<Element<Size>> Original = Elements;
    PerformQuickSort(Elements.data(), Case.Values.size(), Size, CompareKey<Size>);

    std::vector<std::pair<int, int>> Got;
    std::vector<std::pair<int, int>> Want;
    for (size_t Index = 0; Index < Case.Values.size(); Index++) {
      // Fields of packed elements are read into locals, never bound to
      // references.
      int Key = Elements[Index].Key;
      int Tag = Elements[Index].Tag;
      UINT8 Fill = static_cast<UINT8>(Tag * 31 + 5);
      EXPECT_EQ(Elements[Index].Filler[0], Fill);
      EXPECT_EQ(Elements[Index].Filler[Size - 9], Fill);
      if (Index > 0) {
        int PreviousKey = Elements[Index - 1].Key;
        EXPECT_LE(PreviousKey, Key);
      }
      Got.push_back({Key, Tag});
      int OriginalKey = Original[Index].Key;
      int OriginalTag = Original[Index].Tag;
      Want.push_back({OriginalKey, OriginalTag});
    }
    std::sort(Got.begin(), Got.end());
    std::sort(Want.begin(), Want.end());
    EXPECT_EQ(Got, Want);
  }
}

TEST_F(QuickSort, MovesWholeElementsOfAnySize) {
  SortElementsOf<9>();
  SortElementsOf<13>();
  SortElementsOf<64>();
  SortElementsOf<200>();
}

TEST_F(QuickSort, CountBelowTwoOrSizeZeroLeavesTheArrayAlone) {
  int Values[] = {3, 1, 2};
  PerformQuickSort(Values, 0, sizeof(int), CompareInt);
  PerformQuickSort(Values, 1, sizeof(int), CompareInt);
  PerformQuickSort(Values, 3, 0, CompareInt);
  EXPECT_EQ(std::vector<int>(Values, Values + 3), (std::vector<int>{3, 1, 2}));
}

// A pool that refuses every request.
EFI_STATUS EFIAPI RefusePool(EFI_MEMORY_TYPE, UINTN, VOID **) {
  return EFI_OUT_OF_RESOURCES;
}

TEST_F(QuickSort, SmallElementsAreSortedEvenWithoutPool) {
  std::vector<int> Values = Shuffled(300, 50, 3);
  std::vector<int> Expected = Values;
  std::sort(Expected.begin(), Expected.end());
  std::vector<Element<200>> Large(3);
  Large[0].Key = 3;
  Large[1].Key = 1;
  Large[2].Key = 2;

  EFI_ALLOCATE_POOL Saved = gBS->AllocatePool;
  gBS->AllocatePool = RefusePool;
  PerformQuickSort(Values.data(), Values.size(), sizeof(int), CompareInt);
  PerformQuickSort(Large.data(), Large.size(), sizeof(Element<200>), CompareKey<200>);
  gBS->AllocatePool = Saved;

  EXPECT_EQ(Values, Expected);
  // Too large for the fallback: untouched, and said so on the debug port.
  EXPECT_EQ(Large[0].Key, 3);
  EXPECT_EQ(Large[1].Key, 1);
  EXPECT_EQ(Large[2].Key, 2);
  EXPECT_NE(Machine.Machine().Serial().Log().find("no scratch element of 200 bytes, array left unsorted"),
            std::string::npos);
}

// How deep the sort's stack went: the comparator notes the lowest address
// of its own frame.
const char *mStackTop;
const char *mStackLowest;

INTN EFIAPI CompareIntNotingStack(IN CONST VOID *A, IN CONST VOID *B) {
  volatile char Here = 0;
  mStackLowest = std::min(mStackLowest, (const char *)&Here);
  return CompareInt(A, B);
}

struct DeepSort {
  std::vector<int> Values;
  size_t StackUsed = 0;
};

// Runs on a thread with a small stack: recursing once per element would
// need far more than it has.
void *SortOnSmallStack(void *Argument) {
  DeepSort *Sort = static_cast<DeepSort *>(Argument);
  volatile char Top = 0;
  mStackTop = (const char *)&Top;
  mStackLowest = mStackTop;
  PerformQuickSort(Sort->Values.data(), Sort->Values.size(), sizeof(int), CompareIntNotingStack);
  Sort->StackUsed = static_cast<size_t>(mStackTop - mStackLowest);
  return nullptr;
}

TEST_F(QuickSort, AdversarialInputKeepsTheStackSmall) {
  constexpr int kCount = 4096;
  constexpr size_t kThreadStack = 64 * 1024;
  const SortCase Worst[] = {
      {"sorted", Ascending(kCount)},
      {"reverse", Descending(kCount)},
      {"all equal", std::vector<int>(kCount, 9)},
  };
  for (const SortCase &Case : Worst) {
    SCOPED_TRACE(Case.Name);
    DeepSort Sort{Case.Values};
    pthread_attr_t Attributes;
    ASSERT_EQ(pthread_attr_init(&Attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&Attributes, kThreadStack), 0);
    pthread_t Thread;
    ASSERT_EQ(pthread_create(&Thread, &Attributes, SortOnSmallStack, &Sort), 0);
    ASSERT_EQ(pthread_join(Thread, nullptr), 0);
    pthread_attr_destroy(&Attributes);

    std::vector<int> Expected = Case.Values;
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Sort.Values, Expected);
    // Some 12 levels for 4096 elements, not 4095.
    EXPECT_LT(Sort.StackUsed, 16u * 1024);
  }
}

}  // namespace

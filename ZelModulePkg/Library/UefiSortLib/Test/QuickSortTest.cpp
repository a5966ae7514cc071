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

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

class QuickSort : public ::testing::Test {
 protected:
  QuickSort() { RunLibraryConstructors(Machine.ImageHandle(), Machine.SystemTable()); }
  Host::TestMachine Machine;
};

INTN EFIAPI CompareInt(IN CONST VOID *A, IN CONST VOID *B) {
  return *(const int *)A - *(const int *)B;
}

// Elements of Size bytes: a key in the first four bytes, then a tag that
// tells equal keys apart, then filler.
#pragma pack(push, 1)
template <UINTN Size>
struct Element {
  static_assert(Size > 8);
  int Key;
  int Tag;
  UINT8 Filler[Size - 8];
};
#pragma pack(pop)

template <UINTN Size>
INTN EFIAPI CompareKey(IN CONST VOID *A, IN CONST VOID *B) {
  return ((const Element<Size> *)A)->Key - ((const Element<Size> *)B)->Key;
}

std::vector<int> Ascending(int Count) {
  std::vector<int> Values(Count);
  std::iota(Values.begin(), Values.end(), 0);
  return Values;
}

std::vector<int> Descending(int Count) {
  std::vector<int> Values = Ascending(Count);
  std::reverse(Values.begin(), Values.end());
  return Values;
}

std::vector<int> Shuffled(int Count, int Range, unsigned Seed) {
  std::mt19937 Random(Seed);
  std::vector<int> Values(Count);
  for (int &Value : Values) {
    Value = static_cast<int>(Random() % Range) - Range / 2;
  }
  return Values;
}

struct SortCase {
  std::string Name;
  std::vector<int> Values;
};

std::vector<SortCase> Cases() {
  return {
      {"empty", {}},
      {"one", {7}},
      {"two in order", {1, 2}},
      {"two reversed", {2, 1}},
      {"three", {3, 1, 2}},
      {"duplicates", {5, 1, 5, 3, 1, 5, 0, 3}},
      {"all equal", std::vector<int>(33, 4)},
      {"negative and positive", {-3, 8, 0, -100, 42, 7, -3}},
      {"sorted", Ascending(257)},
      {"reverse", Descending(257)},
      {"organ pipe", {1, 3, 5, 7, 9, 8, 6, 4, 2, 0}},
      {"few distinct", Shuffled(500, 4, 1)},
      {"random", Shuffled(1000, 1 << 20, 2)},
  };
}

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

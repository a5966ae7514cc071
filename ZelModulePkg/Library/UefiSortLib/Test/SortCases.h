// What the sort tests share: integer and sized-element comparators and a
// table of inputs, sorted, reversed, repeating and random among them.
#pragma once

#include <Library/SortLib.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace SortTests {

inline INTN EFIAPI CompareInt(IN CONST VOID *A, IN CONST VOID *B) {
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

inline std::vector<int> Ascending(int Count) {
  std::vector<int> Values(Count);
  std::iota(Values.begin(), Values.end(), 0);
  return Values;
}

inline std::vector<int> Descending(int Count) {
  std::vector<int> Values = Ascending(Count);
  std::reverse(Values.begin(), Values.end());
  return Values;
}

inline std::vector<int> Shuffled(int Count, int Range, unsigned Seed) {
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

// Ascending but for the smallest value, which comes last.
inline std::vector<int> SortedButTheLast(int Count) {
  std::vector<int> Values = Ascending(Count);
  std::rotate(Values.begin(), Values.begin() + 1, Values.end());
  return Values;
}

inline std::vector<SortCase> Cases() {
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
      {"sorted but the last", SortedButTheLast(100)},
      {"organ pipe", {1, 3, 5, 7, 9, 8, 6, 4, 2, 0}},
      {"few distinct", Shuffled(500, 4, 1)},
      {"random", Shuffled(1000, 1 << 20, 2)},
  };
}

}  // namespace SortTests

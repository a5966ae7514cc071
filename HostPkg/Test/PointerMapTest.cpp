// The pointer map against a standard map over long random runs of inserts
// and removals, so that removals in the middle of probe runs (which shift
// later entries back, also across the end of the array) never lose or
// duplicate an entry.
#include <HostPkg/PointerMap.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

void *Address(uintptr_t Value) {
  return reinterpret_cast<void *>(Value);
}

TEST(PointerMap, AgreesWithAStandardMapOverRandomInsertsAndRemovals) {
  // Few distinct high bits make long probe runs; the range wraps the array.
  for (uintptr_t Spread : {uintptr_t{16}, uintptr_t{4096}, uintptr_t{1} << 20}) {
    SCOPED_TRACE(Spread);
    std::mt19937_64 Random(Spread);
    Host::PointerMap<int> Map;
    std::map<void *, int> Model;
    std::vector<void *> Keys;
    for (int Step = 0; Step < 20000; Step++) {
      if (Keys.empty() || Random() % 3 != 0) {
        void *Key = Address((Random() % 5000 + 1) * Spread);
        if (Model.count(Key) != 0) {
          continue;
        }
        Map.Insert(Key, Step);
        Model[Key] = Step;
        Keys.push_back(Key);
      } else {
        const size_t Pick = Random() % Keys.size();
        void *Key = Keys[Pick];
        Keys[Pick] = Keys.back();
        Keys.pop_back();
        ASSERT_TRUE(Map.Erase(Key));
        Model.erase(Key);
        EXPECT_FALSE(Map.Erase(Key)) << "removed twice";
      }
    }
    ASSERT_EQ(Map.Size(), Model.size());
    for (const auto &[Key, Value] : Model) {
      const int *Found = Map.Find(Key);
      ASSERT_NE(Found, nullptr);
      EXPECT_EQ(*Found, Value);
    }
    size_t Visited = 0;
    Map.ForEach([&](void *Key, int &Value) {
      Visited++;
      EXPECT_EQ(Model.at(Key), Value);
    });
    EXPECT_EQ(Visited, Model.size());
    EXPECT_EQ(Map.Find(Address(3 * Spread + 8)), nullptr);
  }
}

TEST(PointerMap, NullAndAbsentKeysAreNeverFound) {
  Host::PointerMap<int> Map;
  EXPECT_EQ(Map.Find(Address(64)), nullptr);
  EXPECT_FALSE(Map.Erase(Address(64)));
  Map.Insert(Address(64), 1);
  // Empty slots hold null, so null must not match one of them.
  EXPECT_EQ(Map.Find(nullptr), nullptr);
  EXPECT_FALSE(Map.Erase(nullptr));
  EXPECT_EQ(Map.Size(), 1u);
}

}  // namespace

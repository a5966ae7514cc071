// A map from addresses to small records, for bookkeeping on hot paths (every
// pool allocation and free): open addressing with linear probing in one
// array, so lookups allocate nothing and touch one or two cache lines.
// Removal shifts later entries back, so no deleted markers build up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Host {

template <typename T>
class PointerMap {
 public:
  // Null is never a key: empty slots hold it.
  T *Find(const void *Key) {
    if (Key == nullptr || Slots_.empty()) {
      return nullptr;
    }
    Entry &Slot = Slots_[SlotOf(Key)];
    return Slot.Key == Key ? &Slot.Value : nullptr;
  }
  const T *Find(const void *Key) const { return const_cast<PointerMap *>(this)->Find(Key); }
  size_t Size() const { return Count_; }

  // Key must not be in the map yet, and must not be null.
  void Insert(void *Key, T Value) {
    if ((Count_ + 1) * 2 > Slots_.size()) {
      Grow();
    }
    Entry &Slot = Slots_[SlotOf(Key)];
    Slot.Key = Key;
    Slot.Value = std::move(Value);
    Count_++;
  }

  bool Erase(const void *Key) {
    if (Key == nullptr || Slots_.empty()) {
      return false;
    }
    size_t Hole = SlotOf(Key);
    if (Slots_[Hole].Key != Key) {
      return false;
    }
    // Later entries of the same run move back into the hole when their home
    // slot does not lie between the hole and themselves.
    const size_t Mask = Slots_.size() - 1;
    for (size_t Next = (Hole + 1) & Mask; Slots_[Next].Key != nullptr; Next = (Next + 1) & Mask) {
      const size_t Home = HomeOf(Slots_[Next].Key);
      if (((Next - Home) & Mask) >= ((Next - Hole) & Mask)) {
        Slots_[Hole] = std::move(Slots_[Next]);
        Hole = Next;
      }
    }
    Slots_[Hole] = Entry{};
    Count_--;
    return true;
  }

  // Calls Visit(Key, Value&) for every entry; Visit must not change the map.
  template <typename Visitor>
  void ForEach(Visitor Visit) {
    for (Entry &Slot : Slots_) {
      if (Slot.Key != nullptr) {
        Visit(Slot.Key, Slot.Value);
      }
    }
  }
  template <typename Visitor>
  void ForEach(Visitor Visit) const {
    for (const Entry &Slot : Slots_) {
      if (Slot.Key != nullptr) {
        Visit(Slot.Key, Slot.Value);
      }
    }
  }

 private:
  struct Entry {
    void *Key = nullptr;
    T Value{};
  };

  size_t HomeOf(const void *Key) const {
    // Allocations are 16-byte aligned: drop those bits, then spread the rest.
    const uint64_t Bits = (reinterpret_cast<uintptr_t>(Key) >> 4) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(Bits >> 32) & (Slots_.size() - 1);
  }

  // The slot holding Key, or the empty slot where it would go.
  size_t SlotOf(const void *Key) const {
    if (Slots_.empty()) {
      return 0;
    }
    const size_t Mask = Slots_.size() - 1;
    size_t Slot = HomeOf(Key);
    while (Slots_[Slot].Key != nullptr && Slots_[Slot].Key != Key) {
      Slot = (Slot + 1) & Mask;
    }
    return Slot;
  }

  void Grow() {
    std::vector<Entry> Old = std::move(Slots_);
    Slots_.assign(Old.empty() ? 1024 : Old.size() * 2, Entry{});
    for (Entry &Slot : Old) {
      if (Slot.Key != nullptr) {
        Slots_[SlotOf(Slot.Key)] = std::move(Slot);
      }
    }
  }

  std::vector<Entry> Slots_;
  size_t Count_ = 0;
};

}  // namespace Host

// Builds a HOB list byte by byte for tests: a hand-off information table
// first, then whatever HOBs a case needs, well formed or not, then the
// end-of-list HOB that the table points at.
#pragma once

#include <Pi/PiHob.h>

#include <algorithm>
#include <cstring>
#include <vector>

class HobListBuilder {
 public:
  explicit HobListBuilder(EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION) {
    EFI_HOB_HANDOFF_INFO_TABLE Table{};
    Table.Header = {EFI_HOB_TYPE_HANDOFF, sizeof(Table), 0};
    Table.Version = EFI_HOB_HANDOFF_TABLE_VERSION;
    Table.BootMode = BootMode;
    Add(&Table, sizeof(Table));
  }

  // A HOB of Type whose header claims HobLength but which has Size bytes.
  HobListBuilder &Hob(UINT16 Type, UINT16 HobLength, size_t Size) {
    std::vector<UINT8> Bytes(Size, 0xCC);
    EFI_HOB_GENERIC_HEADER Header{Type, HobLength, 0};
    std::memcpy(Bytes.data(), &Header, std::min(Size, sizeof(Header)));
    Add(Bytes.data(), Bytes.size());
    return *this;
  }

  // A well-formed GUID HOB holding one byte of data, padded to 8 bytes.
  HobListBuilder &Guid(const EFI_GUID &Name, UINT8 Data) {
    EFI_HOB_GUID_TYPE Hob{{EFI_HOB_TYPE_GUID_EXTENSION, sizeof(Hob) + 8, 0}, Name};
    UINT8 Padded[8] = {Data};
    Add(&Hob, sizeof(Hob));
    Add(Padded, sizeof(Padded));
    return *this;
  }

  // Ends the list; the table records the end HOB's address. Further HOBs
  // added after End lie past the list's end.
  HobListBuilder &End() {
    EndOffset_ = Bytes_.size();
    return Hob(EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), sizeof(EFI_HOB_GENERIC_HEADER));
  }

  // The list in 8-byte aligned storage that lives as long as the builder;
  // a table whose end offset is given replaces the recorded one.
  VOID *Build(size_t EndOffsetOverride = 0) {
    Storage_.assign((Bytes_.size() + 7) / 8, 0);
    std::memcpy(Storage_.data(), Bytes_.data(), Bytes_.size());
    auto *Table = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Storage_.data());
    size_t EndOffset = EndOffsetOverride != 0 ? EndOffsetOverride : EndOffset_;
    Table->EfiEndOfHobList = reinterpret_cast<UINTN>(Storage_.data()) + EndOffset;
    return Storage_.data();
  }

  // The address of the HOB that starts Offset bytes into the built list.
  VOID *At(size_t Offset) { return reinterpret_cast<UINT8 *>(Storage_.data()) + Offset; }

 private:
  void Add(const VOID *Data, size_t Size) {
    const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
    Bytes_.insert(Bytes_.end(), Bytes, Bytes + Size);
  }

  std::vector<UINT8> Bytes_;
  std::vector<UINT64> Storage_;
  size_t EndOffset_ = 0;
};

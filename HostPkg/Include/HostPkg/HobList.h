// The hand-off block list an earlier boot phase would leave, as the HOB list
// configuration table: the hand-off information table with the boot mode,
// resource descriptors of the machine's memory and devices, the
// memory-type information GUID HOB, then any GUID HOBs that tests or other
// HostPkg components add, and the end-of-list HOB.
//
// The list keeps its address for the machine's life: GUID HOBs added later
// go before the end-of-list HOB, so images that found the list already see
// them.
#pragma once

#include <HostPkg/Machine.h>

#include <Pi/PiHob.h>

#include <vector>

namespace Host {

class HobListTable {
 public:
  static constexpr size_t kCapacity = 64 * 1024;  // bytes, end-of-list HOB included

  explicit HobListTable(Machine &Owner);
  ~HobListTable();
  HobListTable(const HobListTable &) = delete;
  HobListTable &operator=(const HobListTable &) = delete;

  // Builds the list and installs it as the configuration table.
  void Start();

  // Appends a GUID HOB holding Size bytes of Data (padded to a multiple of 8
  // bytes); throws std::length_error when the HOB or the list would grow
  // too long.
  void AddGuidHob(const EFI_GUID &Name, const VOID *Data, size_t Size);

  // Hands an earlier phase's PCD database over as that phase would: a GUID
  // HOB holding the initialised image and its zero-filled tail. Throws
  // std::invalid_argument when Image is no database header with a length
  // inside Size bytes, std::length_error as AddGuidHob does.
  void AddPcdDatabase(const VOID *Image, size_t Size);

  void SetBootMode(EFI_BOOT_MODE BootMode);

  const VOID *List() const { return Storage_.data(); }
  // Bytes of the list up to and including the end-of-list HOB.
  size_t Size() const { return Used_ + sizeof(EFI_HOB_GENERIC_HEADER); }

  // The memory-type information the list carries.
  static const std::vector<std::pair<UINT32, UINT32>> &MemoryTypeInformation();

 private:
  // Writes Length bytes of a HOB (its header included) before the end HOB.
  VOID *Append(UINT16 Type, size_t Length);
  EFI_HOB_HANDOFF_INFO_TABLE &HandOff();

  Machine &Machine_;
  std::vector<UINT64> Storage_;  // 8-byte aligned, as HOBs are
  size_t Used_ = 0;              // bytes before the end-of-list HOB
  bool Installed_ = false;
};

}  // namespace Host

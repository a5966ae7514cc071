// Pool and page memory with a memory map, pool tracked per image.
//
// Pool buffers are individually heap-allocated and remembered in a side
// table, so AddressSanitizer catches a firmware overrun of any pool buffer
// and FreePool can refuse a pointer it never handed out. Pages come from one
// mmap'd arena that the memory map describes; free pages are poisoned for
// AddressSanitizer, so a use after FreePages is caught too.
//
// Each pool buffer belongs to the image whose code asked for it (found from
// the caller's code address), else to the image being run by StartImage,
// else to the platform (nullptr). When an image is unloaded its remaining
// buffers are reported as leaks: on stderr in test builds, and always in
// LeakReports() for tests.
#pragma once

#include <HostPkg/Machine.h>
#include <HostPkg/PointerMap.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Host {

struct PoolLeakReport {
  EFI_HANDLE Image;
  std::string ImageName;
  std::vector<UINTN> Sizes;  // in allocation order
};

class MemoryServices {
 public:
  explicit MemoryServices(Machine &Owner);
  ~MemoryServices();
  MemoryServices(const MemoryServices &) = delete;
  MemoryServices &operator=(const MemoryServices &) = delete;

  // Puts this component's members into the service tables.
  void InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices);

  // The members behind the table, for HostPkg code. Owner is the image the
  // buffer is charged to.
  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer, EFI_HANDLE Owner);
  EFI_STATUS FreePool(VOID *Buffer);
  EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                           EFI_PHYSICAL_ADDRESS *Memory);
  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
  EFI_STATUS GetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey, UINTN *DescriptorSize,
                          UINT32 *DescriptorVersion);

  // The key GetMemoryMap reports now; it changes with every change of the map.
  UINTN MapKey() const { return MapKey_; }

  // Who is charged for a pool buffer allocated from code at CallerAddress;
  // the image services set this (nullptr: the platform).
  void SetOwnerResolver(std::function<EFI_HANDLE(const VOID *CallerAddress)> Resolver) {
    OwnerResolver_ = std::move(Resolver);
  }
  EFI_HANDLE OwnerOf(const VOID *CallerAddress) const {
    return OwnerResolver_ ? OwnerResolver_(CallerAddress) : nullptr;
  }

  // Pool bookkeeping.
  bool IsPoolBuffer(const VOID *Buffer) const { return Pool_.Find(Buffer) != nullptr; }
  void SetPoolOwner(VOID *Buffer, EFI_HANDLE Owner);
  std::vector<UINTN> PoolSizesOwnedBy(EFI_HANDLE Owner) const;

  // Called by the image services when an image goes away: reports and
  // records the pool buffers still charged to it (they stay allocated, as
  // on a real machine).
  void ReportLeaks(EFI_HANDLE Image, const std::string &ImageName);
  const std::vector<PoolLeakReport> &LeakReports() const { return LeakReports_; }

  // For tests: the pool request after Successes more have succeeded fails
  // with EFI_OUT_OF_RESOURCES, once. Swept over a run, it shows that every
  // allocation on the run's path has its failure handled.
  void FailPoolAllocationAfter(UINT64 Successes) { FailAfter_ = Successes; }
  bool PoolFailurePending() const { return FailAfter_.has_value(); }
  void CancelPoolFailure() { FailAfter_.reset(); }

  // The arena the memory map describes.
  EFI_PHYSICAL_ADDRESS ArenaBase() const { return ArenaBase_; }
  UINT64 ArenaPages() const { return ArenaPages_; }

  // Bytes between descriptors in the map: larger than the structure on
  // purpose, so callers that step by sizeof instead of DescriptorSize fail.
  static constexpr UINTN kDescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR) + 8;

 private:
  struct PoolRecord {
    UINTN Size = 0;
    EFI_MEMORY_TYPE Type = EfiReservedMemoryType;
    EFI_HANDLE Owner = nullptr;
    UINT64 Sequence = 0;
  };
  struct Region {
    UINT64 Pages;
    UINT32 Type;
  };

  void MapChanged();
  bool IsRangeFree(UINT64 Start, UINT64 Pages) const;
  bool IsRangeAllocated(UINT64 Start, UINT64 Pages) const;
  void SetRange(UINT64 Start, UINT64 Pages, UINT32 Type);

  Machine &Machine_;
  std::function<EFI_HANDLE(const VOID *)> OwnerResolver_;
  PointerMap<PoolRecord> Pool_;
  UINT64 PoolSequence_ = 0;
  std::optional<UINT64> FailAfter_;
  std::vector<PoolLeakReport> LeakReports_;

  VOID *Arena_ = nullptr;
  EFI_PHYSICAL_ADDRESS ArenaBase_ = 0;
  UINT64 ArenaPages_ = 0;
  std::map<UINT64, Region> Regions_;  // by start address; covers the arena exactly
  // The fixed regions outside the arena that the map reports too.
  std::vector<EFI_MEMORY_DESCRIPTOR> PlatformDescriptors_;
  UINTN MapKey_ = 1;
  UINT64 PoisonLow_ = ~0ULL;  // hull of the ranges ever poisoned, cleared at the end
  UINT64 PoisonHigh_ = 0;
};

}  // namespace Host

// Pool and page memory, and the memory map over the page arena and the
// platform regions around it.
#include <HostPkg/Memory.h>

#include <HostPkg/Events.h>

#include <Guid/EventGroup.h>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Host {

namespace {

// The machine's RAM: the arena sits where an AArch64 virt machine has its
// RAM when that address is free, so addresses look like the real machine's.
constexpr UINT64 kArenaPreferredBase = 0x40000000ULL;
// 128 MiB in pages of 4 KiB, which makes 32768 pages.
constexpr UINT64 kArenaPages = (128ULL << 20) / EFI_PAGE_SIZE;

// No pool request can exceed the machine's memory; asking the host for more
// would only turn into an allocator abort under the sanitizers.
constexpr UINTN kMaxPoolRequest = 1ULL << 30;

constexpr UINT64 kCacheAttributes = EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB;

// What the machine reports besides its RAM, as a board's firmware does: a
// reserved page at 0, the runtime firmware and ACPI tables below the RAM,
// the MMIO decoder's window (the UART and the machine-control device),
// persistent memory and an OEM region above 4 GiB. Nothing backs them: a
// read there meets no memory.
struct PlatformRegion {
  // Start is a byte address, while Pages counts 4 KiB pages. The entry at 0x3FC00000 has 0x100
  // pages, or 1 MiB, and so ends at 0x3FD00000, where the next one begins.
  UINT64 Start;
  UINT64 Pages;
  UINT32 Type;
  UINT64 Attribute;
};
constexpr UINT32 kOemRegionType = 0x70000001;
constexpr PlatformRegion kPlatformRegions[] = {
    {0x00000000, 1, EfiReservedMemoryType, EFI_MEMORY_UC},
    {0x3FC00000, 0x100, EfiRuntimeServicesCode, kCacheAttributes | EFI_MEMORY_RUNTIME},
    {0x3FD00000, 0x100, EfiRuntimeServicesData, kCacheAttributes | EFI_MEMORY_RUNTIME},
    {0x3FE00000, 0x40, EfiACPIReclaimMemory, kCacheAttributes},
    {0x3FE40000, 0x10, EfiACPIMemoryNVS, kCacheAttributes},
    {0x7FF80000, 0x20, EfiMemoryMappedIO, EFI_MEMORY_UC | EFI_MEMORY_RUNTIME},
    {0x100000000, 0x400, EfiPersistentMemory, kCacheAttributes | EFI_MEMORY_NV},
    {0x140000000, 0x10, kOemRegionType, EFI_MEMORY_UC},
};

// UEFI leaves the types from 0x70000000 upwards to OEMs and OS loaders, so they are accepted
// without knowing what they mean.
bool IsOemOrOsType(UINT32 Type) {
  return Type >= 0x70000000u;
}

bool IsValidPoolType(UINT32 Type) {
  if (IsOemOrOsType(Type)) {
    return true;
  }
  // The numbers between the last defined type and 0x70000000 are reserved and fail here.
  // Persistent and unaccepted memory describe parts of the map and are not types to allocate.
  return Type < EfiMaxMemoryType && Type != EfiPersistentMemory && Type != EfiUnacceptedMemoryType;
}

// Pages of the free type cannot be allocated: the map could not tell them
// from free pages and would hand them out twice.
bool IsValidPageType(UINT32 Type) {
  return IsValidPoolType(Type) && Type != EfiConventionalMemory;
}

UINT64 AttributesOf(UINT32 Type) {
  if (Type == EfiRuntimeServicesCode || Type == EfiRuntimeServicesData) {
    return kCacheAttributes | EFI_MEMORY_RUNTIME;
  }
  return kCacheAttributes;
}

MemoryServices &Memory() {
  return Machine::Current().Memory();
}

EFI_STATUS EFIAPI TableAllocatePool(IN EFI_MEMORY_TYPE PoolType, IN UINTN Size, OUT VOID **Buffer) {
  MemoryServices &Self = Memory();
  // The return address is taken here, where it still lies in the code that called the service.
  // From it the buffer gets its owner, which the leak report later looks for.
  return Self.AllocatePool(PoolType, Size, Buffer, Self.OwnerOf(__builtin_return_address(0)));
}

EFI_STATUS EFIAPI TableFreePool(IN VOID *Buffer) {
  return Memory().FreePool(Buffer);
}

EFI_STATUS EFIAPI TableAllocatePages(IN EFI_ALLOCATE_TYPE Type, IN EFI_MEMORY_TYPE MemoryType, IN UINTN Pages,
                                     IN OUT EFI_PHYSICAL_ADDRESS *Address) {
  // Pages are not tied to an owner, so leak reports cover pool buffers alone.
  return Memory().AllocatePages(Type, MemoryType, Pages, Address);
}

EFI_STATUS EFIAPI TableFreePages(IN EFI_PHYSICAL_ADDRESS Address, IN UINTN Pages) {
  return Memory().FreePages(Address, Pages);
}

EFI_STATUS EFIAPI TableGetMemoryMap(IN OUT UINTN *MemoryMapSize, OUT EFI_MEMORY_DESCRIPTOR *MemoryMap,
                                    OUT UINTN *MapKey, OUT UINTN *DescriptorSize, OUT UINT32 *DescriptorVersion) {
  return Memory().GetMemoryMap(MemoryMapSize, MemoryMap, MapKey, DescriptorSize, DescriptorVersion);
}

}  // namespace

MemoryServices::MemoryServices(Machine &Owner) : Machine_(Owner) {
  const UINT64 Bytes = kArenaPages * EFI_PAGE_SIZE;
  // MAP_FIXED_NOREPLACE fails when something is already mapped there, where plain MAP_FIXED would
  // silently replace it. The second attempt lets the host choose, so later code must use
  // ArenaBase_ and not the preferred address.
  VOID *Arena = mmap(reinterpret_cast<VOID *>(kArenaPreferredBase), Bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (Arena == MAP_FAILED) {
    Arena = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  }
  if (Arena == MAP_FAILED) {
    std::fprintf(stderr, "zelhost: cannot map %llu MiB of machine memory\n",
                 static_cast<unsigned long long>(Bytes >> 20));
    std::abort();
  }
  Arena_ = Arena;
  ArenaBase_ = reinterpret_cast<UINTN>(Arena);
  ArenaPages_ = kArenaPages;
  // The whole arena starts as one free region. From here on Regions_, keyed by start address,
  // covers the arena without gaps or overlaps, and the range checks below depend on that.
  Regions_[ArenaBase_] = Region{ArenaPages_, EfiConventionalMemory};
  // An arena the host put elsewhere must not overlap what the map adds.
  const UINT64 ArenaEnd = ArenaBase_ + Bytes;
  for (const PlatformRegion &Platform : kPlatformRegions) {
    const UINT64 End = Platform.Start + Platform.Pages * EFI_PAGE_SIZE;
    // The region is kept when it ends at or before the arena's start, or begins at or after its
    // end. One that overlaps is left out of the map.
    if (End <= ArenaBase_ || Platform.Start >= ArenaEnd) {
      PlatformDescriptors_.push_back(
          EFI_MEMORY_DESCRIPTOR{Platform.Type, Platform.Start, 0, Platform.Pages, Platform.Attribute});
    }
  }
}

MemoryServices::~MemoryServices() {
  // Poison marks belong to addresses, not to the mapping. Left in place, they would make a later
  // mapping at the same address look forbidden.
  if (PoisonLow_ < PoisonHigh_) {
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<VOID *>(PoisonLow_), PoisonHigh_ - PoisonLow_);
  }
  munmap(Arena_, ArenaPages_ * EFI_PAGE_SIZE);
  // Buffers nobody freed go with the machine.
  Pool_.ForEach([](VOID *Buffer, PoolRecord &) { std::free(Buffer); });
}

void MemoryServices::InstallServices(EFI_BOOT_SERVICES &BootServices, EFI_RUNTIME_SERVICES &RuntimeServices) {
  BootServices.AllocatePool = TableAllocatePool;
  BootServices.FreePool = TableFreePool;
  BootServices.AllocatePages = TableAllocatePages;
  BootServices.FreePages = TableFreePages;
  BootServices.GetMemoryMap = TableGetMemoryMap;
}

// The buffer's contents are not cleared. Owner may be null, which means that the buffer counts as
// no image's leak.
EFI_STATUS MemoryServices::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer, EFI_HANDLE Owner) {
  if (Buffer == nullptr || !IsValidPoolType(PoolType)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Size > kMaxPoolRequest) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Makes one chosen request fail, for testing. With a count of 2, two requests pass, the third
  // fails, and the counter is then removed. Requests rejected above are not counted.
  if (FailAfter_.has_value() && (*FailAfter_)-- == 0) {
    FailAfter_.reset();
    return EFI_OUT_OF_RESOURCES;
  }
  VOID *Memory = std::malloc(Size);
  if (Memory == nullptr) {
    // malloc(0) may give nothing; firmware still needs a distinct buffer.
    Memory = Size == 0 ? std::malloc(1) : nullptr;
    if (Memory == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  // The rising sequence number records the order of allocation for PoolSizesOwnedBy.
  Pool_.Insert(Memory, PoolRecord{Size, PoolType, Owner, PoolSequence_++});
  *Buffer = Memory;
  return EFI_SUCCESS;
}

EFI_STATUS MemoryServices::FreePool(VOID *Buffer) {
  // The record is looked up first, so a pointer that did not come from AllocatePool, or was freed
  // before, gives an error and does not reach std::free.
  if (!Pool_.Erase(Buffer)) {
    return EFI_INVALID_PARAMETER;
  }
  std::free(Buffer);
  return EFI_SUCCESS;
}

void MemoryServices::SetPoolOwner(VOID *Buffer, EFI_HANDLE Owner) {
  // An unknown buffer is ignored. StartImage depends on this, since exit data comes from the image
  // and may not be a pool buffer.
  if (PoolRecord *Record = Pool_.Find(Buffer)) {
    Record->Owner = Owner;
  }
}

std::vector<UINTN> MemoryServices::PoolSizesOwnedBy(EFI_HANDLE Owner) const {
  std::vector<std::pair<UINT64, UINTN>> Owned;
  Pool_.ForEach([&](const VOID *, const PoolRecord &Record) {
    if (Record.Owner == Owner) {
      Owned.emplace_back(Record.Sequence, Record.Size);
    }
  });
  // Sorting by sequence number gives the sizes in order of allocation, whatever order the pool is
  // visited in.
  std::sort(Owned.begin(), Owned.end());
  std::vector<UINTN> Sizes;
  for (const auto &Entry : Owned) {
    Sizes.push_back(Entry.second);
  }
  return Sizes;
}

void MemoryServices::ReportLeaks(EFI_HANDLE Image, const std::string &ImageName) {
  // A null owner marks buffers that belong to no image; searching for it would report those as
  // leaks.
  if (Image == nullptr) {
    return;
  }
  // The sizes must be gathered before the owners are cleared below, or nothing would be found.
  std::vector<UINTN> Sizes = PoolSizesOwnedBy(Image);
  if (Sizes.empty()) {
    return;
  }
  // The buffers outlive the image; nothing else may claim them for it later.
  Pool_.ForEach([&](VOID *, PoolRecord &Record) {
    if (Record.Owner == Image) {
      Record.Owner = nullptr;
    }
  });
#ifndef NDEBUG
  // Release builds drop just this message, which reads like "a.efi leaked 2 pool allocations (48
  // bytes): 16, 32". The report itself is stored in both kinds of build.
  UINTN Total = 0;
  std::string List;
  for (UINTN Size : Sizes) {
    Total += Size;
    List += (List.empty() ? "" : ", ") + std::to_string(Size);
  }
  std::fprintf(stderr, "zelhost: %s leaked %zu pool allocation%s (%zu bytes): %s\n", ImageName.c_str(), Sizes.size(),
               Sizes.size() == 1 ? "" : "s", static_cast<size_t>(Total), List.c_str());
#endif
  LeakReports_.push_back(PoolLeakReport{Image, ImageName, std::move(Sizes)});
}

// One step back from upper_bound gives the region that holds Start. Looking at that one is enough:
// SetRange merges free neighbours, so a free range does not extend over two regions.
bool MemoryServices::IsRangeFree(UINT64 Start, UINT64 Pages) const {
  auto It = Regions_.upper_bound(Start);
  if (It == Regions_.begin()) {
    return false;
  }
  --It;
  const UINT64 End = Start + Pages * EFI_PAGE_SIZE;
  return It->second.Type == EfiConventionalMemory && It->first + It->second.Pages * EFI_PAGE_SIZE >= End;
}

bool MemoryServices::IsRangeAllocated(UINT64 Start, UINT64 Pages) const {
  auto It = Regions_.upper_bound(Start);
  if (It == Regions_.begin()) {
    return false;
  }
  --It;
  const UINT64 End = Start + Pages * EFI_PAGE_SIZE;
  // Unlike a free range, an allocated one may cross regions of different types. The walk jumps
  // from one region's end to the next and fails at the first free region or at the end of the map.
  for (UINT64 Cursor = Start; Cursor < End; ++It) {
    if (It == Regions_.end() || It->second.Type == EfiConventionalMemory) {
      return false;
    }
    Cursor = It->first + It->second.Pages * EFI_PAGE_SIZE;
  }
  return true;
}

// Gives a page range one type and keeps the map gapless. Setting 2 pages at 0x40003000 inside 10
// free pages at 0x40000000 leaves 3 free pages, the 2 set ones, and 5 free pages at 0x40005000.
// The range must lie inside the arena.
void MemoryServices::SetRange(UINT64 Start, UINT64 Pages, UINT32 Type) {
  const UINT64 End = Start + Pages * EFI_PAGE_SIZE;
  // Split the regions at both ends, then replace everything between.
  for (UINT64 Cut : {Start, End}) {
    auto It = Regions_.upper_bound(Cut);
    if (It == Regions_.begin()) {
      continue;
    }
    --It;
    const UINT64 RegionEnd = It->first + It->second.Pages * EFI_PAGE_SIZE;
    // A cut that falls on a region's edge needs no split, and would otherwise create a region of 0
    // pages.
    if (It->first < Cut && Cut < RegionEnd) {
      const UINT32 CutType = It->second.Type;
      It->second.Pages = (Cut - It->first) / EFI_PAGE_SIZE;
      Regions_[Cut] = Region{(RegionEnd - Cut) / EFI_PAGE_SIZE, CutType};
    }
  }
  // After the cuts, a region that starts inside the range also ends inside it, so erasing whole
  // entries removes exactly the range.
  Regions_.erase(Regions_.lower_bound(Start), Regions_.lower_bound(End));
  auto Inserted = Regions_.emplace(Start, Region{Pages, Type}).first;
  // Merge with equal neighbours so the map stays minimal.
  auto Next = std::next(Inserted);
  // The following neighbour is taken in first, so that the count handed to the previous one below
  // already includes it.
  if (Next != Regions_.end() && Next->second.Type == Type) {
    Inserted->second.Pages += Next->second.Pages;
    Regions_.erase(Next);
  }
  if (Inserted != Regions_.begin()) {
    auto Previous = std::prev(Inserted);
    if (Previous->second.Type == Type) {
      Previous->second.Pages += Inserted->second.Pages;
      Regions_.erase(Inserted);
    }
  }
}

// A new key makes a map fetched earlier recognisable as out of date. It changes before the event
// is signalled, so handlers see the new one. Without a current machine there is nobody to signal.
void MemoryServices::MapChanged() {
  MapKey_++;
  if (Machine::Exists()) {
    Machine_.Events().SignalGroup(gEfiEventMemoryMapChangeGuid);
  }
}

EFI_STATUS MemoryServices::AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                         EFI_PHYSICAL_ADDRESS *Memory) {
  if (Type >= MaxAllocateType || !IsValidPageType(MemoryType) || Memory == nullptr || Pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT64 ArenaEnd = ArenaBase_ + ArenaPages_ * EFI_PAGE_SIZE;
  // Besides failing early, this keeps the multiplication by the page size below from overflowing.
  if (Pages > ArenaPages_) {
    return Type == AllocateAnyPages ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
  }
  const UINT64 Bytes = static_cast<UINT64>(Pages) * EFI_PAGE_SIZE;
  UINT64 Start = 0;
  bool Found = false;
  if (Type == AllocateAddress) {
    Start = *Memory;
    if ((Start & EFI_PAGE_MASK) != 0) {
      return EFI_INVALID_PARAMETER;
    }
    // The order counts: ArenaEnd - Start is computed only once Start is known to lie in the arena,
    // where it cannot wrap.
    Found = Start >= ArenaBase_ && Start < ArenaEnd && Bytes <= ArenaEnd - Start && IsRangeFree(Start, Pages);
  } else {
    // Top down, as firmware usually allocates; MaxAddress is the highest
    // byte the allocation may use.
    const UINT64 Limit = Type == AllocateMaxAddress ? *Memory : ~0ULL;
    // Going backwards visits the highest free region first, and the search stops at the first one
    // that fits.
    for (auto Region = Regions_.rbegin(); Region != Regions_.rend() && !Found; ++Region) {
      if (Region->second.Type != EfiConventionalMemory || Region->second.Pages < Pages) {
        continue;
      }
      const UINT64 RegionEnd = Region->first + Region->second.Pages * EFI_PAGE_SIZE;
      UINT64 Top = RegionEnd;
      // The limit is an inclusive address, so one is added before rounding down to a page: both
      // 0x40004FFF and 0x40005800 give a top of 0x40005000. With no limit the test is false, and
      // the addition cannot wrap.
      if (Limit < RegionEnd - 1) {
        Top = (Limit + 1) & ~static_cast<UINT64>(EFI_PAGE_MASK);
      }
      // Compared by adding to the region's start, because Top may lie below that start when the
      // limit does, and a subtraction could wrap.
      if (Top >= Region->first + Bytes) {
        Start = Top - Bytes;
        Found = true;
      }
    }
  }
  if (!Found) {
    return Type == AllocateAnyPages ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
  }
  SetRange(Start, Pages, MemoryType);
  // The pages may have been poisoned by an earlier FreePages.
  ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<VOID *>(Start), Bytes);
  *Memory = Start;
  // Comes last because event handlers may allocate or free memory themselves; the map and the
  // caller's address must be settled by then.
  MapChanged();
  return EFI_SUCCESS;
}

// The range need not match one earlier allocation: part of one, or several adjoining ones, can be
// freed in a single call.
EFI_STATUS MemoryServices::FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  if ((Memory & EFI_PAGE_MASK) != 0 || Pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT64 ArenaEnd = ArenaBase_ + ArenaPages_ * EFI_PAGE_SIZE;
  // Dividing the space left, instead of multiplying Pages, keeps a huge page count from
  // overflowing. Freeing pages that are already free fails in the last test.
  if (Memory < ArenaBase_ || Memory >= ArenaEnd || Pages > (ArenaEnd - Memory) / EFI_PAGE_SIZE ||
      !IsRangeAllocated(Memory, Pages)) {
    return EFI_NOT_FOUND;
  }
  const UINT64 Bytes = static_cast<UINT64>(Pages) * EFI_PAGE_SIZE;
  SetRange(Memory, Pages, EfiConventionalMemory);
  // Under AddressSanitizer a later access to the freed pages is reported, though they remain
  // mapped.
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<VOID *>(Memory), Bytes);
  // Widens the one span that the destructor clears, which may also include pages in use.
  PoisonLow_ = std::min(PoisonLow_, Memory);
  PoisonHigh_ = std::max(PoisonHigh_, Memory + Bytes);
  MapChanged();
  return EFI_SUCCESS;
}

EFI_STATUS MemoryServices::GetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                                        UINTN *DescriptorSize, UINT32 *DescriptorVersion) {
  if (MemoryMapSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Size and version are reported even when the buffer is too small, so a
  // caller can size its buffer from one call.
  if (DescriptorSize != nullptr) {
    *DescriptorSize = kDescriptorSize;
  }
  if (DescriptorVersion != nullptr) {
    *DescriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  }
  // The number of descriptors changes with the map: allocating from the middle of a free region
  // turns one into three. A buffer sized by an earlier call may therefore be too small after the
  // caller allocates it.
  const UINTN Needed = (Regions_.size() + PlatformDescriptors_.size()) * kDescriptorSize;
  // Tested before the null check, so a call with size 0 and no buffer learns the size it needs.
  if (*MemoryMapSize < Needed) {
    *MemoryMapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (MemoryMap == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_MEMORY_DESCRIPTOR> Descriptors = PlatformDescriptors_;
  for (const auto &[Start, Region] : Regions_) {
    Descriptors.push_back(EFI_MEMORY_DESCRIPTOR{Region.Type, Start, 0, Region.Pages, AttributesOf(Region.Type)});
  }
  // The arena can lie between platform regions, so the joined list has to be sorted by address.
  std::sort(Descriptors.begin(), Descriptors.end(), [](const EFI_MEMORY_DESCRIPTOR &A, const EFI_MEMORY_DESCRIPTOR &B) {
    return A.PhysicalStart < B.PhysicalStart;
  });
  UINT8 *Cursor = reinterpret_cast<UINT8 *>(MemoryMap);
  for (const EFI_MEMORY_DESCRIPTOR &Descriptor : Descriptors) {
    // Entries lie kDescriptorSize bytes apart, and callers must step by that reported size.
    // Clearing the whole slot first leaves no old bytes beyond the copied structure.
    std::memset(Cursor, 0, kDescriptorSize);
    std::memcpy(Cursor, &Descriptor, sizeof(Descriptor));
    Cursor += kDescriptorSize;
  }
  *MemoryMapSize = Needed;
  if (MapKey != nullptr) {
    *MapKey = MapKey_;
  }
  return EFI_SUCCESS;
}

}  // namespace Host

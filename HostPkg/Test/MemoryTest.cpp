// Pool and page memory and the memory map, through the boot-services table.
#include <HostPkg/Memory.h>
#include <HostPkg/TestMachine.h>

#include <Guid/EventGroup.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Drives the page, pool and memory-map services of a test machine and checks that the map agrees
// with what was allocated and freed. ReadMap copies the current map into a snapshot,
// ExpectConsistent checks the arena part of one, and TypeAt looks up an address in one. A snapshot
// does not follow later changes, so a test reads a new one after each step it wants to see. Other
// tests go through tables of good and bad requests and hand back what was granted, which keeps the
// arena free for the next row.
class MemoryTest : public ::testing::Test {
 protected:
  // One reading of the map. Each descriptor is in All and in exactly one of the other two lists,
  // depending on whether it starts inside the arena.
  struct Map {
    std::vector<EFI_MEMORY_DESCRIPTOR> Descriptors;  // of the arena
    std::vector<EFI_MEMORY_DESCRIPTOR> Platform;     // the regions outside it
    std::vector<EFI_MEMORY_DESCRIPTOR> All;          // as the map lists them
    // The map key from the call that filled the buffer. Two snapshots with different keys show
    // that the map changed between them.
    UINTN Key = 0;
  };

  // Asks for the size first, then for the contents. The buffer is a vector and not firmware pool,
  // since a pool allocation between the two calls could itself change the map. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  Map ReadMap() {
    Map Result;
    UINTN Size = 0, DescriptorSize = 0;
    UINT32 Version = 0;
    EXPECT_EQ(Bs->GetMemoryMap(&Size, nullptr, &Result.Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(Version, static_cast<UINT32>(EFI_MEMORY_DESCRIPTOR_VERSION));
    EXPECT_GE(DescriptorSize, sizeof(EFI_MEMORY_DESCRIPTOR));
    std::vector<UINT8> Buffer(Size);
    EXPECT_EQ(Bs->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer.data()), &Result.Key,
                               &DescriptorSize, &Version),
              EFI_SUCCESS);
    EXPECT_EQ(Size % DescriptorSize, 0u);
    // Steps by the size the firmware reported. Stepping by sizeof would go wrong from the second
    // descriptor on, as the firmware's descriptors are larger.
    for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
      EFI_MEMORY_DESCRIPTOR Descriptor;
      // Copies the known fields out of the byte buffer and leaves any extra bytes at the end of
      // the entry. The copy also avoids reading through a pointer that may not be aligned.
      std::memcpy(&Descriptor, Buffer.data() + Offset, sizeof(Descriptor));
      Host::MemoryServices &Memory = Machine.Machine().Memory();
      // The arena is half open: its base belongs to it, the first address after its last page does
      // not.
      const bool InArena = Descriptor.PhysicalStart >= Memory.ArenaBase() &&
                           Descriptor.PhysicalStart < Memory.ArenaBase() + Memory.ArenaPages() * EFI_PAGE_SIZE;
      (InArena ? Result.Descriptors : Result.Platform).push_back(Descriptor);
      Result.All.push_back(Descriptor);
    }
    return Result;
  }

  // The descriptors cover the arena exactly, in order, without gaps, and no
  // two neighbours could be one descriptor.
  void ExpectConsistent(const Map &Current) {
    Host::MemoryServices &Memory = Machine.Machine().Memory();
    // Cursor is the address where the next descriptor has to start. After one of 3 pages at the
    // base it stands at base + 3 pages; a gap or an overlap shows as a start that differs.
    UINT64 Cursor = Memory.ArenaBase();
    for (std::size_t Index = 0; Index < Current.Descriptors.size(); Index++) {
      const EFI_MEMORY_DESCRIPTOR &Descriptor = Current.Descriptors[Index];
      EXPECT_EQ(Descriptor.PhysicalStart, Cursor) << "descriptor " << Index;
      EXPECT_GT(Descriptor.NumberOfPages, 0u);
      EXPECT_NE(Descriptor.Attribute & EFI_MEMORY_WB, 0u);
      // The first descriptor has no neighbour before it. Two of the same type in a row would mean
      // that a free or an allocation failed to merge them.
      if (Index > 0) {
        EXPECT_NE(Descriptor.Type, Current.Descriptors[Index - 1].Type) << "unmerged neighbours at " << Index;
      }
      Cursor += Descriptor.NumberOfPages * EFI_PAGE_SIZE;
    }
    // Catches a map that stops early or runs past the arena, which the loop alone would accept.
    EXPECT_EQ(Cursor, Memory.ArenaBase() + Memory.ArenaPages() * EFI_PAGE_SIZE);
  }

  // Searches the whole map, platform regions included, and returns 0xFFFFFFFF for an address that
  // no descriptor covers.
  UINT32 TypeAt(const Map &Current, EFI_PHYSICAL_ADDRESS Address) {
    for (const EFI_MEMORY_DESCRIPTOR &Descriptor : Current.All) {
      if (Address >= Descriptor.PhysicalStart &&
          Address < Descriptor.PhysicalStart + Descriptor.NumberOfPages * EFI_PAGE_SIZE) {
        return Descriptor.Type;
      }
    }
    return 0xFFFFFFFF;
  }

  // Has to stay above Bs, whose initialiser calls it; members are initialised in the order of
  // their declaration.
  Host::TestMachine Machine;
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
};

TEST_F(MemoryTest, TheMemoryMapFollowsEveryAllocationAndFree) {
  Map Before = ReadMap();
  ExpectConsistent(Before);
  // A new machine shows its arena as one free block. ASSERT, because the next line reads element
  // 0.
  ASSERT_EQ(Before.Descriptors.size(), 1u);
  EXPECT_EQ(Before.Descriptors[0].Type, static_cast<UINT32>(EfiConventionalMemory));

  EFI_PHYSICAL_ADDRESS Code = 0, Data = 0, Runtime = 0;
  // Three types and three sizes, so that each allocation is a descriptor of its own and cannot
  // merge with another.
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiLoaderCode, 3, &Code), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 5, &Data), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiRuntimeServicesData, 1, &Runtime), EFI_SUCCESS);
  EXPECT_EQ(Code & EFI_PAGE_MASK, 0u);
  // The pages are real memory the firmware can use.
  std::memset(reinterpret_cast<VOID *>(Data), 0xA5, 5 * EFI_PAGE_SIZE);

  Map During = ReadMap();
  ExpectConsistent(During);
  EXPECT_NE(During.Key, Before.Key);
  EXPECT_EQ(TypeAt(During, Code), static_cast<UINT32>(EfiLoaderCode));
  // The last byte of the third page, so the descriptor has to reach the end of the allocation and
  // not just its start.
  EXPECT_EQ(TypeAt(During, Code + 3 * EFI_PAGE_SIZE - 1), static_cast<UINT32>(EfiLoaderCode));
  EXPECT_EQ(TypeAt(During, Data + 4 * EFI_PAGE_SIZE), static_cast<UINT32>(EfiBootServicesData));
  EXPECT_EQ(TypeAt(During, Runtime), static_cast<UINT32>(EfiRuntimeServicesData));
  for (const EFI_MEMORY_DESCRIPTOR &Descriptor : During.Descriptors) {
    // Among the types allocated here only runtime data may carry the runtime attribute, and it
    // must.
    EXPECT_EQ((Descriptor.Attribute & EFI_MEMORY_RUNTIME) != 0, Descriptor.Type == EfiRuntimeServicesData);
  }

  // Freeing part of an allocation splits it; freeing the rest merges all back.
  ASSERT_EQ(Bs->FreePages(Data + EFI_PAGE_SIZE, 2), EFI_SUCCESS);
  Map Split = ReadMap();
  ExpectConsistent(Split);
  EXPECT_NE(Split.Key, During.Key);
  EXPECT_EQ(TypeAt(Split, Data), static_cast<UINT32>(EfiBootServicesData));
  EXPECT_EQ(TypeAt(Split, Data + EFI_PAGE_SIZE), static_cast<UINT32>(EfiConventionalMemory));
  EXPECT_EQ(Bs->FreePages(Data + EFI_PAGE_SIZE, 1), EFI_NOT_FOUND) << "already free";

  ASSERT_EQ(Bs->FreePages(Data, 1), EFI_SUCCESS);
  // The tail goes back in a call of its own: five pages taken at once may be returned in several
  // pieces, in any grouping.
  ASSERT_EQ(Bs->FreePages(Data + 3 * EFI_PAGE_SIZE, 2), EFI_SUCCESS);
  ASSERT_EQ(Bs->FreePages(Code, 3), EFI_SUCCESS);
  ASSERT_EQ(Bs->FreePages(Runtime, 1), EFI_SUCCESS);
  Map After = ReadMap();
  ExpectConsistent(After);
  // One descriptor again means that all the freed pieces merged with the free memory around them.
  EXPECT_EQ(After.Descriptors.size(), 1u);
}

// Besides its RAM the map shows what a board's firmware reports: reserved,
// runtime, ACPI, MMIO, persistent and OEM regions, none of them inside the
// arena, and the whole map in address order.
TEST_F(MemoryTest, TheMapListsThePlatformRegionsInAddressOrder) {
  Map Current = ReadMap();
  // A set, so several regions of one type count once, and the comparison below is about which
  // types occur.
  std::set<UINT32> Types;
  for (const EFI_MEMORY_DESCRIPTOR &Descriptor : Current.Platform) {
    Types.insert(Descriptor.Type);
    EXPECT_GT(Descriptor.NumberOfPages, 0u);
    EXPECT_EQ(Descriptor.PhysicalStart & EFI_PAGE_MASK, 0u);
    // Outside the arena runtime code and MMIO regions carry the runtime attribute too, and all
    // other types must not.
    EXPECT_EQ((Descriptor.Attribute & EFI_MEMORY_RUNTIME) != 0, Descriptor.Type == EfiRuntimeServicesCode ||
                                                                    Descriptor.Type == EfiRuntimeServicesData ||
                                                                    Descriptor.Type == EfiMemoryMappedIO);
  }
  const std::set<UINT32> Wanted = {
      EfiReservedMemoryType, EfiRuntimeServicesCode, EfiRuntimeServicesData, EfiACPIReclaimMemory,
      EfiACPIMemoryNVS,      EfiMemoryMappedIO,      EfiPersistentMemory,    0x70000001};
  // Equality works both ways: a type that is missing fails, and so does one that was not listed.
  EXPECT_EQ(Types, Wanted);
  for (std::size_t Index = 1; Index < Current.All.size(); Index++) {
    const EFI_MEMORY_DESCRIPTOR &Before = Current.All[Index - 1];
    // Regions may touch and may have holes between them, but one must not start before the
    // previous one ends.
    EXPECT_LE(Before.PhysicalStart + Before.NumberOfPages * EFI_PAGE_SIZE, Current.All[Index].PhysicalStart)
        << "descriptor " << Index;
  }
  // The UART and the machine-control device lie in the MMIO region.
  EXPECT_EQ(TypeAt(Current, 0x7FF80000), static_cast<UINT32>(EfiMemoryMappedIO));
  EXPECT_EQ(TypeAt(Current, 0x7FF90000), static_cast<UINT32>(EfiMemoryMappedIO));
}

TEST_F(MemoryTest, GetMemoryMapSizesItsBufferAndUsesItsOwnDescriptorSize) {
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  EXPECT_EQ(Bs->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  // The size asked for has to be exactly what the full map takes, the platform regions included.
  EXPECT_EQ(Size, ReadMap().All.size() * DescriptorSize);
  EXPECT_GT(DescriptorSize, sizeof(EFI_MEMORY_DESCRIPTOR)) << "callers must step by DescriptorSize";
  // One byte too few, the closest a caller can come and still be refused.
  std::vector<UINT8> Buffer(Size - 1);
  UINTN Short = Size - 1;
  EXPECT_EQ(Bs->GetMemoryMap(&Short, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer.data()), &Key, &DescriptorSize,
                             &Version),
            EFI_BUFFER_TOO_SMALL);
  // The refused call writes the needed size over the one passed in, so the caller can allocate and
  // try again.
  EXPECT_EQ(Short, Size);
  EXPECT_EQ(Bs->GetMemoryMap(nullptr, nullptr, &Key, &DescriptorSize, &Version), EFI_INVALID_PARAMETER);
  // Has to be larger than the map; with a smaller value the call would answer that the buffer is
  // too small and the missing buffer would go untested.
  UINTN Big = 4096;
  EXPECT_EQ(Bs->GetMemoryMap(&Big, nullptr, &Key, &DescriptorSize, &Version), EFI_INVALID_PARAMETER)
      << "a big enough size with no buffer";
}

TEST_F(MemoryTest, PageRequestsAreCheckedAndPlacedAsAsked) {
  Host::MemoryServices &Memory = Machine.Machine().Memory();
  const UINT64 Base = Memory.ArenaBase();
  // The first address after the arena, so a request there is already outside.
  const UINT64 End = Base + Memory.ArenaPages() * EFI_PAGE_SIZE;
  EFI_PHYSICAL_ADDRESS Address = 0;
  struct Case {
    const char *What;
    EFI_ALLOCATE_TYPE Type;
    // Held as a plain number because rows such as 0x6FFFFFFF have no enumerator; the cast happens
    // at the call.
    UINT32 MemoryType;
    UINTN Pages;
    // The address passed in: the exact place for AllocateAddress, the upper limit for
    // AllocateMaxAddress, and 0 in the rows that accept any place.
    EFI_PHYSICAL_ADDRESS In;
    EFI_STATUS Expected;
  } Cases[] = {
      {"bad allocation type", MaxAllocateType, EfiBootServicesData, 1, 0, EFI_INVALID_PARAMETER},
      {"reserved memory type range", AllocateAnyPages, EfiMaxMemoryType, 1, 0, EFI_INVALID_PARAMETER},
      {"top of the reserved range", AllocateAnyPages, 0x6FFFFFFF, 1, 0, EFI_INVALID_PARAMETER},
      {"the free type itself", AllocateAnyPages, EfiConventionalMemory, 1, 0, EFI_INVALID_PARAMETER},
      {"persistent memory", AllocateAnyPages, EfiPersistentMemory, 1, 0, EFI_INVALID_PARAMETER},
      {"no pages", AllocateAnyPages, EfiBootServicesData, 0, 0, EFI_INVALID_PARAMETER},
      {"more than the machine has", AllocateAnyPages, EfiBootServicesData, static_cast<UINTN>(1) << 40, 0,
       EFI_OUT_OF_RESOURCES},
      {"unaligned fixed address", AllocateAddress, EfiBootServicesData, 1, Base + 1, EFI_INVALID_PARAMETER},
      {"fixed address outside memory", AllocateAddress, EfiBootServicesData, 1, End, EFI_NOT_FOUND},
      {"fixed range running past the end", AllocateAddress, EfiBootServicesData, 2, End - EFI_PAGE_SIZE, EFI_NOT_FOUND},
      {"maximum address below memory", AllocateMaxAddress, EfiBootServicesData, 1, Base - 1, EFI_NOT_FOUND},
      {"OEM memory type", AllocateAnyPages, 0x70000000, 1, 0, EFI_SUCCESS},
      {"OS memory type", AllocateAnyPages, 0x80000000, 1, 0, EFI_SUCCESS},
  };
  for (const Case &Entry : Cases) {
    // Set anew for each row, since a successful call overwrites it with the address it chose.
    Address = Entry.In;
    const EFI_STATUS Status =
        Bs->AllocatePages(Entry.Type, static_cast<EFI_MEMORY_TYPE>(Entry.MemoryType), Entry.Pages, &Address);
    EXPECT_EQ(Status, Entry.Expected) << Entry.What;
    if (Status == EFI_SUCCESS) {
      // Frees what was granted, so the fixed addresses further down find their pages free.
      EXPECT_EQ(Bs->FreePages(Address, Entry.Pages), EFI_SUCCESS) << Entry.What;
    }
  }
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, nullptr), EFI_INVALID_PARAMETER);

  // A fixed address is honoured, and taken only once.
  Address = Base + 16 * EFI_PAGE_SIZE;
  ASSERT_EQ(Bs->AllocatePages(AllocateAddress, EfiBootServicesData, 4, &Address), EFI_SUCCESS);
  EXPECT_EQ(Address, Base + 16 * EFI_PAGE_SIZE);
  // Pages 16 to 19 are taken and this asks for 18 to 21. Half of the range is free, yet the whole
  // request is refused.
  EFI_PHYSICAL_ADDRESS Overlap = Base + 18 * EFI_PAGE_SIZE;
  EXPECT_EQ(Bs->AllocatePages(AllocateAddress, EfiBootServicesData, 4, &Overlap), EFI_NOT_FOUND);
  // A maximum address bounds the last byte of the allocation.
  EFI_PHYSICAL_ADDRESS Below = Base + 8 * EFI_PAGE_SIZE - 1;
  ASSERT_EQ(Bs->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 2, &Below), EFI_SUCCESS);
  EXPECT_EQ(Below, Base + 6 * EFI_PAGE_SIZE);

  EXPECT_EQ(Bs->FreePages(Address + 1, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->FreePages(Address, 0), EFI_INVALID_PARAMETER);
  // Pages 16 to 19 are allocated and page 20 is not. The free of four pages below still succeeds,
  // which shows that this call released none of them.
  EXPECT_EQ(Bs->FreePages(Address, 5), EFI_NOT_FOUND) << "runs into free pages";
  EXPECT_EQ(Bs->FreePages(End, 1), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->FreePages(Address, 4), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePages(Below, 2), EFI_SUCCESS);
}

TEST_F(MemoryTest, PoolRequestsAreCheckedAndForeignPointersRefused) {
  VOID *Buffer = nullptr;
  struct Case {
    UINT32 Type;
    EFI_STATUS Expected;
  } Cases[] = {
      {EfiBootServicesData, EFI_SUCCESS},
      {EfiLoaderData, EFI_SUCCESS},
      {EfiRuntimeServicesData, EFI_SUCCESS},
      {EfiMaxMemoryType, EFI_INVALID_PARAMETER},
      {0x6FFFFFFF, EFI_INVALID_PARAMETER},
      {EfiPersistentMemory, EFI_INVALID_PARAMETER},
      {0x70000000, EFI_SUCCESS},
      {0xFFFFFFFF, EFI_SUCCESS},
  };
  for (const Case &Entry : Cases) {
    const EFI_STATUS Status = Bs->AllocatePool(static_cast<EFI_MEMORY_TYPE>(Entry.Type), 24, &Buffer);
    EXPECT_EQ(Status, Entry.Expected) << "type 0x" << std::hex << Entry.Type;
    if (Status == EFI_SUCCESS) {
      // Pool buffers have to start on an 8-byte boundary whatever their memory type.
      EXPECT_EQ(reinterpret_cast<UINTN>(Buffer) % 8, 0u);
      std::memset(Buffer, 0, 24);
      EXPECT_EQ(Bs->FreePool(Buffer), EFI_SUCCESS);
    }
  }
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
  // The largest size there is. Adding any bookkeeping to it would wrap round to a small number, so
  // the request must fail and not return a short buffer.
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, ~static_cast<UINTN>(0), &Buffer), EFI_OUT_OF_RESOURCES);

  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 0, &Buffer), EFI_SUCCESS) << "an empty buffer is a buffer";
  EXPECT_EQ(Bs->FreePool(Buffer), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePool(Buffer), EFI_INVALID_PARAMETER) << "freed twice";

  UINT64 OnTheStack = 0;
  // Stays the test's to release: FreePool has to refuse it, and std::free takes it back after the
  // loop.
  VOID *FromMalloc = std::malloc(16);
  VOID *Inside = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 32, &Inside), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Page = 0;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Page), EFI_SUCCESS);
  // A stack address, another allocator's block, the middle of a pool buffer, a page allocation and
  // null. Only the exact pointer that AllocatePool returned may be freed.
  for (VOID *Foreign :
       {static_cast<VOID *>(&OnTheStack), FromMalloc, static_cast<VOID *>(static_cast<UINT8 *>(Inside) + 8),
        reinterpret_cast<VOID *>(Page), static_cast<VOID *>(nullptr)}) {
    EXPECT_EQ(Bs->FreePool(Foreign), EFI_INVALID_PARAMETER) << Foreign;
  }
  std::free(FromMalloc);
  // Succeeds because the refused free of an address inside the block left the block as it was.
  EXPECT_EQ(Bs->FreePool(Inside), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePages(Page, 1), EFI_SUCCESS);
}

TEST_F(MemoryTest, TheMemoryMapChangeGroupIsSignalledOnEveryChange) {
  // Lives outside the callback and reaches it as the context pointer, since a lambda passed as a
  // plain function pointer cannot capture.
  struct Count {
    int Calls = 0;
  } Seen;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(
      Bs->CreateEventEx(
          EVT_NOTIFY_SIGNAL, TPL_CALLBACK, [](EFI_EVENT, VOID *Context) { static_cast<Count *>(Context)->Calls++; },
          &Seen, &gEfiEventMemoryMapChangeGuid, &Event),
      EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Page = 0;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Page), EFI_SUCCESS);
  // Read straight after the call, so the notification has to have run before AllocatePages
  // returned.
  EXPECT_EQ(Seen.Calls, 1);
  ASSERT_EQ(Bs->FreePages(Page, 1), EFI_SUCCESS);
  EXPECT_EQ(Seen.Calls, 2);
  EXPECT_EQ(Bs->FreePages(Page, 1), EFI_NOT_FOUND);
  EXPECT_EQ(Seen.Calls, 2) << "a refused request changes nothing";
}

}  // namespace

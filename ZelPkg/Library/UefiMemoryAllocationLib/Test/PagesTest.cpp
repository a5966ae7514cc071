// Page allocation: reserved pages show in the machine's memory map as
// reserved, return to it when freed, and a bad free is a status assertion.
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <HostPkg/FirmwareTestMachine.h>

namespace {

// The memory type the map gives the page at Address, or -1 when no
// descriptor covers it.
int MapTypeAt(const VOID *Address) {
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  // With a size of 0 this call only reports the space needed and the descriptor size.
  gBS->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version);
  // Room for four more descriptors, in case the map grows between the two calls.
  std::vector<UINT8> Map(Size + 4 * DescriptorSize);
  // Size goes in as the buffer's capacity and comes back as the bytes used, which bounds the loop
  // below.
  Size = Map.size();
  EXPECT_EQ(
      gBS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data()), &Key, &DescriptorSize, &Version),
      EFI_SUCCESS);
  UINT64 Wanted = reinterpret_cast<UINTN>(Address);
  // Steps by the reported DescriptorSize, which may be larger than the structure itself.
  for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
    auto *Descriptor = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data() + Offset);
    // The first test keeps the subtraction from wrapping. A descriptor at 0x1000 with 2 pages
    // covers 0x1000 to 0x2FFF.
    if (Wanted >= Descriptor->PhysicalStart && Wanted - Descriptor->PhysicalStart < Descriptor->NumberOfPages * 4096) {
      return static_cast<int>(Descriptor->Type);
    }
  }
  return -1;
}

}  // namespace

TEST(AllocateReservedPages, GivesWritableReservedPagesThatFreePagesReturns) {
  FirmwareTestMachine Machine;
  for (UINTN Pages : {1u, 3u}) {
    auto *Buffer = static_cast<UINT8 *>(AllocateReservedPages(Pages));
    ASSERT_NE(Buffer, nullptr) << Pages;
    EXPECT_EQ(reinterpret_cast<UINTN>(Buffer) % 4096, 0u);
    std::memset(Buffer, 0xA5, Pages * 4096);  // every byte is ours
    EXPECT_EQ(MapTypeAt(Buffer), EfiReservedMemoryType);
    // The last byte as well as the first, so a range reserved too short would show.
    EXPECT_EQ(MapTypeAt(Buffer + Pages * 4096 - 1), EfiReservedMemoryType);
    FreePages(Buffer, Pages);
    EXPECT_EQ(MapTypeAt(Buffer), EfiConventionalMemory);
  }
}

TEST(AllocateReservedPages, NoPagesOrTooManyGiveNull) {
  FirmwareTestMachine Machine;
  EXPECT_EQ(AllocateReservedPages(0), nullptr);
  // The zero above is refused before the firmware is asked. This count spans nearly the whole
  // address space, so here the firmware fails and its error becomes NULL.
  EXPECT_EQ(AllocateReservedPages(MAX_UINTN / 4096), nullptr);
}

TEST(FreePages, PagesNeverAllocatedAreAStatusAssertion) {
  FirmwareTestMachine Machine;
  auto *Buffer = static_cast<UINT8 *>(AllocateReservedPages(1));
  ASSERT_NE(Buffer, nullptr);
  // The first free is valid and makes the address a page-aligned one that is no longer allocated;
  // the second is the one that must stop.
  FreePages(Buffer, 1);
  std::string Report = Machine.ExpectStop([&] { FreePages(Buffer, 1); });
  EXPECT_THAT(Report, ::testing::HasSubstr("ASSERT_EFI_ERROR (Status = Not Found)"));
  EXPECT_THAT(Report, ::testing::ContainsRegex(R"(AllocatePages\.cpp\([0-9]+\): !EFI_ERROR \(Status\))"));
}

TEST(FreePages, ZeroPagesIsAnAssertion) {
  FirmwareTestMachine Machine;
  UINT8 Local = 0;
  // The count is asserted before the boot service is called, so the address of Local never reaches
  // the firmware.
  std::string Report = Machine.ExpectStop([&] { FreePages(&Local, 0); });
  EXPECT_THAT(Report, ::testing::ContainsRegex(R"(AllocatePages\.cpp\([0-9]+\): Pages != 0)"));
}

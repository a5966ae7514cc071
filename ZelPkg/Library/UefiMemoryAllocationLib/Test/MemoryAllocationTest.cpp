// Pool allocation through the machine's boot services: contents, the
// reallocation's copy and free, and the checks that report a caller's
// mistake.
#include <Library/MemoryAllocationLib.h>

#include <HostPkg/Memory.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include <HostPkg/FirmwareTestMachine.h>

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::StartsWith;

namespace {

// Only the address is looked up, so asking about a buffer that has been freed is fine.
bool IsPool(FirmwareTestMachine &Machine, const VOID *Buffer) {
  return Machine.Machine().Memory().IsPoolBuffer(Buffer);
}

}  // namespace

TEST(AllocatePool, ZeroAndCopyFormsFillTheirBuffers) {
  // Comes before Cases, whose initialisers already allocate from this machine's pool.
  FirmwareTestMachine Machine;
  const UINT8 Source[5] = {1, 2, 3, 4, 5};
  struct Case {
    const char *Name;
    VOID *Buffer;
    std::vector<UINT8> Contents;
  };
  Case Cases[] = {
      {"AllocateZeroPool", AllocateZeroPool(37), std::vector<UINT8>(37, 0)},
      {"AllocateCopyPool", AllocateCopyPool(5, Source), {1, 2, 3, 4, 5}},
  };
  for (Case &Allocation : Cases) {
    ASSERT_NE(Allocation.Buffer, nullptr) << Allocation.Name;
    EXPECT_TRUE(IsPool(Machine, Allocation.Buffer)) << Allocation.Name;
    const UINT8 *Bytes = static_cast<const UINT8 *>(Allocation.Buffer);
    // The expected contents also set how many bytes are read, so each case's vector must be as
    // long as its allocation.
    EXPECT_EQ(std::vector<UINT8>(Bytes, Bytes + Allocation.Contents.size()), Allocation.Contents) << Allocation.Name;
    FreePool(Allocation.Buffer);
    EXPECT_FALSE(IsPool(Machine, Allocation.Buffer)) << Allocation.Name;
  }
  // The plain form promises nothing about its contents, so only its place in the pool is checked.
  VOID *Plain = AllocatePool(100);
  ASSERT_NE(Plain, nullptr);
  EXPECT_TRUE(IsPool(Machine, Plain));
  FreePool(Plain);
}

TEST(ReallocatePool, CopiesTheSmallerSizeZeroFillsTheRestAndFreesTheOldBuffer) {
  struct Case {
    UINTN OldSize, NewSize;
    std::vector<UINT8> Contents;
  };
  // Growing shows the zero fill after the four old bytes, shrinking shows the cut, and equal sizes
  // show that the buffer is still replaced.
  const Case Cases[] = {
      {4, 8, {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}},
      {8, 4, {0x11, 0x22, 0x33, 0x44}},
      {4, 4, {0x11, 0x22, 0x33, 0x44}},
  };
  FirmwareTestMachine Machine;
  for (const Case &Resize : Cases) {
    UINT8 *Old = static_cast<UINT8 *>(AllocatePool(Resize.OldSize));
    ASSERT_NE(Old, nullptr);
    const UINT8 Pattern[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // Only OldSize bytes are written, so the 4-byte cases never hold 0x55 and the bytes after it.
    std::memcpy(Old, Pattern, Resize.OldSize);
    UINT8 *New = static_cast<UINT8 *>(ReallocatePool(Resize.OldSize, Resize.NewSize, Old));
    ASSERT_NE(New, nullptr);
    EXPECT_EQ(std::vector<UINT8>(New, New + Resize.NewSize), Resize.Contents)
        << Resize.OldSize << " to " << Resize.NewSize;
    // The new buffer is allocated while the old one is still held, so their addresses differ and
    // this check cannot be answered by New.
    EXPECT_FALSE(IsPool(Machine, Old));
    EXPECT_TRUE(IsPool(Machine, New));
    FreePool(New);
  }
}

TEST(ReallocatePool, WithoutAnOldBufferIsAZeroAllocation) {
  FirmwareTestMachine Machine;
  // The old size of 16 has no effect, because without an old buffer nothing is copied.
  UINT8 *New = static_cast<UINT8 *>(ReallocatePool(16, 6, nullptr));
  ASSERT_NE(New, nullptr);
  EXPECT_EQ(std::vector<UINT8>(New, New + 6), std::vector<UINT8>(6, 0));
  FreePool(New);
}

TEST(ReallocatePool, AFailedAllocationKeepsTheOldBuffer) {
  FirmwareTestMachine Machine;
  // Three bytes take in the terminator of "ab", which the string comparison below needs.
  UINT8 *Old = static_cast<UINT8 *>(AllocateCopyPool(3, "ab"));
  ASSERT_NE(Old, nullptr);
  // Half the address space cannot be allocated, so the routine returns before it copies or frees.
  EXPECT_EQ(ReallocatePool(3, MAX_UINTN / 2, Old), nullptr);
  // A fatal check, so that the contents are not read if the buffer has gone.
  ASSERT_TRUE(IsPool(Machine, Old));
  EXPECT_STREQ(reinterpret_cast<char *>(Old), "ab");
  FreePool(Old);
}

TEST(AllocateCopyPool, ANullSourceIsAnAssertion) {
  FirmwareTestMachine Machine;
  // The assertion on Buffer fires before the allocation, so the report names the source pointer
  // and not a later copy.
  std::string Report = Machine.ExpectStop([] { AllocateCopyPool(8, nullptr); });
  EXPECT_THAT(Report, StartsWith("ASSERT [UefiMemoryAllocationLibTests] "));
  // The line number is matched as any digits, so that edits to the source file do not break the
  // test.
  EXPECT_THAT(Report, ContainsRegex(R"(AllocatePool\.cpp\([0-9]+\): Buffer != )"));
}

TEST(FreePool, AForeignPointerIsAStatusAssertion) {
  FirmwareTestMachine Machine;
  // A stack variable has a valid address that the pool never handed out, which the firmware
  // answers with Invalid Parameter.
  UINT64 NotFromThePool = 0;
  std::string Report = Machine.ExpectStop([&] { FreePool(&NotFromThePool); });
  // The status line comes first and the assertion line follows; the checks below pin the file and
  // the failed expression.
  EXPECT_THAT(Report, StartsWith("\r\nASSERT_EFI_ERROR (Status = Invalid Parameter)\r\n"
                                 "ASSERT [UefiMemoryAllocationLibTests] "));
  EXPECT_THAT(Report, ContainsRegex(R"(FreePool\.cpp\([0-9]+\): )"));
  EXPECT_THAT(Report, EndsWith("): !EFI_ERROR (Status)\r\n"));
}

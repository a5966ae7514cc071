// The watchdog, ExitBootServices, the monotonic count, CRC32 and the memory
// members of the boot-services table.
#include <HostPkg/Clock.h>
#include <HostPkg/TestMachine.h>

#include <Guid/EventGroup.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class MiscServicesTest : public ::testing::Test {
 protected:
  // Waits on an event nobody signals: only a timer can end the wait.
  Host::MachineTerminated WaitForever() {
    // Type 0 gives an event with no timer and no notify function, so the wait cannot end by
    // itself.
    EFI_EVENT Never = nullptr;
    EXPECT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Never), EFI_SUCCESS);
    UINTN Index = 0;
    try {
      Bs->WaitForEvent(1, &Never, &Index);
    } catch (const Host::MachineTerminated &Stop) {
      return Stop;
    }
    // Reached only if the wait returns. The failure is already recorded, and exit code 0 matches
    // none of the codes the tests expect.
    ADD_FAILURE() << "the wait returned";
    return Host::MachineTerminated(0, "");
  }

  Host::TestMachine Machine;
  // Initialised from Machine, so it must stay declared after it.
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
};

TEST_F(MiscServicesTest, AnExpiredWatchdogResetsTheMachineCold) {
  // The data is a string, its terminator and further bytes, as the watchdog call allows. sizeof
  // counts all of it: 22 characters of 2 bytes, 44 in total.
  CHAR16 Data[] = u"stuck in setup\0binary";
  ASSERT_EQ(Bs->SetWatchdogTimer(5, 0x10001, sizeof(Data), Data), EFI_SUCCESS);
  const UINT64 Start = Machine.Machine().Time().Now();
  Host::MachineTerminated Stop = WaitForever();
  EXPECT_EQ(Stop.ExitCode, 10);
  // The timeout is given in seconds and the clock counts nanoseconds, so 5 becomes 5'000'000'000.
  // The match is exact, so the wait may add no time of its own.
  EXPECT_EQ(Machine.Machine().Time().Now() - Start, 5'000'000'000u);
}

TEST_F(MiscServicesTest, ADisabledWatchdogLeavesTheWaitToTheStallRule) {
  ASSERT_EQ(Bs->SetWatchdogTimer(5, 0x10001, 0, nullptr), EFI_SUCCESS);
  // Stall takes microseconds, so this uses 4 of the 5 seconds and the watchdog is still pending
  // when a timeout of 0 disables it. Exit code 2 instead of 10 then shows that it did not fire.
  ASSERT_EQ(Bs->Stall(4'000'000), EFI_SUCCESS);
  ASSERT_EQ(Bs->SetWatchdogTimer(0, 0, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(WaitForever().ExitCode, 2);
}

TEST_F(MiscServicesTest, ExitBootServicesChecksTheMapKeyThenSignalsAndRefusesBootServices) {
  // Both events get the address of Count as context, so it has to live until the last signal.
  struct Seen {
    int Before = 0;
    int Exit = 0;
  } Count;
  EFI_EVENT Before = nullptr, Exit = nullptr;
  ASSERT_EQ(Bs->CreateEventEx(
                EVT_NOTIFY_SIGNAL, TPL_NOTIFY, [](EFI_EVENT, VOID *Context) { static_cast<Seen *>(Context)->Before++; },
                &Count, &gEfiEventBeforeExitBootServicesGuid, &Before),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->CreateEvent(
                EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY,
                [](EFI_EVENT, VOID *Context) { static_cast<Seen *>(Context)->Exit++; }, &Count, &Exit),
            EFI_SUCCESS);

  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  // A size of 0 makes the call fail on purpose and report the size it needs.
  ASSERT_EQ(Bs->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  // The spare room lets the same buffer take the second map, which may have grown after the page
  // allocation.
  std::vector<UINT8> Map(Size * 4);
  Size = Map.size();
  ASSERT_EQ(
      Bs->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data()), &Key, &DescriptorSize, &Version),
      EFI_SUCCESS);
  // Allocating a page changes the memory map, which makes the key just read out of date.
  EFI_PHYSICAL_ADDRESS Page = 0;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiLoaderData, 1, &Page), EFI_SUCCESS);
  EXPECT_EQ(Bs->ExitBootServices(Machine.ImageHandle(), Key), EFI_INVALID_PARAMETER) << "the map changed since";
  // The early event is signalled even though the exit is refused, while the exit event waits for a
  // valid key.
  EXPECT_EQ(Count.Before, 1);
  EXPECT_EQ(Count.Exit, 0);

  // The previous call replaced Size with the bytes it used, so the full capacity is set again.
  Size = Map.size();
  ASSERT_EQ(
      Bs->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data()), &Key, &DescriptorSize, &Version),
      EFI_SUCCESS);
  ASSERT_EQ(Bs->ExitBootServices(Machine.ImageHandle(), Key), EFI_SUCCESS);
  EXPECT_EQ(Count.Before, 1) << "the last chance comes once";
  EXPECT_EQ(Count.Exit, 1);
  EXPECT_EQ(Machine.SystemTable()->BootServices, nullptr);
  EXPECT_EQ(Machine.SystemTable()->ConOut, nullptr);

  VOID *Buffer = nullptr;
  try {
    // The table's pointer is null by now, but Bs was saved earlier and still reaches the service,
    // which must end the machine.
    Bs->AllocatePool(EfiLoaderData, 8, &Buffer);
    FAIL() << "a boot service ran after ExitBootServices";
  } catch (const Host::MachineTerminated &Stop) {
    EXPECT_EQ(Stop.ExitCode, 2);
    EXPECT_NE(std::string(Stop.what()).find("AllocatePool called after ExitBootServices"), std::string::npos)
        << Stop.what();
  }
}

TEST_F(MiscServicesTest, Crc32MonotonicCountAndMemoryMembersBehave) {
  char Text[] = "123456789";
  UINT32 Crc = 0;
  // The length of 9 leaves out the terminator; 0xCBF43926 is the well-known CRC-32 check value for
  // these nine digits.
  ASSERT_EQ(Bs->CalculateCrc32(Text, 9, &Crc), EFI_SUCCESS);
  EXPECT_EQ(Crc, 0xCBF43926u);
  EXPECT_EQ(Bs->CalculateCrc32(nullptr, 9, &Crc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CalculateCrc32(Text, 0, &Crc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CalculateCrc32(Text, 9, nullptr), EFI_INVALID_PARAMETER);

  UINT64 First = 0, Second = 0;
  ASSERT_EQ(Bs->GetNextMonotonicCount(&First), EFI_SUCCESS);
  ASSERT_EQ(Bs->GetNextMonotonicCount(&Second), EFI_SUCCESS);
  EXPECT_EQ(Second, First + 1);
  EXPECT_EQ(Bs->GetNextMonotonicCount(nullptr), EFI_INVALID_PARAMETER);
  UINT32 High = 0;
  // Raising the upper half must move the whole count forward, even if the lower half starts again:
  // 0x1'0000'0000 is greater than 5.
  ASSERT_EQ(Machine.RuntimeServices()->GetNextHighMonotonicCount(&High), EFI_SUCCESS);
  ASSERT_EQ(Bs->GetNextMonotonicCount(&First), EFI_SUCCESS);
  EXPECT_EQ(First >> 32, High) << "the high count is the count's upper half";
  EXPECT_GT(First, Second);

  // Overlapping copies in both directions keep the data whole.
  char Bytes[] = "abcdefghij";
  // The destination lies above the source, so a plain forward copy would reread its own output and
  // give "ababababij".
  Bs->CopyMem(Bytes + 2, Bytes, 6);
  EXPECT_STREQ(Bytes, "ababcdefij");
  Bs->CopyMem(Bytes, Bytes + 2, 6);
  EXPECT_STREQ(Bytes, "abcdefefij");
  Bs->SetMem(Bytes, 3, 'z');
  EXPECT_STREQ(Bytes, "zzzdefefij");
  // With a length of 0 the pointers may not be touched; returning at all is the check.
  Bs->CopyMem(nullptr, nullptr, 0);
  Bs->SetMem(nullptr, 0, 0);
}

}  // namespace

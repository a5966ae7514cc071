// The DPC service on the machine: dispatch order by level and queue order,
// the caller's level as the floor, procedures that queue more, and the
// refused arguments.
#include <Library/DpcServiceLib.h>

#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <Library/UefiBootServicesTableLib.h>

#include <string>
#include <vector>

namespace {

// The context handed to Record. The queue keeps only its address, so a Call has to outlive the
// dispatch that runs it.
struct Call {
  std::vector<std::string> *Log;
  std::string Name;
  EFI_TPL Seen = 0;  // the level the procedure ran at
};

VOID EFIAPI Record(VOID *Context) {
  auto *Self = static_cast<Call *>(Context);
  // Raising to the highest level returns the level in force before, which is how the current level
  // is read; it is restored at once.
  Self->Seen = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Self->Seen);
  Self->Log->push_back(Self->Name);
}

class DpcServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Success here relies on the fixture's machine having no DPC protocol yet; the install also
    // resets the service's global queues.
    ASSERT_EQ(DpcServiceInstall(), EFI_SUCCESS);
    ASSERT_EQ(gBS->LocateProtocol(&gEfiDpcProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Dpc)), EFI_SUCCESS);
  }
  void TearDown() override {
    // The queues are the driver's globals: leave them empty for the next test.
    while (Dpc->DispatchDpc(Dpc) == EFI_SUCCESS) {
    }
  }

  EFI_STATUS Queue(EFI_TPL Tpl, Call &Each) { return Dpc->QueueDpc(Dpc, Tpl, Record, &Each); }

  FirmwareTestMachine Machine_;
  EFI_DPC_PROTOCOL *Dpc = nullptr;
  std::vector<std::string> Log;
};

TEST_F(DpcServiceTest, DispatchRunsHighestLevelFirstAndQueueOrderWithin) {
  Call A{&Log, "callback-1"}, B{&Log, "notify"}, C{&Log, "callback-2"}, D{&Log, "high"}, E{&Log, "application"};
  ASSERT_EQ(Queue(TPL_CALLBACK, A), EFI_SUCCESS);
  ASSERT_EQ(Queue(TPL_NOTIFY, B), EFI_SUCCESS);
  ASSERT_EQ(Queue(TPL_CALLBACK, C), EFI_SUCCESS);
  ASSERT_EQ(Queue(TPL_HIGH_LEVEL, D), EFI_SUCCESS);
  ASSERT_EQ(Queue(TPL_APPLICATION, E), EFI_SUCCESS);
  EXPECT_TRUE(Log.empty()) << "queueing runs nothing";
  ASSERT_EQ(Dpc->DispatchDpc(Dpc), EFI_SUCCESS);
  // The levels are 31, 16, 8, 8 and 4, so the callback queued third runs after the notify and high
  // entries but still behind the first callback.
  EXPECT_EQ(Log, (std::vector<std::string>{"high", "notify", "callback-1", "callback-2", "application"}));
  // A was queued at 8 yet sees 4: the queue level decides order and eligibility, not the level a
  // procedure runs at.
  EXPECT_EQ(A.Seen, TPL_APPLICATION) << "procedures run at the dispatcher's level";
  EXPECT_EQ(Dpc->DispatchDpc(Dpc), EFI_NOT_FOUND);
}

TEST_F(DpcServiceTest, DispatchAtARaisedLevelLeavesLowerLevelsQueued) {
  Call Low{&Log, "application"}, Mid{&Log, "callback"}, High{&Log, "notify"};
  ASSERT_EQ(Queue(TPL_APPLICATION, Low), EFI_SUCCESS);
  ASSERT_EQ(Queue(TPL_CALLBACK, Mid), EFI_SUCCESS);
  ASSERT_EQ(Queue(TPL_NOTIFY, High), EFI_SUCCESS);
  // With the caller at 8, the scan goes from 31 down to 8 and never reaches the entry at 4.
  const EFI_TPL Old = gBS->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(Dpc->DispatchDpc(Dpc), EFI_SUCCESS);
  gBS->RestoreTPL(Old);
  EXPECT_EQ(Log, (std::vector<std::string>{"notify", "callback"}));
  EXPECT_EQ(Mid.Seen, TPL_CALLBACK);
  // Back at level 4 the floor drops too, so the entry left behind now qualifies.
  ASSERT_EQ(Dpc->DispatchDpc(Dpc), EFI_SUCCESS);
  EXPECT_EQ(Log.back(), "application");
}

struct Chain {
  EFI_DPC_PROTOCOL *Dpc;
  Call Then;
};

VOID EFIAPI QueueAnother(VOID *Context) {
  auto *Self = static_cast<Chain *>(Context);
  Self->Then.Log->push_back("first");
  // The running entry is already back on the free list, so this call reuses it. Level 8 is above
  // the dispatcher's 4, so the same loop picks it up next.
  Self->Dpc->QueueDpc(Self->Dpc, TPL_CALLBACK, Record, &Self->Then);
}

TEST_F(DpcServiceTest, AProcedureQueuedByAProcedureRunsInTheSameDispatch) {
  Chain Link{Dpc, Call{&Log, "second"}};
  ASSERT_EQ(Dpc->QueueDpc(Dpc, TPL_NOTIFY, QueueAnother, &Link), EFI_SUCCESS);
  ASSERT_EQ(Dpc->DispatchDpc(Dpc), EFI_SUCCESS);
  EXPECT_EQ(Log, (std::vector<std::string>{"first", "second"}));
}

TEST_F(DpcServiceTest, RefusesLevelsOutsideTheRangeAndNoProcedure) {
  Call Each{&Log, "x"};
  // 3 and 32 are the nearest values outside 4 to 31; the queue array has 32 slots, so 32 would
  // index past its end.
  EXPECT_EQ(Queue(TPL_APPLICATION - 1, Each), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Queue(TPL_HIGH_LEVEL + 1, Each), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Dpc->QueueDpc(Dpc, TPL_CALLBACK, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // Nothing to dispatch shows that no refused call left an entry behind.
  EXPECT_EQ(Dpc->DispatchDpc(Dpc), EFI_NOT_FOUND);
}

TEST_F(DpcServiceTest, InstallStepsAsideWhereTheProtocolExists) {
  // SetUp has already installed the service, so this second call returns before it touches the
  // queues.
  EXPECT_EQ(DpcServiceInstall(), EFI_ALREADY_STARTED);
}

}  // namespace

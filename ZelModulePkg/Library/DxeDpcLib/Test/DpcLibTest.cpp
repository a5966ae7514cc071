// The DPC library against a recording DPC protocol installed before its
// constructor runs: calls and statuses pass through, and a platform without
// the protocol is a status assertion at start.
#include <Library/DpcLib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>

#include <vector>

using ::testing::HasSubstr;

namespace {

// The fixture puts the library constructors off, so that Install can register the fake protocol
// before DpcLibConstructor looks for it. After that QueueDpc and DispatchDpc land in the static
// functions of RecordingDpc, which store these records and run them on dispatch. The test of a
// missing protocol skips Install and runs the constructors alone.
struct Queued {
  EFI_TPL Tpl;
  EFI_DPC_PROCEDURE Procedure;
  VOID *Context;
};

// Queues what it is given and runs it all on dispatch; answers with the
// statuses a test sets.
struct RecordingDpc {
  // Has to stay the first member: Of casts the protocol pointer straight back to the whole object.
  EFI_DPC_PROTOCOL Protocol{QueueCall, DispatchCall};
  std::vector<Queued> Queue;
  EFI_STATUS QueueStatus = EFI_SUCCESS;
  EFI_STATUS DispatchStatus = EFI_SUCCESS;
  int Dispatches = 0;

  static RecordingDpc *Of(EFI_DPC_PROTOCOL *This) { return reinterpret_cast<RecordingDpc *>(This); }
  static EFI_STATUS EFIAPI QueueCall(EFI_DPC_PROTOCOL *This, EFI_TPL Tpl, EFI_DPC_PROCEDURE Procedure, VOID *Context) {
    RecordingDpc *Self = Of(This);
    // A call answered with an error stores nothing, so its procedure cannot run later.
    if (Self->QueueStatus == EFI_SUCCESS) {
      Self->Queue.push_back(Queued{Tpl, Procedure, Context});
    }
    return Self->QueueStatus;
  }
  static EFI_STATUS EFIAPI DispatchCall(EFI_DPC_PROTOCOL *This) {
    RecordingDpc *Self = Of(This);
    Self->Dispatches++;
    std::vector<Queued> Due;
    // Emptying Queue before the loop lets a procedure queue another one without disturbing the
    // iteration; that one waits for the next dispatch.
    Due.swap(Self->Queue);
    for (const Queued &Each : Due) {
      Each.Procedure(Each.Context);
    }
    return Self->DispatchStatus;
  }
};

VOID EFIAPI Record(VOID *Context) {
  // Appends the size before the push, so successive runs leave 0, 1, 2 and the size counts the
  // runs.
  static_cast<std::vector<int> *>(Context)->push_back(
      static_cast<int>(static_cast<std::vector<int> *>(Context)->size()));
}

class DpcLibTest : public ::testing::Test {
 protected:
  DpcLibTest() : Machine_(FirmwareTestMachine::kConstructorsLater) {}
  void Install() {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(Machine_.Machine().BootServices()->InstallProtocolInterface(&Handle, &gEfiDpcProtocolGuid,
                                                                          EFI_NATIVE_INTERFACE, &Dpc_.Protocol),
              EFI_SUCCESS);
    Machine_.RunConstructors();
  }

  // Declared before Machine_, so it is destroyed after it and the installed protocol stays valid
  // for the machine's whole life.
  RecordingDpc Dpc_;
  FirmwareTestMachine Machine_;
};

TEST_F(DpcLibTest, QueuedProceduresRunOnDispatch) {
  Install();
  std::vector<int> Ran;
  EXPECT_EQ(QueueDpc(TPL_CALLBACK, Record, &Ran), EFI_SUCCESS);
  EXPECT_EQ(QueueDpc(TPL_NOTIFY, Record, &Ran), EFI_SUCCESS);
  ASSERT_EQ(Dpc_.Queue.size(), 2u);
  EXPECT_EQ(Dpc_.Queue[0].Tpl, TPL_CALLBACK);
  EXPECT_EQ(Dpc_.Queue[1].Tpl, TPL_NOTIFY);
  EXPECT_EQ(Dpc_.Queue[1].Context, &Ran);
  // Queueing alone must not run anything.
  EXPECT_TRUE(Ran.empty());
  EXPECT_EQ(DispatchDpc(), EFI_SUCCESS);
  EXPECT_EQ(Ran.size(), 2u);
  EXPECT_EQ(Dpc_.Dispatches, 1);
}

TEST_F(DpcLibTest, ProtocolStatusesPassThrough) {
  Install();
  std::vector<int> Ran;
  Dpc_.QueueStatus = EFI_OUT_OF_RESOURCES;
  EXPECT_EQ(QueueDpc(TPL_CALLBACK, Record, &Ran), EFI_OUT_OF_RESOURCES);
  Dpc_.DispatchStatus = EFI_NOT_FOUND;
  EXPECT_EQ(DispatchDpc(), EFI_NOT_FOUND);
  // The refused procedure was never stored, so the dispatch had nothing to run.
  EXPECT_TRUE(Ran.empty());
}

TEST_F(DpcLibTest, MissingProtocolIsAStatusAssertion) {
  std::string Report = Machine_.ExpectStop([&] { Machine_.RunConstructors(); });
  EXPECT_THAT(Report, HasSubstr("!EFI_ERROR (Status)"));
}

}  // namespace

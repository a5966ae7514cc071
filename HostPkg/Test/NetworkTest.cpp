// The machine's network interface: its state machine, filter checks, and
// the cable that the mode shows only once the interface looks again.
#include <HostPkg/Network.h>
#include <HostPkg/TestMachine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Calls the members of a card's EFI_SIMPLE_NETWORK_PROTOCOL and checks both the returned status
// and what Snp->Mode shows afterwards. SetUp gives a test a fresh machine whose card is stopped,
// and Enter takes it up to the state wanted. The state table rebuilds the machine for each member
// and state, while the other tests start from an initialized card and follow filters, cable or
// station address through a sequence of calls.
class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine_ = Host::MakeTestMachine();
    Snp = Machine_->Network().Protocol();
  }

  // Expects a stopped card. States are ordered 0 stopped, 1 started, 2 initialized, so 2 passes
  // both checks and runs Start, then Initialize, while 0 calls nothing.
  void Enter(UINT32 State) {
    if (State >= EfiSimpleNetworkStarted) {
      ASSERT_EQ(Snp->Start(Snp), EFI_SUCCESS);
    }
    if (State >= EfiSimpleNetworkInitialized) {
      ASSERT_EQ(Snp->Initialize(Snp, 0, 0), EFI_SUCCESS);
    }
  }

  std::unique_ptr<Host::Machine> Machine_;
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = nullptr;
};

TEST_F(NetworkTest, MembersFollowTheStateMachine) {
  using Call = std::function<EFI_STATUS(EFI_SIMPLE_NETWORK_PROTOCOL *)>;
  struct Case {
    const char *Name;
    Call Member;
    EFI_STATUS Stopped, Started, Initialized;  // the answer in each state
    UINT32 After[3];                           // and the state it leaves
  };
  // The lambdas below capture these by reference, so they must live as long as Cases.
  UINT32 Interrupts = 0;
  UINT8 Frame[64] = {};
  UINTN Size = sizeof(Frame);
  // Answers and resulting states go by the starting state. Stop takes a started card to 0, but an
  // initialized one answers EFI_DEVICE_ERROR and stays at 2: it needs Shutdown first, which leaves
  // 1.
  const Case Cases[] = {
      {"Start", [](auto *S) { return S->Start(S); }, EFI_SUCCESS, EFI_ALREADY_STARTED, EFI_ALREADY_STARTED, {1, 1, 2}},
      {"Stop", [](auto *S) { return S->Stop(S); }, EFI_NOT_STARTED, EFI_SUCCESS, EFI_DEVICE_ERROR, {0, 0, 2}},
      {"Initialize",
       [](auto *S) { return S->Initialize(S, 0, 0); },
       EFI_NOT_STARTED,
       EFI_SUCCESS,
       EFI_SUCCESS,
       {0, 2, 2}},
      {"Shutdown", [](auto *S) { return S->Shutdown(S); }, EFI_NOT_STARTED, EFI_DEVICE_ERROR, EFI_SUCCESS, {0, 1, 1}},
      {"Reset", [](auto *S) { return S->Reset(S, FALSE); }, EFI_NOT_STARTED, EFI_DEVICE_ERROR, EFI_SUCCESS, {0, 1, 2}},
      {"GetStatus",
       [&](auto *S) { return S->GetStatus(S, &Interrupts, nullptr); },
       EFI_NOT_STARTED,
       EFI_DEVICE_ERROR,
       EFI_SUCCESS,
       {0, 1, 2}},
      // Nothing on the wire: no packet goes out, none comes in.
      {"Transmit",
       [&](auto *S) { return S->Transmit(S, 0, sizeof(Frame), Frame, nullptr, nullptr, nullptr); },
       EFI_NOT_STARTED,
       EFI_DEVICE_ERROR,
       EFI_NOT_READY,
       {0, 1, 2}},
      {"Receive",
       [&](auto *S) { return S->Receive(S, nullptr, &Size, Frame, nullptr, nullptr, nullptr); },
       EFI_NOT_STARTED,
       EFI_DEVICE_ERROR,
       EFI_NOT_READY,
       {0, 1, 2}},
  };
  for (const Case &Each : Cases) {
    const EFI_STATUS Expected[3] = {Each.Stopped, Each.Started, Each.Initialized};
    for (UINT32 State = 0; State < 3; State++) {
      SCOPED_TRACE(testing::Message() << Each.Name << " in state " << State);
      // The last call may have moved the state, so nothing is carried over: the old machine goes
      // first, then SetUp builds another and renews Snp, which pointed into the old one.
      Machine_.reset();
      SetUp();
      Enter(State);
      EXPECT_EQ(Each.Member(Snp), Expected[State]);
      EXPECT_EQ(Snp->Mode->State, Each.After[State]);
    }
  }
}

TEST_F(NetworkTest, ReceiveFiltersRefuseWhatTheInterfaceCannotDo) {
  Enter(EfiSimpleNetworkInitialized);
  // The lowest bit of the first byte marks a group address: 0x01 has it, 0x02 does not.
  EFI_MAC_ADDRESS Unicast = {{0x02, 0, 0, 0, 0, 1}};
  EFI_MAC_ADDRESS Group = {{0x01, 0x00, 0x5E, 0, 0, 1}};
  // One entry over the limit, filled with valid group addresses, so that the count alone is the
  // reason to refuse.
  EFI_MAC_ADDRESS TooMany[MAX_MCAST_FILTER_CNT + 1] = {};
  for (EFI_MAC_ADDRESS &Each : TooMany) {
    Each = Group;
  }
  // 0x20 lies just above the defined receive bits, 0x01 to 0x10, and is refused for enabling and
  // disabling alike.
  EXPECT_EQ(Snp->ReceiveFilters(Snp, 0x20, 0, FALSE, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Snp->ReceiveFilters(Snp, 0, 0x20, FALSE, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Snp->ReceiveFilters(Snp, EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST, 0, FALSE, 1, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Snp->ReceiveFilters(Snp, EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST, 0, FALSE, 1, &Unicast),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Snp->ReceiveFilters(Snp, EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST, 0, FALSE, MAX_MCAST_FILTER_CNT + 1, TooMany),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Snp->Mode->ReceiveFilterSetting, 0u) << "a refused call changes nothing";
  EXPECT_EQ(Snp->Mode->MCastFilterCount, 0u);

  ASSERT_EQ(Snp->ReceiveFilters(Snp, EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST | EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST, 0,
                                FALSE, 1, &Group),
            EFI_SUCCESS);
  EXPECT_EQ(Snp->Mode->MCastFilterCount, 1u);
  EXPECT_EQ(std::memcmp(&Snp->Mode->MCastFilter[0], &Group, sizeof(Group)), 0);
  // A shutdown forgets the filters; the next user sets its own.
  ASSERT_EQ(Snp->Shutdown(Snp), EFI_SUCCESS);
  // Shutdown left the card started, not stopped, so Initialize works without another Start.
  ASSERT_EQ(Snp->Initialize(Snp, 0, 0), EFI_SUCCESS);
  EXPECT_EQ(Snp->Mode->ReceiveFilterSetting, 0u);
  EXPECT_EQ(Snp->Mode->MCastFilterCount, 0u);
}

TEST_F(NetworkTest, CableShowsInTheModeAtTheNextLook) {
  Enter(EfiSimpleNetworkInitialized);
  EXPECT_FALSE(Snp->Mode->MediaPresent);
  Machine_->Network().SetMediaPresent(true);
  EXPECT_FALSE(Snp->Mode->MediaPresent);
  // GetStatus refreshes the mode even when null pointers decline both of its results.
  ASSERT_EQ(Snp->GetStatus(Snp, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Snp->Mode->MediaPresent);
  Machine_->Network().SetMediaPresent(false);
  // Initialize is accepted on a card already initialized, and it looks at the cable too.
  ASSERT_EQ(Snp->Initialize(Snp, 0, 0), EFI_SUCCESS);
  EXPECT_FALSE(Snp->Mode->MediaPresent);
}

TEST_F(NetworkTest, StationAddressChangesAndResets) {
  Enter(EfiSimpleNetworkInitialized);
  // The seventh byte, 0xEE, lies past the six of an Ethernet address and would show up if too much
  // were copied.
  EFI_MAC_ADDRESS New = {{0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0xEE}};
  ASSERT_EQ(Snp->StationAddress(Snp, FALSE, &New), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(Snp->Mode->CurrentAddress.Addr, New.Addr, 6), 0);
  EXPECT_EQ(Snp->Mode->CurrentAddress.Addr[6], 0) << "only the hardware address size is taken";
  EXPECT_EQ(Snp->StationAddress(Snp, FALSE, nullptr), EFI_INVALID_PARAMETER);
  // A reset goes back to PermanentAddress, so the null refused above is accepted here.
  ASSERT_EQ(Snp->StationAddress(Snp, TRUE, nullptr), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(&Snp->Mode->CurrentAddress, &Snp->Mode->PermanentAddress, sizeof(EFI_MAC_ADDRESS)), 0);
}

}  // namespace

// The driver image over a fake IPv4 network: children configured, a
// listener accepting a connection, a megabyte each way through transmit
// and receive tokens with and without loss, both closes, the members'
// refusals, and the whole service going with an IPv4 child it uses.
#include "FakeIp4Network.h"
#include "Tcp4Tokens.h"

#include <HostPkg/DriverImageTest.h>
#include <HostPkg/Serial.h>
#include <Protocol/ServiceBinding.h>
#include <Protocol/Tcp4.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

namespace {

// Drives the driver through the protocols it publishes, with both ends of a connection as children
// of one service on one card. Data leaves a child in a transmit token, crosses the fake IPv4
// network, where Fate can watch or drop a segment, and lands in the other child's receive token.
// Waits are counts of 1 ms stalls between event checks. The driver must be started before Binding
// can be found, and a child must be configured before it connects, accepts or carries data.
// Created and accepted handles gather in Handles, which DestroyAll empties.
constexpr UINT16 kServerPort = 3260;

class Tcp4DriverTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the machine and its serial log still exist here. A
  // passing test prints nothing.
  void TearDown() override {
    if (HasFailure()) {
      std::cerr << Machine_->Machine().Serial().Log();
    }
  }

  // The order matters: the network puts its card handle into the machine first, so that the
  // driver, once started, has something to install its service binding on. The lookup at the end
  // proves that it did, and a failure there keeps the test body from running.
  void SetUp() override {
    Machine_ = std::make_unique<Host::TestMachine>();
    Bs = Machine_->BootServices();
    Net = std::make_unique<FakeIp4Network>(Bs);
    Tokens = std::make_unique<Tcp4Tokens>(Bs);
    Host::StartDrivers(*Machine_, {"Tcp4Dxe"});
    ASSERT_EQ(
        Bs->HandleProtocol(Net->Handle(), &gEfiTcp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding)),
        EFI_SUCCESS);
  }

  // Makes an unconfigured child and records its handle for DestroyAll. It checks with EXPECT
  // because gtest's ASSERT macros need a function that returns void, so a failed creation is
  // reported but the call still returns.
  EFI_TCP4_PROTOCOL *Child(EFI_HANDLE *Handle = nullptr) {
    EFI_HANDLE Made = nullptr;
    EXPECT_EQ(Binding->CreateChild(Binding, &Made), EFI_SUCCESS);
    Handles.push_back(Made);
    if (Handle != nullptr) {
      *Handle = Made;
    }
    return Protocol(Made);
  }

  // Also serves handles that Child did not make, such as the one an accept hands back. The pointer
  // stays null when the lookup fails.
  EFI_TCP4_PROTOCOL *Protocol(EFI_HANDLE Handle) {
    EFI_TCP4_PROTOCOL *Tcp = nullptr;
    EXPECT_EQ(Bs->HandleProtocol(Handle, &gEfiTcp4ProtocolGuid, reinterpret_cast<VOID **>(&Tcp)), EFI_SUCCESS);
    return Tcp;
  }

  static EFI_TCP4_CONFIG_DATA Config(UINT8 Last, bool Active, UINT16 Port = 0, UINT16 RemotePort = kServerPort) {
    EFI_TCP4_CONFIG_DATA Data{};
    Data.TimeToLive = 64;
    Data.AccessPoint.StationAddress = {{10, 0, 0, Last}};
    Data.AccessPoint.SubnetMask = {{255, 255, 255, 0}};
    Data.AccessPoint.StationPort = Port;
    Data.AccessPoint.ActiveFlag = Active;
    if (Active) {
      Data.AccessPoint.RemoteAddress = {{10, 0, 0, 2}};
      Data.AccessPoint.RemotePort = RemotePort;
    }
    return Data;
  }

  EFI_EVENT Event() { return Tokens->Event(); }
  bool WaitFor(EFI_EVENT Event, int Limit = 20000) { return Tokens->WaitFor(Event, Limit); }
  EFI_STATUS Close(EFI_TCP4_PROTOCOL *Tcp, bool Abort = false) { return Tokens->Close(Tcp, Abort); }
  // Expects exactly as many bytes as it sends, so a result equal to Data shows that nothing was
  // lost, repeated or reordered.
  std::vector<UINT8> Pump(EFI_TCP4_PROTOCOL *From, EFI_TCP4_PROTOCOL *To, const std::vector<UINT8> &Data) {
    return Tokens->Pump(From, Data, To, Data.size());
  }
  static std::vector<UINT8> Pattern(size_t Size) { return Tcp4Tokens::Pattern(Size); }

  // A listener at 10.0.0.2 and a client at 10.0.0.1, connected.
  void Connect(EFI_TCP4_PROTOCOL **Client, EFI_TCP4_PROTOCOL **Server, EFI_TCP4_OPTION *Option = nullptr) {
    EFI_TCP4_PROTOCOL *Listener = Child();
    EFI_TCP4_CONFIG_DATA Passive = Config(2, false, kServerPort);
    Passive.ControlOption = Option;
    ASSERT_EQ(Listener->Configure(Listener, &Passive), EFI_SUCCESS);
    *Client = Child();
    EFI_TCP4_CONFIG_DATA Active = Config(1, true);
    Active.ControlOption = Option;
    ASSERT_EQ((*Client)->Configure(*Client, &Active), EFI_SUCCESS);
    // The driver writes the status and the new child's handle into this local token later on,
    // which is why both waits below finish before the function returns.
    EFI_TCP4_LISTEN_TOKEN Listen{{Event(), EFI_NOT_READY}, nullptr};
    ASSERT_EQ(Listener->Accept(Listener, &Listen), EFI_SUCCESS);
    EFI_TCP4_CONNECTION_TOKEN Connection{{Event(), EFI_NOT_READY}};
    ASSERT_EQ((*Client)->Connect(*Client, &Connection), EFI_SUCCESS);
    ASSERT_TRUE(WaitFor(Connection.CompletionToken.Event));
    ASSERT_EQ(Connection.CompletionToken.Status, EFI_SUCCESS);
    ASSERT_TRUE(WaitFor(Listen.CompletionToken.Event));
    ASSERT_EQ(Listen.CompletionToken.Status, EFI_SUCCESS);
    // The driver made this child itself, so Child never recorded it. Without this line it would
    // survive DestroyAll and the counts of live IPv4 children would be off.
    Handles.push_back(Listen.NewChildHandle);
    *Server = Protocol(Listen.NewChildHandle);
  }

  // Goes in order of creation, which after Connect is listener, client, server. Clearing the list
  // keeps a second call from destroying a handle twice.
  void DestroyAll() {
    for (EFI_HANDLE Handle : Handles) {
      Binding->DestroyChild(Binding, Handle);
    }
    Handles.clear();
  }

  // Declared first and therefore destroyed last: Net and Tokens both work with this machine's boot
  // services.
  std::unique_ptr<Host::TestMachine> Machine_;
  EFI_BOOT_SERVICES *Bs = nullptr;
  std::unique_ptr<FakeIp4Network> Net;
  std::unique_ptr<Tcp4Tokens> Tokens;
  // Belongs to the driver and is valid only while the service is installed on the card.
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  std::vector<EFI_HANDLE> Handles;
};

// Runs one connection through its whole life: what the accepted child learned about its peer, both
// directions of data, a half-closed phase and the final close.
TEST_F(Tcp4DriverTest, AcceptsConnectsAndCarriesAMegabyteEachWay) {
  EFI_TCP4_PROTOCOL *Client = nullptr;
  EFI_TCP4_PROTOCOL *Server = nullptr;
  Connect(&Client, &Server);
  EFI_TCP4_CONNECTION_STATE State = Tcp4StateClosed;
  EFI_TCP4_CONFIG_DATA Seen{};
  ASSERT_EQ(Server->GetModeData(Server, &State, &Seen, nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(State, Tcp4StateEstablished);
  EXPECT_EQ(Seen.AccessPoint.RemoteAddress.Addr[3], 1);
  // The client was configured with port 0, so the server must see one from the dynamic range,
  // which starts at 49152.
  EXPECT_GE(Seen.AccessPoint.RemotePort, 49152);

  const std::vector<UINT8> Up = Pattern(1 << 20);
  EXPECT_EQ(Pump(Client, Server, Up), Up);
  // 716,803 bytes make eleven transmit tokens of 61,440 and a last one of 40,963, so the stream
  // ends on neither a full token nor a full receive buffer.
  const std::vector<UINT8> Down = Pattern(700 * 1024 + 3);
  EXPECT_EQ(Pump(Server, Client, Down), Down);

  // The client closes first; its close is complete once the server has
  // seen the FIN (a receive says the connection is finished) and closed.
  EFI_TCP4_CLOSE_TOKEN ClientClose{{Event(), EFI_NOT_READY}, FALSE};
  ASSERT_EQ(Client->Close(Client, &ClientClose), EFI_SUCCESS);
  // State still says established from the query above, so the loop is entered and polls for up to
  // 1,000 stalls of 1 ms until the FIN has crossed.
  for (int Wait = 0; Wait < 1000 && State != Tcp4StateCloseWait; Wait++) {
    Bs->Stall(1000);
    ASSERT_EQ(Server->GetModeData(Server, &State, nullptr, nullptr, nullptr, nullptr), EFI_SUCCESS);
  }
  ASSERT_EQ(State, Tcp4StateCloseWait);
  UINT8 Byte = 0;
  EFI_TCP4_RECEIVE_DATA RxData{FALSE, 1, 1, {{1, &Byte}}};
  EFI_TCP4_IO_TOKEN Rx{{Event(), EFI_NOT_READY}, {}};
  Rx.Packet.RxData = &RxData;
  // The end of the stream comes back from the call itself, not through the token's event. That
  // needs an empty receive buffer, and the pump above has already read every byte the client sent.
  EXPECT_EQ(Server->Receive(Server, &Rx), EFI_CONNECTION_FIN);
  // The server has the FIN but has not sent its own, so the client's close must still be pending
  // at this point.
  EXPECT_EQ(Bs->CheckEvent(ClientClose.CompletionToken.Event), EFI_NOT_READY);
  EXPECT_EQ(Close(Server), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(ClientClose.CompletionToken.Event));
  EXPECT_EQ(ClientClose.CompletionToken.Status, EFI_SUCCESS);
  DestroyAll();
  EXPECT_EQ(Net->LiveChildren(), 0u);  // every IPv4 child went with its endpoint
}

TEST_F(Tcp4DriverTest, LossOnTheNetworkLosesNoByte) {
  EFI_TCP4_PROTOCOL *Client = nullptr;
  EFI_TCP4_PROTOCOL *Server = nullptr;
  Connect(&Client, &Server);
  // Drops the segments numbered 7, 20, 33 and so on, one in thirteen. It is set after Connect, so
  // the handshake itself runs without loss.
  Net->Fate = [](uint32_t Number, const std::vector<UINT8> &) { return Number % 13 != 7; };
  const std::vector<UINT8> Data = Pattern(512 * 1024);
  EXPECT_EQ(Pump(Client, Server, Data), Data);
  // Lifted before the abort, so that the reset is not subject to the drop rule.
  Net->Fate = nullptr;
  EXPECT_EQ(Close(Client, true), EFI_SUCCESS);
  DestroyAll();
  EXPECT_EQ(Net->LiveChildren(), 0u);
}

TEST_F(Tcp4DriverTest, AHeaderAndItsDataInOneTokenLeaveInFullSegments) {
  EFI_TCP4_PROTOCOL *Client = nullptr;
  EFI_TCP4_PROTOCOL *Server = nullptr;
  Connect(&Client, &Server);
  std::vector<size_t> Payloads;
  Net->Fate = [&Payloads](uint32_t, const std::vector<UINT8> &Segment) {
    // The upper half of byte 12 is the TCP header's length in 32-bit words: 0x50 gives 5, so 20
    // bytes. What lies beyond it is payload, and a bare acknowledgement has none and is not
    // recorded.
    const size_t HeaderLength = (Segment[12] >> 4) * 4u;
    if (Segment.size() > HeaderLength) {
      Payloads.push_back(Segment.size() - HeaderLength);
    }
    return true;
  };
  // As an iSCSI PDU goes: a 48-byte header fragment, then its data.
  const std::vector<UINT8> Header = Pattern(48);
  const std::vector<UINT8> Data = Pattern(8192);
  // The transmit structure ends in a table of one fragment, so the second needs its own room
  // behind it. The vector starts zeroed, which leaves the push and urgent flags off.
  std::vector<UINT8> Storage(sizeof(EFI_TCP4_TRANSMIT_DATA) + sizeof(EFI_TCP4_FRAGMENT_DATA));
  auto *TxData = reinterpret_cast<EFI_TCP4_TRANSMIT_DATA *>(Storage.data());
  // Has to equal the sum of the fragments, here 48 + 8192 = 8240, or the driver refuses the token.
  TxData->DataLength = static_cast<UINT32>(Header.size() + Data.size());
  TxData->FragmentCount = 2;
  TxData->FragmentTable[0] = {static_cast<UINT32>(Header.size()), const_cast<UINT8 *>(Header.data())};
  TxData->FragmentTable[1] = {static_cast<UINT32>(Data.size()), const_cast<UINT8 *>(Data.data())};
  EFI_TCP4_IO_TOKEN Tx{{Event(), EFI_NOT_READY}, {}};
  Tx.Packet.TxData = TxData;
  ASSERT_EQ(Client->Transmit(Client, &Tx), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(Tx.CompletionToken.Event));
  size_t Carried = 0;
  // The token's completion is not taken as proof that the last segment is on the wire. The sum is
  // counted anew after each stall, for at most 1,000 of them.
  for (int Wait = 0; Wait < 1000 && Carried < TxData->DataLength; Wait++) {
    Bs->Stall(1000);
    Carried = 0;
    for (size_t Each : Payloads) {
      Carried += Each;
    }
  }
  // The function refers to the local Payloads while Net lives on in the fixture, so it must go
  // before this test ends. It also keeps the closing segments out of the list.
  Net->Fate = nullptr;
  ASSERT_EQ(Carried, TxData->DataLength);
  // Every segment but the last is full: the header rode with the data.
  ASSERT_GE(Payloads.size(), 2u);
  EXPECT_GT(Payloads.front(), Header.size());
  // Leaves out the last segment, which may be short. With 1,460 bytes to a segment, 8,240 would go
  // as five full ones and one of 940.
  for (size_t Index = 1; Index + 1 < Payloads.size(); Index++) {
    EXPECT_EQ(Payloads[Index], Payloads.front()) << "segment " << Index;
  }
  EXPECT_EQ(Close(Client, true), EFI_SUCCESS);
  DestroyAll();
}

TEST_F(Tcp4DriverTest, RefusedTimedOutAndAbortedConnections) {
  // The host listens, but not on the port: its reset refuses the
  // connection.
  EFI_TCP4_PROTOCOL *Lonely = Child();
  EFI_TCP4_CONFIG_DATA Active = Config(1, true, 0, 9999);
  EFI_TCP4_PROTOCOL *Listener = Child();
  EFI_TCP4_CONFIG_DATA Passive = Config(2, false, 80);
  ASSERT_EQ(Listener->Configure(Listener, &Passive), EFI_SUCCESS);
  ASSERT_EQ(Lonely->Configure(Lonely, &Active), EFI_SUCCESS);
  EFI_TCP4_CONNECTION_TOKEN Connection{{Event(), EFI_NOT_READY}};
  ASSERT_EQ(Lonely->Connect(Lonely, &Connection), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(Connection.CompletionToken.Event));
  EXPECT_EQ(Connection.CompletionToken.Status, EFI_CONNECTION_REFUSED);

  // A peer that never answers: the connection timeout the user set.
  EFI_TCP4_OPTION Option{};
  // Counted in seconds. The wait below allows 10,000 stalls of 1 ms, so it outlasts the timeout by
  // a wide margin.
  Option.ConnectionTimeout = 3;
  EFI_TCP4_PROTOCOL *Patient = Child();
  EFI_TCP4_CONFIG_DATA Nowhere = Config(1, true);
  Nowhere.AccessPoint.RemoteAddress = {{10, 0, 0, 99}};
  Nowhere.ControlOption = &Option;
  ASSERT_EQ(Patient->Configure(Patient, &Nowhere), EFI_SUCCESS);
  EFI_TCP4_CONNECTION_TOKEN Waiting{{Event(), EFI_NOT_READY}};
  ASSERT_EQ(Patient->Connect(Patient, &Waiting), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(Waiting.CompletionToken.Event, 10000));
  EXPECT_EQ(Waiting.CompletionToken.Status, EFI_TIMEOUT);

  // An abort resets the peer: its pending receive fails with the reset.
  EFI_TCP4_PROTOCOL *Client = nullptr;
  EFI_TCP4_PROTOCOL *Server = nullptr;
  Connect(&Client, &Server);
  UINT8 Byte = 0;
  EFI_TCP4_RECEIVE_DATA RxData{FALSE, 1, 1, {{1, &Byte}}};
  EFI_TCP4_IO_TOKEN Rx{{Event(), EFI_NOT_READY}, {}};
  Rx.Packet.RxData = &RxData;
  // Nothing has been sent, so this receive stays pending and only the reset can complete it.
  ASSERT_EQ(Server->Receive(Server, &Rx), EFI_SUCCESS);
  EXPECT_EQ(Close(Client, true), EFI_SUCCESS);
  ASSERT_TRUE(WaitFor(Rx.CompletionToken.Event));
  EXPECT_EQ(Rx.CompletionToken.Status, EFI_CONNECTION_RESET);
}

// The IPv4 driver destroys a child the TCP service holds BY_DRIVER, as when
// its card is disconnected: the service stops on the interface behind the
// child, its own children go, and the reset of each open connection still
// goes out through the child before it goes.
TEST_F(Tcp4DriverTest, DestroyingAnIpv4ChildInUseStopsTheWholeService) {
  EFI_TCP4_PROTOCOL *Client = nullptr;
  EFI_TCP4_PROTOCOL *Server = nullptr;
  Connect(&Client, &Server);
  ASSERT_EQ(Net->LiveChildren(), 2u);  // one endpoint per station address
  const uint32_t SentBefore = Net->Sent;
  EFI_SERVICE_BINDING_PROTOCOL *Ip4 = Net->ServiceBinding();
  // Destroying one IPv4 child must take down the other too, since the service as a whole stops and
  // not just the endpoint on that address.
  ASSERT_EQ(Ip4->DestroyChild(Ip4, Net->ChildHandle(0)), EFI_SUCCESS);
  EXPECT_EQ(Net->LiveChildren(), 0u);
  EXPECT_GT(Net->Sent, SentBefore);
  // Checks for failure without naming a code, because a handle whose last protocol is gone may
  // itself no longer be valid.
  for (EFI_HANDLE Handle : Handles) {
    VOID *Tcp = nullptr;
    EXPECT_NE(Bs->HandleProtocol(Handle, &gEfiTcp4ProtocolGuid, &Tcp), EFI_SUCCESS);
  }
  // These children went with the service, and Binding with them, so nothing is left to destroy
  // through it.
  Handles.clear();
  VOID *Service = nullptr;
  EXPECT_NE(Bs->HandleProtocol(Net->Handle(), &gEfiTcp4ServiceBindingProtocolGuid, &Service), EFI_SUCCESS);
}

TEST_F(Tcp4DriverTest, MembersRefuseWhatTheStateOrArgumentsDoNotAllow) {
  EFI_TCP4_PROTOCOL *Tcp = Child();
  EFI_TCP4_CONNECTION_TOKEN Connection{{Event(), EFI_NOT_READY}};
  EXPECT_EQ(Tcp->Connect(Tcp, &Connection), EFI_NOT_STARTED);
  EXPECT_EQ(Tcp->GetModeData(Tcp, nullptr, nullptr, nullptr, nullptr, nullptr), EFI_NOT_STARTED);

  // Each entry starts from a configuration that would be accepted and spoils one thing, so a
  // refusal can be put down to that alone.
  const struct {
    const char *Name;
    EFI_TCP4_CONFIG_DATA Data;
  } Bad[] = {
      {"mask with a hole",
       [] {
         auto Data = Config(1, true);
         Data.AccessPoint.SubnetMask = {{255, 0, 255, 0}};
         return Data;
       }()},
      {"station is the broadcast",
       [] {
         auto Data = Config(255, true);
         return Data;
       }()},
      {"active without a peer port",
       [] {
         auto Data = Config(1, true);
         Data.AccessPoint.RemotePort = 0;
         return Data;
       }()},
      {"active without a peer",
       [] {
         auto Data = Config(1, true);
         Data.AccessPoint.RemoteAddress = {{0, 0, 0, 0}};
         return Data;
       }()},
  };
  // Works on a copy because the table is const and Configure takes a plain pointer. The same child
  // serves all entries, and its successful configuration afterwards shows that a refused one
  // leaves it unconfigured.
  for (auto Each : Bad) {
    EXPECT_EQ(Tcp->Configure(Tcp, &Each.Data), EFI_INVALID_PARAMETER) << Each.Name;
  }

  EFI_TCP4_CONFIG_DATA Passive = Config(2, false, kServerPort);
  ASSERT_EQ(Tcp->Configure(Tcp, &Passive), EFI_SUCCESS);
  EXPECT_EQ(Tcp->Configure(Tcp, &Passive), EFI_ACCESS_DENIED);  // configured already
  EFI_TCP4_PROTOCOL *Second = Child();
  EXPECT_EQ(Second->Configure(Second, &Passive), EFI_ACCESS_DENIED);  // the port is taken
  EXPECT_EQ(Tcp->Connect(Tcp, &Connection), EFI_ACCESS_DENIED);       // a listener does not connect

  UINT8 Byte = 0;
  EFI_TCP4_TRANSMIT_DATA TxData{FALSE, FALSE, 1, 1, {{1, &Byte}}};
  EFI_TCP4_IO_TOKEN Tx{{Event(), EFI_NOT_READY}, {}};
  Tx.Packet.TxData = &TxData;
  EXPECT_EQ(Tcp->Transmit(Tcp, &Tx), EFI_ACCESS_DENIED);
  // The child is still a listener, yet the answer changes from access denied to invalid parameter:
  // the arguments are judged before the state.
  TxData.DataLength = 2;  // fragments that do not add up
  EXPECT_EQ(Tcp->Transmit(Tcp, &Tx), EFI_INVALID_PARAMETER);
  EFI_TCP4_IO_TOKEN NoEvent{{nullptr, EFI_NOT_READY}, {}};
  NoEvent.Packet.TxData = &TxData;
  EXPECT_EQ(Tcp->Transmit(Tcp, &NoEvent), EFI_INVALID_PARAMETER);

  // A pending accept is cancelled; then there is nothing left to cancel.
  EFI_TCP4_LISTEN_TOKEN Listen{{Event(), EFI_NOT_READY}, nullptr};
  ASSERT_EQ(Tcp->Accept(Tcp, &Listen), EFI_SUCCESS);
  EXPECT_EQ(Tcp->Accept(Tcp, &Listen), EFI_ACCESS_DENIED);  // the same token twice
  EXPECT_EQ(Tcp->Cancel(Tcp, &Listen.CompletionToken), EFI_SUCCESS);
  EXPECT_EQ(Listen.CompletionToken.Status, EFI_ABORTED);
  // A null token asks to cancel everything pending, and the one accept is already gone.
  EXPECT_EQ(Tcp->Cancel(Tcp, nullptr), EFI_NOT_FOUND);

  // Unconfiguring frees the port for another child.
  ASSERT_EQ(Tcp->Configure(Tcp, nullptr), EFI_SUCCESS);
  // The same child and data were refused above while the port was taken, so only the freed port
  // can have changed the answer.
  EXPECT_EQ(Second->Configure(Second, &Passive), EFI_SUCCESS);
  DestroyAll();
  EXPECT_EQ(Net->LiveChildren(), 0u);
}

}  // namespace

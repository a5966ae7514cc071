// The connection's socket over a scripted TCP4 instance: the configuration
// and route it sets, receives that fill a packet from several completions,
// a receive that times out and cancels its token, and the events a
// destroyed socket leaves behind.
#include <gtest/gtest.h>

#include <HostPkg/FirmwareTestMachine.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/ServiceBinding.h>

#include <cstring>
#include <deque>
#include <vector>

#include "../IScsiTcp4Io.h"

namespace {

// One TCP4 instance whose receives complete from a queue of chunks; a
// receive with nothing queued stays pending until cancelled.
struct FakeTcp4 {
  // Must stay the first member: Fake() turns the interface pointer straight back into the whole
  // structure.
  EFI_TCP4_PROTOCOL Protocol;
  EFI_TCP4_CONFIG_DATA Config{};
  // A copy of its own, because Config holds just a pointer to options that belong to the caller.
  EFI_TCP4_OPTION Option{};
  std::vector<EFI_IPv4_ADDRESS> Gateways;
  bool ConfiguredBeforeRoute = false;
  std::deque<std::vector<UINT8>> Chunks;
  // The room offered by each Receive call, noted before the call overwrites it with the length
  // delivered.
  std::vector<UINT32> ReceiveSizes;
  // Borrowed from the caller while a receive is pending; Cancel clears it.
  EFI_TCP4_IO_TOKEN *PendingRx = nullptr;
  int Cancels = 0;
  std::vector<UINT8> Sent;
};

FakeTcp4 *Fake(EFI_TCP4_PROTOCOL *This) {
  return reinterpret_cast<FakeTcp4 *>(This);
}

void Complete(EFI_TCP4_COMPLETION_TOKEN *Token, EFI_STATUS Status) {
  // The status goes in before the signal, since whoever the event wakes reads it from the token.
  Token->Status = Status;
  gBS->SignalEvent(Token->Event);
}

EFI_STATUS EFIAPI Configure(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONFIG_DATA *Data) {
  // A null Data is TCP4's request to reset the instance; the recorded settings stay, so tests can
  // still read them.
  if (Data != nullptr) {
    Fake(This)->Config = *Data;
    Fake(This)->Option = *Data->ControlOption;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Routes(EFI_TCP4_PROTOCOL *This, BOOLEAN Delete, EFI_IPv4_ADDRESS *Subnet, EFI_IPv4_ADDRESS *Mask,
                         EFI_IPv4_ADDRESS *Gateway) {
  // Config starts zeroed, so a nonzero time to live means that Configure has already stored its
  // settings.
  Fake(This)->ConfiguredBeforeRoute = Fake(This)->Config.TimeToLive != 0;
  Fake(This)->Gateways.push_back(*Gateway);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Connect(EFI_TCP4_PROTOCOL *, EFI_TCP4_CONNECTION_TOKEN *Token) {
  // Completes inside the call, so the event is already signalled when the caller begins to wait.
  Complete(&Token->CompletionToken, EFI_SUCCESS);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Transmit(EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *Token) {
  EFI_TCP4_TRANSMIT_DATA *Data = Token->Packet.TxData;
  for (UINT32 Index = 0; Index < Data->FragmentCount; Index++) {
    auto *Bytes = static_cast<UINT8 *>(Data->FragmentTable[Index].FragmentBuffer);
    Fake(This)->Sent.insert(Fake(This)->Sent.end(), Bytes, Bytes + Data->FragmentTable[Index].FragmentLength);
  }
  Complete(&Token->CompletionToken, EFI_SUCCESS);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Receive(EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *Token) {
  FakeTcp4 *Tcp = Fake(This);
  EFI_TCP4_RECEIVE_DATA *Data = Token->Packet.RxData;
  Tcp->ReceiveSizes.push_back(Data->DataLength);
  // Success here means just that the token was accepted: its event stays unsignalled until Cancel.
  if (Tcp->Chunks.empty()) {
    Tcp->PendingRx = Token;
    return EFI_SUCCESS;
  }
  std::vector<UINT8> Chunk = Tcp->Chunks.front();
  Tcp->Chunks.pop_front();
  // One chunk answers one receive and must fit the first fragment, the only one filled.
  EXPECT_LE(Chunk.size(), Data->FragmentTable[0].FragmentLength);
  std::memcpy(Data->FragmentTable[0].FragmentBuffer, Chunk.data(), Chunk.size());
  // Reports a short delivery: 20 bytes against the 48 asked for tells the caller to ask again for
  // 28.
  Data->DataLength = static_cast<UINT32>(Chunk.size());
  Data->FragmentTable[0].FragmentLength = Data->DataLength;
  Complete(&Token->CompletionToken, EFI_SUCCESS);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Close(EFI_TCP4_PROTOCOL *, EFI_TCP4_CLOSE_TOKEN *Token) {
  EXPECT_TRUE(Token->AbortOnClose);
  Complete(&Token->CompletionToken, EFI_SUCCESS);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Cancel(EFI_TCP4_PROTOCOL *This, EFI_TCP4_COMPLETION_TOKEN *Token) {
  FakeTcp4 *Tcp = Fake(This);
  Tcp->Cancels++;
  // The caller passes the completion token embedded in the I/O token, so the addresses are
  // compared; any other token is counted but not completed.
  if (Tcp->PendingRx != nullptr && &Tcp->PendingRx->CompletionToken == Token) {
    Tcp->PendingRx = nullptr;
    Complete(Token, EFI_ABORTED);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Poll(EFI_TCP4_PROTOCOL *) {
  // Stall counts microseconds, so a poll spends 1 ms and a caller that loops on Poll gets to its
  // timeout.
  gBS->Stall(1000);
  return EFI_SUCCESS;
}

// Shared by all children, so a test can have just one socket open at a time.
FakeTcp4 mInstance;

EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *Child) {
  // Wipes what the previous child recorded, and any queued chunks too, so a test must fill Chunks
  // after creating its socket.
  mInstance = FakeTcp4{};
  // The null entries are GetModeData and Accept, which the socket code must not call here.
  mInstance.Protocol = {nullptr, Configure, Routes, Connect, nullptr, Transmit, Receive, Close, Cancel, Poll};
  return gBS->InstallProtocolInterface(Child, &gEfiTcp4ProtocolGuid, EFI_NATIVE_INTERFACE, &mInstance.Protocol);
}

EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE Child) {
  return gBS->UninstallProtocolInterface(Child, &gEfiTcp4ProtocolGuid, &mInstance.Protocol);
}

EFI_SERVICE_BINDING_PROTOCOL mBinding = {CreateChild, DestroyChild};

class IScsiTcp4Io : public ::testing::Test {
 protected:
  IScsiTcp4Io() {
    EXPECT_EQ(gBS->InstallProtocolInterface(&Controller, &gEfiTcp4ServiceBindingProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &mBinding),
              EFI_SUCCESS);
  }

  TCP4_IO_SETTINGS Settings(EFI_IPv4_ADDRESS Gateway) {
    // In order: local address, subnet mask, gateway, remote address and port. An all-zero gateway
    // stands for none.
    return {{{10, 0, 2, 15}}, {{255, 255, 255, 0}}, Gateway, {{10, 0, 2, 100}}, 3260};
  }

  // Built before the constructor body, which already uses the boot services.
  FirmwareTestMachine Machine;
  EFI_HANDLE Controller = nullptr;
  TCP4_IO Io{};
};

TEST_F(IScsiTcp4Io, ConfiguresAnActiveConnectionAndAddsARouteOnlyForAGateway) {
  const EFI_IPv4_ADDRESS Gateways[] = {{{0, 0, 0, 0}}, {{10, 0, 2, 2}}};
  for (const EFI_IPv4_ADDRESS &Gateway : Gateways) {
    TCP4_IO_SETTINGS Wanted = Settings(Gateway);
    ASSERT_EQ(TcpIoCreateSocket(Machine.ImageHandle(), Controller, &Wanted, &Io), EFI_SUCCESS);
    const EFI_TCP4_ACCESS_POINT &Point = mInstance.Config.AccessPoint;
    EXPECT_TRUE(Point.ActiveFlag);
    EXPECT_FALSE(Point.UseDefaultAddress);
    EXPECT_EQ(std::memcmp(&Point.StationAddress, &Wanted.LocalIp, 4), 0);
    EXPECT_EQ(std::memcmp(&Point.RemoteAddress, &Wanted.RemoteIp, 4), 0);
    EXPECT_EQ(Point.RemotePort, 3260);
    // 2 MiB is far beyond the 65535 bytes a plain TCP window can announce, so it goes together
    // with window scaling.
    EXPECT_EQ(mInstance.Option.ReceiveBufferSize, 2097152u);
    EXPECT_TRUE(mInstance.Option.EnableWindowScaling);
    if (Gateway.Addr[0] == 0) {
      EXPECT_TRUE(mInstance.Gateways.empty());
    } else {
      ASSERT_EQ(mInstance.Gateways.size(), 1u);
      EXPECT_EQ(std::memcmp(&mInstance.Gateways[0], &Gateway, 4), 0);
      EXPECT_TRUE(mInstance.ConfiguredBeforeRoute);
    }
    // The next round reuses Io and mInstance, so this socket has to go first.
    TcpIoDestroySocket(&Io);
  }
}

TEST_F(IScsiTcp4Io, AReceiveFillsThePacketFromSeveralCompletions) {
  TCP4_IO_SETTINGS Wanted = Settings({{0, 0, 0, 0}});
  ASSERT_EQ(TcpIoCreateSocket(Machine.ImageHandle(), Controller, &Wanted, &Io), EFI_SUCCESS);
  std::vector<UINT8> Bytes(48);
  for (size_t Index = 0; Index < Bytes.size(); Index++) {
    // The largest value is 47 * 5 + 1 = 236, so nothing wraps and all 48 bytes differ; a lost or
    // misplaced chunk cannot go unnoticed.
    Bytes[Index] = static_cast<UINT8>(Index * 5 + 1);
  }
  mInstance.Chunks = {std::vector<UINT8>(Bytes.begin(), Bytes.begin() + 20),
                      std::vector<UINT8>(Bytes.begin() + 20, Bytes.end())};
  NET_BUF *Packet = NetbufAlloc(48);
  // Room points into the packet itself, so it shows where the receive put its bytes.
  UINT8 *Room = NetbufAllocSpace(Packet, 48, FALSE);
  EXPECT_EQ(TcpIoReceive(&Io, Packet, FALSE, nullptr), EFI_SUCCESS);
  // The second request is for what the first chunk left open: 48 - 20 = 28.
  EXPECT_EQ(mInstance.ReceiveSizes, (std::vector<UINT32>{48, 28}));
  EXPECT_EQ(std::vector<UINT8>(Room, Room + 48), Bytes);
  EXPECT_EQ(TcpIoTransmit(&Io, Packet), EFI_SUCCESS);
  EXPECT_EQ(mInstance.Sent, Bytes);
  NetbufFree(Packet);
  TcpIoDestroySocket(&Io);
}

TEST_F(IScsiTcp4Io, AReceiveThatTimesOutCancelsItsToken) {
  TCP4_IO_SETTINGS Wanted = Settings({{0, 0, 0, 0}});
  ASSERT_EQ(TcpIoCreateSocket(Machine.ImageHandle(), Controller, &Wanted, &Io), EFI_SUCCESS);
  EFI_EVENT Timeout = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Timeout), EFI_SUCCESS);
  ASSERT_EQ(gBS->SetTimer(Timeout, TimerRelative, 200000), EFI_SUCCESS);  // 20 ms
  NET_BUF *Packet = NetbufAlloc(16);
  NetbufAllocSpace(Packet, 16, FALSE);
  // No chunk is queued, so the receive stays pending and the timer alone can end the wait.
  EXPECT_EQ(TcpIoReceive(&Io, Packet, FALSE, Timeout), EFI_TIMEOUT);
  EXPECT_EQ(mInstance.Cancels, 1);
  // The instance must have let go of the token before the packet it describes is freed below.
  EXPECT_EQ(mInstance.PendingRx, nullptr);
  NetbufFree(Packet);
  gBS->CloseEvent(Timeout);
  TcpIoDestroySocket(&Io);
}

TEST_F(IScsiTcp4Io, DestroyingASocketClosesItsFourEvents) {
  TCP4_IO_SETTINGS Wanted = Settings({{0, 0, 0, 0}});
  ASSERT_EQ(TcpIoCreateSocket(Machine.ImageHandle(), Controller, &Wanted, &Io), EFI_SUCCESS);
  // The handles are copied out first, because the socket's own fields cannot be relied on once it
  // is destroyed.
  const EFI_EVENT Events[] = {Io.ConnToken.CompletionToken.Event, Io.TxToken.CompletionToken.Event,
                              Io.RxToken.CompletionToken.Event, Io.CloseToken.CompletionToken.Event};
  TcpIoReset(&Io);
  EXPECT_TRUE(Io.IsCloseDone);
  TcpIoDestroySocket(&Io);
  for (EFI_EVENT Event : Events) {
    // Rules out a null handle, which could make the signal below fail without any event having
    // been closed.
    ASSERT_NE(Event, nullptr);
    EXPECT_EQ(gBS->SignalEvent(Event), EFI_INVALID_PARAMETER) << "an event outlived its socket";
  }
  VOID *Left = nullptr;
  // CreateChild is the one place that installs this protocol, so finding it would mean
  // DestroyChild was not called.
  EXPECT_NE(gBS->LocateProtocol(&gEfiTcp4ProtocolGuid, nullptr, &Left), EFI_SUCCESS) << "the child outlived it";
}

}  // namespace

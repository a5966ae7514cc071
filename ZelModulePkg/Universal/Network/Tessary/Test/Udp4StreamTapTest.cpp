// Run by Tests/Network/RunTapCase.py (mode udp) and by the UDP throughput
// benchmark (Tests/Bench/UdpThroughput): a UDP4 child over the Tessary
// image sends ZEL_UDP_BYTES (1 MiB unless given) to Linux's port 5001 in
// datagrams of 1,472 bytes, each starting with its sequence number, and
// writes the bytes sent and the seconds the stream took into its "sent"
// mark; Linux's side checks that every datagram came, in order.
#include "Ip4ChildFixture.h"

#include <HostPkg/DriverImageTest.h>
#include <HostPkg/Network.h>
#include <HostPkg/TapMarks.h>

#include <Protocol/Udp4.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Host::TestFrames;

constexpr UINT32 kDatagramBytes = 1472;  // one full Ethernet frame
constexpr UINT16 kLinuxPort = 5001;

TEST(Udp4StreamTapTest, SendsADatagramStreamToLinuxOnATapLink) {
  const char *Tap = std::getenv("ZEL_TAP");
  const char *Marks = std::getenv("ZEL_TAP_MARKS");
  if (Tap == nullptr || Marks == nullptr) {
    GTEST_SKIP() << "needs the namespace that Tests/Network/RunTapCase.py makes";
  }
  const char *Wanted = std::getenv("ZEL_UDP_BYTES");
  const UINT64 Total = Wanted != nullptr ? std::strtoull(Wanted, nullptr, 10) : 1u << 20;
  const std::filesystem::path Folder = Marks;
  auto Machine = std::make_unique<Host::TestMachine>(Host::MachineConfig{.Nics = {std::string("tap:") + Tap}});
  EFI_BOOT_SERVICES *Bs = Machine->BootServices();
  Host::StartDrivers(*Machine, {"HiiCompletionDxe", "ManagedNetworkDxe", "ArpDxe", "Tessary", "Udp4Dxe"});
  const EFI_HANDLE Card = Machine->Machine().Network().Handle();
  const Ip4 Linux = {10, 9, 0, 1};
  Ip4Test::SetStaticAddress(Bs, Card, {10, 9, 0, 2}, {255, 255, 255, 0}, &Linux);

  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Card, &gEfiUdp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&Binding)),
            EFI_SUCCESS);
  EFI_HANDLE Child = nullptr;
  ASSERT_EQ(Binding->CreateChild(Binding, &Child), EFI_SUCCESS);
  EFI_UDP4_PROTOCOL *Udp = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Child, &gEfiUdp4ProtocolGuid, reinterpret_cast<VOID **>(&Udp)), EFI_SUCCESS);
  EFI_UDP4_CONFIG_DATA Config{};
  Config.TimeToLive = 64;
  Config.UseDefaultAddress = TRUE;
  Config.RemoteAddress = Ip4Test::Address(Linux);
  Config.RemotePort = kLinuxPort;
  ASSERT_EQ(Udp->Configure(Udp, &Config), EFI_SUCCESS);
  Host::WriteTapMark(Folder / "resolved", "configured\n");
  ASSERT_TRUE(Host::WaitForTapMark(Folder / "listening", Bs));

  std::vector<UINT8> Datagram(kDatagramBytes);
  for (UINT32 Index = 0; Index < kDatagramBytes; Index++) {
    Datagram[Index] = static_cast<UINT8>(Index * 7 + 3);
  }
  EFI_UDP4_TRANSMIT_DATA TxData{};
  EFI_UDP4_COMPLETION_TOKEN Token{};
  ASSERT_EQ(Bs->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &Token.Event), EFI_SUCCESS);
  Token.Packet.TxData = &TxData;
  UINT64 Sent = 0;
  const auto Start = std::chrono::steady_clock::now();
  for (UINT32 Sequence = 0; Sent < Total; Sequence++) {
    const UINT32 Length = static_cast<UINT32>(std::min<UINT64>(kDatagramBytes, Total - Sent));
    for (int Byte = 0; Byte < 4; Byte++) {
      Datagram[Byte] = static_cast<UINT8>(Sequence >> (24 - 8 * Byte));
    }
    TxData.DataLength = Length;
    TxData.FragmentCount = 1;
    TxData.FragmentTable[0] = {Length, Datagram.data()};
    ASSERT_EQ(Udp->Transmit(Udp, &Token), EFI_SUCCESS);
    // The first datagram waits for ARP; the others leave before Transmit returns.
    int Polls = 0;
    while (Bs->CheckEvent(Token.Event) != EFI_SUCCESS && Polls++ < 5000) {
      Udp->Poll(Udp);
      Bs->Stall(100);
    }
    ASSERT_EQ(Token.Status, EFI_SUCCESS) << "datagram " << Sequence;
    Sent += Length;
  }
  const std::chrono::duration<double> Seconds = std::chrono::steady_clock::now() - Start;
  Host::WriteTapMark(Folder / "sent", std::to_string(Sent) + ' ' + std::to_string(Seconds.count()) + '\n');
  EXPECT_TRUE(Host::WaitForTapMark(Folder / "done", Bs));
  Bs->CloseEvent(Token.Event);
  EXPECT_EQ(Binding->DestroyChild(Binding, Child), EFI_SUCCESS);
}

}  // namespace

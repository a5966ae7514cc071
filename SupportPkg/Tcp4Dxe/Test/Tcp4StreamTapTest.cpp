// Run by Tests/Network/RunTapCase.py (mode tcp) and by the TCP throughput
// benchmark (Tests/Bench/TcpThroughput): a TCP child over the Tessary image
// connects to Linux's listener on 10.9.0.1:5003 and sends ZEL_TCP_BYTES
// (1 MiB unless given) as blocks of 4,096 bytes, each starting with its
// sequence number, then closes gracefully. Its "sent" mark holds the bytes
// sent and the seconds from the connection to the close, whose completion
// means Linux acknowledged every byte; Linux's side checks every block, in
// order, and that the stream ends where it should.
#include "Tcp4ActiveChild.h"
#include "Tcp4Tokens.h"

#include <HostPkg/DriverImageTest.h>
#include <HostPkg/Network.h>
#include <HostPkg/TapMarks.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT32 kBlockBytes = 4096;
constexpr UINT32 kBlocksPerToken = 16;
constexpr UINT16 kLinuxPort = 5003;

// A chunk of whole blocks: each block's body is a fixed pattern, made once;
// its first four bytes are the block's big-endian sequence number, stamped
// in for each send, as Linux's sender in the benchmark does.
std::vector<UINT8> BlockBodies() {
  std::vector<UINT8> Chunk(kBlockBytes * kBlocksPerToken);
  for (size_t Index = 0; Index < Chunk.size(); Index++) {
    Chunk[Index] = static_cast<UINT8>((Index % kBlockBytes) * 7 + 3);
  }
  return Chunk;
}

void StampBlocks(std::vector<UINT8> &Chunk, UINT64 FirstBlock) {
  for (UINT32 Block = 0; Block < kBlocksPerToken; Block++) {
    for (UINT32 Byte = 0; Byte < 4; Byte++) {
      Chunk[Block * kBlockBytes + Byte] = static_cast<UINT8>((FirstBlock + Block) >> (24 - 8 * Byte));
    }
  }
}

TEST(Tcp4StreamTapTest, SendsAStreamToLinuxOnATapLink) {
  const char *Tap = std::getenv("ZEL_TAP");
  const char *Marks = std::getenv("ZEL_TAP_MARKS");
  if (Tap == nullptr || Marks == nullptr) {
    GTEST_SKIP() << "needs the namespace that Tests/Network/RunTapCase.py makes";
  }
  const char *Wanted = std::getenv("ZEL_TCP_BYTES");
  const UINT64 Total = Wanted != nullptr ? std::strtoull(Wanted, nullptr, 10) : 1u << 20;
  const std::filesystem::path Folder = Marks;
  auto Machine = std::make_unique<Host::TestMachine>(Host::MachineConfig{.Nics = {std::string("tap:") + Tap}});
  EFI_BOOT_SERVICES *Bs = Machine->BootServices();
  Host::StartDrivers(*Machine, {"HiiCompletionDxe", "ManagedNetworkDxe", "ArpDxe", "Tessary", "Tcp4Dxe"});
  const EFI_HANDLE Card = Machine->Machine().Network().Handle();
  Tcp4ActiveChild Child;
  ASSERT_NO_FATAL_FAILURE(OpenActiveTcp4Child(Bs, Card, {{10, 9, 0, 2}}, {{10, 9, 0, 1}}, kLinuxPort, Child));
  EFI_TCP4_PROTOCOL *Tcp = Child.Tcp;
  std::ofstream(Folder / "resolved") << "configured\n";
  ASSERT_TRUE(Host::WaitForTapMark(Folder / "listening", Bs));

  Tcp4Tokens Tokens(Bs);
  const auto Start = std::chrono::steady_clock::now();
  EFI_TCP4_CONNECTION_TOKEN Connection{{Tokens.Event(), EFI_NOT_READY}};
  ASSERT_EQ(Tcp->Connect(Tcp, &Connection), EFI_SUCCESS);
  ASSERT_TRUE(Tokens.WaitFor(Connection.CompletionToken.Event));
  ASSERT_EQ(Connection.CompletionToken.Status, EFI_SUCCESS);

  // Two transmit tokens in turn, so that the send buffer is refilled while
  // the other one waits for room; polling takes the acknowledgements in
  // without waiting for the managed network's tick.
  struct Slot {
    std::vector<UINT8> Chunk = BlockBodies();
    EFI_TCP4_TRANSMIT_DATA TxData{};
    EFI_TCP4_IO_TOKEN Token{};
    bool Busy = false;
  };
  std::array<Slot, 2> Slots;
  for (Slot &Each : Slots) {
    Each.Token.CompletionToken.Event = Tokens.Event();
    Each.Token.Packet.TxData = &Each.TxData;
  }
  UINT64 Queued = 0;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  for (size_t Turn = 0; Queued < Total || Slots[0].Busy || Slots[1].Busy; Turn++) {
    ASSERT_LT(std::chrono::steady_clock::now(), Deadline) << Queued << " of " << Total << " bytes queued";
    Slot &Each = Slots[Turn % Slots.size()];
    if (Each.Busy && Bs->CheckEvent(Each.Token.CompletionToken.Event) == EFI_SUCCESS) {
      ASSERT_EQ(Each.Token.CompletionToken.Status, EFI_SUCCESS) << "at byte " << Queued;
      Each.Busy = false;
    }
    if (!Each.Busy && Queued < Total) {
      const UINT32 Length = static_cast<UINT32>(std::min<UINT64>(Each.Chunk.size(), Total - Queued));
      StampBlocks(Each.Chunk, Queued / kBlockBytes);
      Each.TxData = {FALSE, FALSE, Length, 1, {{Length, Each.Chunk.data()}}};
      ASSERT_EQ(Tcp->Transmit(Tcp, &Each.Token), EFI_SUCCESS);
      Queued += Length;
      Each.Busy = true;
    }
    Tcp->Poll(Tcp);
  }
  EXPECT_EQ(Tokens.Close(Tcp), EFI_SUCCESS);
  const std::chrono::duration<double> Seconds = std::chrono::steady_clock::now() - Start;
  Host::WriteTapMark(Folder / "sent", std::to_string(Queued) + ' ' + std::to_string(Seconds.count()) + '\n');
  EXPECT_TRUE(Host::WaitForTapMark(Folder / "done", Bs));
  for (Slot &Each : Slots) {
    Bs->CloseEvent(Each.Token.CompletionToken.Event);
  }
  EXPECT_EQ(Child.Binding->DestroyChild(Child.Binding, Child.Handle), EFI_SUCCESS);
}

}  // namespace

// Frames per second from one card to another on one Ethernet bridge:
// through managed network children on two zelhost cards (TAP devices
// bridge ports), against a raw packet socket pair on two other ports of the
// same bridge. NetworkFrames.py makes the bridge in a network namespace of
// its own and names the ports; without them the runs are skipped.
#include "../BenchRatio.h"

#include <HostPkg/DriverImages.h>
#include <HostPkg/Network.h>

#include <Protocol/ManagedNetwork.h>
#include <Protocol/ServiceBinding.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both paths carry this one type. The child's receive filter and the packet sockets' bind admit
// nothing else, so other traffic on the bridge is not taken for a benchmark frame.
constexpr UINT16 kType = 0x88B5;  // IEEE 802 local experimental
// Bytes behind the 14-byte Ethernet header, so a frame is 512 + 14 = 526 bytes on both paths.
constexpr std::size_t kPayload = 512;
constexpr int kBatch = 64;
constexpr int kPollsPerFrame = 20000;  // every wait is bounded

const char *Env(const char *Name) {
  return std::getenv(Name);
}

// Lives as long as the program, because the receive token in it stays queued with the driver
// between frames and between runs and so must keep its address.
struct MnpPair {
  std::unique_ptr<Host::TestMachine> Machine;
  EFI_MANAGED_NETWORK_PROTOCOL *From = nullptr;
  EFI_MANAGED_NETWORK_PROTOCOL *To = nullptr;
  // Only the first 6 bytes are filled, the length of an Ethernet address; the rest stay zero.
  EFI_MAC_ADDRESS ToAddress{};
  EFI_EVENT TxEvent = nullptr;
  // The single receive token. ReceiveOne queues it again after each frame, so at most one receive
  // is outstanding.
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Rx{};
};

// Makes a child through the card's service binding and configures it for kType. Null stands for
// any step that failed, and the benchmark turns it into a skipped run.
EFI_MANAGED_NETWORK_PROTOCOL *Child(Host::TestMachine &Machine, std::size_t Card) {
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
  if (Bs->HandleProtocol(Machine.Machine().Network(Card).Handle(), &gEfiManagedNetworkServiceBindingProtocolGuid,
                         reinterpret_cast<VOID **>(&Binding)) != EFI_SUCCESS) {
    return nullptr;
  }
  EFI_HANDLE Handle = nullptr;
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp = nullptr;
  if (Binding->CreateChild(Binding, &Handle) != EFI_SUCCESS ||
      Bs->HandleProtocol(Handle, &gEfiManagedNetworkProtocolGuid, reinterpret_cast<VOID **>(&Mnp)) != EFI_SUCCESS) {
    return nullptr;
  }
  // What stays zero matters too: no broadcast, multicast or promiscuous receive, and no queue
  // timeouts that could end the waiting receive token early.
  EFI_MANAGED_NETWORK_CONFIG_DATA Config{};
  Config.ProtocolTypeFilter = kType;
  Config.EnableUnicastReceive = TRUE;
  return Mnp->Configure(Mnp, &Config) == EFI_SUCCESS ? Mnp : nullptr;
}

// One machine with a card on each TAP port, for the whole program.
MnpPair *Pair() {
  // The library calls a benchmark function several times while it looks for an iteration count.
  // The static keeps one machine for all those calls, so drivers start and children are made once.
  static MnpPair *Made = [] {
    auto *Result = new MnpPair;
    // Both variables must be set before the first call, since adding a null pointer to a
    // std::string is undefined; the benchmark tests them first.
    Result->Machine = std::make_unique<Host::TestMachine>(Host::MachineConfig{
        .Nics = {std::string("tap:") + Env("ZEL_BENCH_TAP0"), std::string("tap:") + Env("ZEL_BENCH_TAP1")}});
    // Returning here leaves From and To null, which the caller reports as children that could not
    // be made.
    if (!Host::StartDriverImages(*Result->Machine, {"HiiCompletionDxe", "ManagedNetworkDxe"}).empty()) {
      return Result;
    }
    Result->From = Child(*Result->Machine, 0);
    Result->To = Child(*Result->Machine, 1);
    // Card 1's own address is the destination, so its unicast filter accepts the frame.
    std::memcpy(Result->ToAddress.Addr, Result->Machine->Machine().Network(1).Protocol()->Mode->CurrentAddress.Addr, 6);
    EFI_BOOT_SERVICES *Bs = Result->Machine->BootServices();
    // The transmit token needs an event to be accepted, though nothing here waits on it. Neither
    // event has a notify function; the receive one is polled with CheckEvent.
    Bs->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &Result->TxEvent);
    Bs->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &Result->Rx.Event);
    if (Result->To != nullptr) {
      // Queued before anything is sent, so the first frame finds a token waiting. From then on
      // ReceiveOne keeps one queued.
      Result->To->Receive(Result->To, &Result->Rx);
    }
    return Result;
  }();
  return Made;
}

// Waits for the next frame on the receiving child; false when none came.
bool ReceiveOne(MnpPair &Cards) {
  EFI_BOOT_SERVICES *Bs = Cards.Machine->BootServices();
  for (int Poll = 0; Poll < kPollsPerFrame; Poll++) {
    // A successful CheckEvent also clears the event, which lets the same token and event serve the
    // next frame.
    if (Bs->CheckEvent(Cards.Rx.Event) == EFI_SUCCESS) {
      // Recycling comes before the new Receive: the frame's buffer belongs to the driver, and the
      // event that gives it back is reached through RxData, which the next completion replaces.
      Bs->SignalEvent(Cards.Rx.Packet.RxData->RecycleEvent);
      Cards.To->Receive(Cards.To, &Cards.Rx);
      return true;
    }
    Cards.To->Poll(Cards.To);
  }
  return false;
}

void BM_ManagedNetworkBetweenTwoCards(benchmark::State &State) {
  if (Env("ZEL_BENCH_TAP0") == nullptr || Env("ZEL_BENCH_TAP1") == nullptr) {
    State.SkipWithError("run by NetworkFrames.py in a namespace with a bridge");
    return;
  }
  // Machine and children are made before the timed loop, so their start-up cost stays out of the
  // figure.
  MnpPair &Cards = *Pair();
  if (Cards.From == nullptr || Cards.To == nullptr) {
    State.SkipWithError("the managed network children could not be made");
    return;
  }
  std::vector<UINT8> Payload(kPayload, 0x5A);
  // HeaderLength stays zero, so the driver builds the Ethernet header from the destination and
  // type given here, with the card's own address as the source.
  EFI_MANAGED_NETWORK_TRANSMIT_DATA TxData{};
  TxData.DestinationAddress = &Cards.ToAddress;
  TxData.ProtocolType = kType;
  TxData.DataLength = kPayload;
  TxData.FragmentCount = 1;
  TxData.FragmentTable[0] = {static_cast<UINT32>(kPayload), Payload.data()};
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Tx{Cards.TxEvent, EFI_SUCCESS, {}};
  Tx.Packet.TxData = &TxData;
  std::int64_t Frames = 0;
  for (auto _ : State) {
    for (int Index = 0; Index < kBatch; Index++) {
      // One frame is in flight at a time: it must arrive before the next is sent, which is why one
      // token is enough. The tests run in order, so a failed send is not followed by a wait.
      if (Cards.From->Transmit(Cards.From, &Tx) != EFI_SUCCESS || Tx.Status != EFI_SUCCESS || !ReceiveOne(Cards)) {
        State.SkipWithError("a frame did not arrive");
        return;
      }
      Frames++;
    }
  }
  // Items are frames, 64 per iteration: 10 iterations give 640. Both benchmarks use kBatch, so the
  // ratio of their iteration times is also the ratio per frame.
  State.SetItemsProcessed(Frames);
}

// Gives a descriptor the caller must close, or -1.
int PacketSocket(const char *Interface) {
  const int Socket = socket(AF_PACKET, SOCK_RAW, htons(kType));
  if (Socket < 0) {
    return -1;
  }
  sockaddr_ll Address{};
  Address.sll_family = AF_PACKET;
  Address.sll_protocol = htons(kType);
  Address.sll_ifindex = static_cast<int>(if_nametoindex(Interface));
  // The bind ties the socket to one port. Without it, send would have no interface to use and
  // receiving would take this type from every interface.
  if (bind(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)) != 0) {
    close(Socket);
    return -1;
  }
  return Socket;
}

void BM_RawSocketsOnTheSameBridge(benchmark::State &State) {
  const char *From = Env("ZEL_BENCH_RAW0");
  const char *To = Env("ZEL_BENCH_RAW1");
  if (From == nullptr || To == nullptr) {
    State.SkipWithError("run by NetworkFrames.py in a namespace with a bridge");
    return;
  }
  const int Sender = PacketSocket(From);
  const int Receiver = PacketSocket(To);
  // The receiving port's address, asked of the namespace's own kernel.
  ifreq Request{};
  std::snprintf(Request.ifr_name, sizeof(Request.ifr_name), "%s", To);
  if (Sender < 0 || Receiver < 0 || ioctl(Receiver, SIOCGIFHWADDR, &Request) != 0) {
    State.SkipWithError("the packet sockets could not be opened");
    return;
  }
  std::array<UINT8, 6> Destination{};
  std::memcpy(Destination.data(), Request.ifr_hwaddr.sa_data, 6);
  // A raw socket takes the whole frame: 6 bytes destination, 6 source, 2 type, then the payload.
  // The source keeps the fill 0x5A, whose low bit is clear, so the bridge sees a unicast sender.
  std::vector<UINT8> Frame(14 + kPayload, 0x5A);
  std::memcpy(Frame.data(), Destination.data(), 6);
  // The type goes high byte first, 0x88 then 0xB5.
  Frame[12] = kType >> 8;
  Frame[13] = kType & 0xFF;
  std::vector<UINT8> In(2048);
  std::int64_t Frames = 0;
  for (auto _ : State) {
    for (int Index = 0; Index < kBatch; Index++) {
      pollfd Wait{Receiver, POLLIN, 0};
      // A short send, a wait of 1000 ms without a frame and an empty receive all end the run.
      if (send(Sender, Frame.data(), Frame.size(), 0) != static_cast<ssize_t>(Frame.size()) ||
          poll(&Wait, 1, 1000) != 1 || recv(Receiver, In.data(), In.size(), 0) <= 0) {
        State.SkipWithError("a frame did not arrive");
        close(Sender);
        close(Receiver);
        return;
      }
      Frames++;
    }
  }
  State.SetItemsProcessed(Frames);
  close(Sender);
  close(Receiver);
}

BENCHMARK(BM_ManagedNetworkBetweenTwoCards)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSocketsOnTheSameBridge)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Bench::RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  // The names must match the registered function names, or no ratio is found.
  if (auto Ratio = Reporter.Ratio("BM_ManagedNetworkBetweenTwoCards", "BM_RawSocketsOnTheSameBridge")) {
    // One number serves both statements: at 2.00 a managed frame takes twice the time, so raw
    // sockets carry twice the frames per second.
    std::printf(
        "Time per frame, managed network over raw sockets: %.2f (raw sockets carry %.2f times the frames "
        "per second)\n",
        *Ratio, *Ratio);
  }
  benchmark::Shutdown();
  return 0;
}

// The TCP image over Tessary on a slirp card, against Linux's TCP: a
// listener on the loopback address that slirp joins to 10.0.2.100 takes a
// connection from the machine, reads a megabyte and answers with another;
// both sides see every byte.
#include "Tcp4ActiveChild.h"
#include "Tcp4Tokens.h"

#include <HostPkg/DriverImageTest.h>
#include <HostPkg/LoopbackListener.h>
#include <HostPkg/Network.h>
#include <HostPkg/NetworkTestFrames.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace Host::TestFrames;

constexpr UINT16 kForwardedPort = 5000;

// A Linux listener on 127.0.0.1 at a port of the kernel's choosing; every
// wait is bounded.
class LinuxPeer {
 public:
  LinuxPeer() {
    Listener_ = Host::ListenOnLoopback(1, &Port);
    EXPECT_GE(Listener_, 0);
  }
  ~LinuxPeer() {
    Join();
    close(Listener_);
  }

  void Join() {
    if (Thread_.joinable()) {
      Thread_.join();
    }
  }

  // Accepts one connection, reads Expected bytes, writes Answer and closes.
  void Serve(size_t Expected, std::vector<UINT8> Answer) {
    Thread_ = std::thread([this, Expected, Answer = std::move(Answer)] {
      pollfd Wait{Listener_, POLLIN, 0};
      if (poll(&Wait, 1, 60000) != 1) {
        return;
      }
      const int Connection = accept(Listener_, nullptr, nullptr);
      timeval Limit{60, 0};
      setsockopt(Connection, SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof(Limit));
      setsockopt(Connection, SOL_SOCKET, SO_SNDTIMEO, &Limit, sizeof(Limit));
      std::vector<UINT8> Buffer(65536);
      while (Received.size() < Expected) {
        const ssize_t Got = recv(Connection, Buffer.data(), Buffer.size(), 0);
        if (Got <= 0) {
          break;
        }
        Received.insert(Received.end(), Buffer.begin(), Buffer.begin() + Got);
      }
      for (size_t Sent = 0; Sent < Answer.size();) {
        const ssize_t Put = send(Connection, Answer.data() + Sent, Answer.size() - Sent, MSG_NOSIGNAL);
        if (Put <= 0) {
          break;
        }
        Sent += static_cast<size_t>(Put);
      }
      close(Connection);
    });
  }

  UINT16 Port = 0;
  std::vector<UINT8> Received;

 private:
  int Listener_ = -1;
  std::thread Thread_;
};

TEST(Tcp4SlirpTest, ConnectsToLinuxAndCarriesAMegabyteEachWay) {
  LinuxPeer Peer;
  Host::TestMachine Machine(Host::MachineConfig{
      .Nics = {"slirp,forward=" + std::to_string(kForwardedPort) + ":" + std::to_string(Peer.Port)}});
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  Host::StartDrivers(Machine, {"HiiCompletionDxe", "ManagedNetworkDxe", "ArpDxe", "Tessary", "Tcp4Dxe"});
  const EFI_HANDLE Card = Machine.Machine().Network().Handle();
  Tcp4ActiveChild Child;
  ASSERT_NO_FATAL_FAILURE(OpenActiveTcp4Child(Bs, Card, {{10, 0, 2, 15}}, {{10, 0, 2, 100}}, kForwardedPort, Child));
  EFI_TCP4_PROTOCOL *Tcp = Child.Tcp;

  const std::vector<UINT8> Up = Tcp4Tokens::Pattern(1 << 20);
  std::vector<UINT8> Down = Tcp4Tokens::Pattern((1 << 20) + 77);
  std::reverse(Down.begin(), Down.end());
  Peer.Serve(Up.size(), Down);
  Tcp4Tokens Tokens(Bs);
  EFI_TCP4_CONNECTION_TOKEN Connection{{Tokens.Event(), EFI_NOT_READY}};
  ASSERT_EQ(Tcp->Connect(Tcp, &Connection), EFI_SUCCESS);
  ASSERT_TRUE(Tokens.WaitFor(Connection.CompletionToken.Event));
  ASSERT_EQ(Connection.CompletionToken.Status, EFI_SUCCESS);

  EXPECT_EQ(Tokens.Pump(Tcp, Up, Tcp, Down.size()), Down);
  // A slirp forward does not carry the Linux side's close to the machine,
  // so the machine ends the connection itself.
  EXPECT_EQ(Tokens.Close(Tcp, true), EFI_SUCCESS);
  EXPECT_EQ(Child.Binding->DestroyChild(Child.Binding, Child.Handle), EFI_SUCCESS);
  Peer.Join();
  EXPECT_EQ(Peer.Received, Up);
}

}  // namespace

// A card on libslirp's user-mode network, always in restricted mode: the
// stack answers ARP, DHCP and TFTP itself and lets nothing out of the
// process but the forwards to services on 127.0.0.1 the options name.
#include "LinkBackEnds.h"

#include <slirp/libslirp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <filesystem>
#include <list>
#include <stdexcept>
#include <vector>

namespace Host {

namespace {

in_addr Address(const char *Text) {
  in_addr Result{};
  inet_pton(AF_INET, Text, &Result);
  return Result;
}

// The addresses every slirp card uses.
constexpr const char *kNetwork = "10.0.2.0";
constexpr const char *kNetmask = "255.255.255.0";
constexpr const char *kGateway = "10.0.2.2";
constexpr const char *kFirstLease = "10.0.2.15";
constexpr const char *kNameServer = "10.0.2.3";
// Where forwarded ports are: slirp keeps its own addresses for itself.
constexpr const char *kForwards = "10.0.2.100";

class SlirpLink;

// One TCP port of the forward address joined to a service on 127.0.0.1: what
// the guest sends goes to the service, what the service answers goes back.
// It joins one guest connection at a time: the last one the guest opened,
// from GuestSourcePort.
struct Forward {
  SlirpLink *Link;
  int GuestPort;
  int HostPort;
  int Socket = -1;
  int GuestSourcePort = -1;
  std::vector<UINT8> Pending;  // the service's bytes the guest has no room for yet
};

constexpr UINT8 kTcpRst = 0x04, kTcpSyn = 0x02, kTcpAck = 0x10;

struct GuestSegment {
  int SourcePort;
  int DestinationPort;
  UINT8 Flags;
};

// The ports and flags of a guest's TCP segment to Destination; false for any
// other frame, a later fragment, or one too short to tell.
bool ReadGuestSegment(const UINT8 *Frame, std::size_t Length, in_addr Destination, GuestSegment *Segment) {
  constexpr std::size_t kEthernet = 14, kIpMinimum = 20, kTcpThroughFlags = 14;
  if (Length < kEthernet + kIpMinimum || Frame[12] != 0x08 || Frame[13] != 0x00) {
    return false;
  }
  const UINT8 *Ip = Frame + kEthernet;
  const std::size_t IpLength = (Ip[0] & 0x0Fu) * 4u;
  const bool FirstFragment = (Ip[6] & 0x1F) == 0 && Ip[7] == 0;
  if (Ip[0] >> 4 != 4 || IpLength < kIpMinimum || Ip[9] != 6 || !FirstFragment ||
      Length < kEthernet + IpLength + kTcpThroughFlags || std::memcmp(Ip + 16, &Destination.s_addr, 4) != 0) {
    return false;
  }
  const UINT8 *Tcp = Ip + IpLength;
  *Segment = {Tcp[0] << 8 | Tcp[1], Tcp[2] << 8 | Tcp[3], Tcp[13]};
  return true;
}

struct Timer {
  SlirpTimerId Id;
  void *Opaque;
  INT64 ExpireMs = -1;
};

class SlirpLink : public NetworkLink {
 public:
  explicit SlirpLink(const std::string &Options) {
    ParseOptions(Options);
    SlirpConfig Config{};
    Config.version = 4;
    Config.restricted = 1;
    Config.in_enabled = true;
    Config.vnetwork = Address(kNetwork);
    Config.vnetmask = Address(kNetmask);
    Config.vhost = Address(kGateway);
    Config.vdhcp_start = Address(kFirstLease);
    Config.vnameserver = Address(kNameServer);
    Config.in6_enabled = false;
    Config.tftp_path = TftpFolder_.empty() ? nullptr : TftpFolder_.c_str();
    Config.bootfile = BootName_.empty() ? nullptr : BootName_.c_str();
    Config.disable_host_loopback = true;
    Config.disable_dns = true;
    Callbacks_.send_packet = SendToGuest;
    Callbacks_.guest_error = [](const char *, void *) {};
    Callbacks_.clock_get_ns = [](void *) { return static_cast<int64_t>(MonotonicNanoseconds()); };
    Callbacks_.timer_free = FreeTimer;
    Callbacks_.timer_mod = ModifyTimer;
    Callbacks_.register_poll_fd = [](int, void *) {};
    Callbacks_.unregister_poll_fd = [](int, void *) {};
    Callbacks_.notify = [](void *) {};
    Callbacks_.timer_new_opaque = NewTimer;
    Slirp_ = slirp_new(&Config, &Callbacks_, this);
    if (Slirp_ == nullptr) {
      throw std::runtime_error("network: libslirp refused its configuration");
    }
    for (Forward &Each : Forwards_) {
      if (slirp_add_guestfwd(Slirp_, FromGuest, &Each, &ForwardAddress_, Each.GuestPort) != 0) {
        throw std::runtime_error("network: cannot forward port " + std::to_string(Each.GuestPort));
      }
    }
  }

  ~SlirpLink() override {
    slirp_cleanup(Slirp_);
    for (Forward &Each : Forwards_) {
      if (Each.Socket >= 0) {
        close(Each.Socket);
      }
    }
  }

  bool HasMedia() const override { return true; }

  bool Send(const UINT8 *Frame, std::size_t Length) override {
    if (Length > INT_MAX) {
      return false;
    }
    // slirp tells a forward nothing of its guest connection's start or end,
    // so the guest's segments are read here: a new connection gets a new
    // service connection at its first bytes, and a reset one lets go of its
    // service at once, as a service holding a session per connection needs.
    GuestSegment Segment{};
    Forward *To =
        ReadGuestSegment(Frame, Length, ForwardAddress_, &Segment) ? FindForward(Segment.DestinationPort) : nullptr;
    if (To != nullptr && (Segment.Flags & (kTcpSyn | kTcpAck)) == kTcpSyn) {
      Disconnect(*To);
      To->GuestSourcePort = Segment.SourcePort;
    }
    // The stack answers what it can at once, through SendToGuest.
    slirp_input(Slirp_, Frame, static_cast<int>(Length));
    if (To != nullptr && (Segment.Flags & kTcpRst) != 0 && Segment.SourcePort == To->GuestSourcePort) {
      Disconnect(*To);
    }
    return true;
  }

  bool Pump(UINT64 MaxWaitNanoseconds, const Deliver &Arrived) override {
    Deliver_ = &Arrived;
    Delivered_ = false;
    FireTimers();
    PollSockets(MaxWaitNanoseconds);
    PumpForwards();
    Deliver_ = nullptr;
    const bool Any = Delivered_ || !Early_.empty();
    for (const std::vector<UINT8> &Frame : Early_) {
      Arrived(Frame.data(), Frame.size());
    }
    Early_.clear();
    return Any;
  }

  std::string BootFile() const override {
    return BootName_.empty() ? std::string() : (std::filesystem::path(TftpFolder_) / BootName_).string();
  }

  bool InFlight() const override {
    if (!Early_.empty()) {
      return true;
    }
    return std::any_of(Forwards_.begin(), Forwards_.end(),
                       [](const Forward &Each) { return Each.Socket >= 0 || !Each.Pending.empty(); });
  }

 private:
  void ParseOptions(const std::string &Options) {
    std::size_t Start = 0;
    while (Start < Options.size()) {
      const std::size_t End = std::min(Options.find(',', Start), Options.size());
      const std::string Option = Options.substr(Start, End - Start);
      Start = End + 1;
      if (Option.rfind("tftp=", 0) == 0 && Option.size() > 5) {
        // slirp answers "file not found" for every name in a folder that
        // is not there, so a wrong one is refused here; an absolute path
        // keeps serving the same folder whatever the working directory.
        std::error_code Error;
        const std::filesystem::path Folder = std::filesystem::absolute(Option.substr(5), Error);
        if (Error || !std::filesystem::is_directory(Folder, Error)) {
          throw std::runtime_error("network: the TFTP folder '" + Option.substr(5) + "' is not a folder");
        }
        TftpFolder_ = Folder.string();
        continue;
      }
      if (Option.rfind("bootfile=", 0) == 0 && Option.size() > 9) {
        BootName_ = Option.substr(9);
        continue;
      }
      int GuestPort = 0;
      int HostPort = 0;
      char Extra = 0;
      if (Option.rfind("forward=", 0) == 0 &&
          std::sscanf(Option.c_str() + 8, "%d:%d%c", &GuestPort, &HostPort, &Extra) == 2 && GuestPort > 0 &&
          GuestPort < 65536 && HostPort > 0 && HostPort < 65536) {
        Forwards_.push_back(Forward{this, GuestPort, HostPort});
        continue;
      }
      throw std::runtime_error("network: unknown slirp option '" + Option +
                               "' (tftp=DIR, bootfile=NAME, forward=PORT:HOST-PORT)");
    }
    if (!BootName_.empty() && TftpFolder_.empty()) {
      throw std::runtime_error("network: bootfile=" + BootName_ + " needs a TFTP folder (tftp=DIR)");
    }
  }

  static ssize_t SendToGuest(const void *Buffer, size_t Length, void *Opaque) {
    auto *Self = static_cast<SlirpLink *>(Opaque);
    const auto *Frame = static_cast<const UINT8 *>(Buffer);
    if (Self->Deliver_ != nullptr) {
      (*Self->Deliver_)(Frame, Length);
      Self->Delivered_ = true;
    } else {
      // An answer to a frame the card just sent: the card takes it at its
      // next pump. A bounded backlog, as a real wire drops what no one takes.
      if (Self->Early_.size() < 256) {
        Self->Early_.emplace_back(Frame, Frame + Length);
      }
    }
    return static_cast<ssize_t>(Length);
  }

  static void *NewTimer(SlirpTimerId Id, void *CallbackOpaque, void *Opaque) {
    auto *Self = static_cast<SlirpLink *>(Opaque);
    Self->Timers_.push_back(Timer{Id, CallbackOpaque});
    return &Self->Timers_.back();
  }
  static void FreeTimer(void *Made, void *Opaque) {
    auto *Self = static_cast<SlirpLink *>(Opaque);
    Self->Timers_.remove_if([Made](const Timer &Each) { return &Each == Made; });
  }
  static void ModifyTimer(void *Made, int64_t ExpireMs, void *) { static_cast<Timer *>(Made)->ExpireMs = ExpireMs; }

  void FireTimers() {
    const INT64 NowMs = static_cast<INT64>(MonotonicNanoseconds() / 1'000'000);
    for (Timer &Each : Timers_) {
      if (Each.ExpireMs >= 0 && Each.ExpireMs <= NowMs) {
        Each.ExpireMs = -1;
        slirp_handle_timer(Slirp_, Each.Id, Each.Opaque);
      }
    }
  }

  // The stack's own sockets (none unless a forward is open) and the
  // forwards' connections to their services.
  void PollSockets(UINT64 MaxWaitNanoseconds) {
    PollFds_.clear();
    uint32_t TimeoutMs = static_cast<uint32_t>(std::min<UINT64>(MaxWaitNanoseconds / 1'000'000, UINT32_MAX));
    slirp_pollfds_fill(Slirp_, &TimeoutMs, AddPoll, this);
    const std::size_t StackFds = PollFds_.size();
    for (const Forward &Each : Forwards_) {
      if (Each.Socket >= 0) {
        PollFds_.push_back(pollfd{Each.Socket, POLLIN, 0});
      }
    }
    // The poll also lets the stack send what waited for an address, so it
    // runs even with no sockets to look at.
    const int Ready = PollFds_.empty() ? 0 : poll(PollFds_.data(), PollFds_.size(), static_cast<int>(TimeoutMs));
    PollFds_.resize(StackFds);
    slirp_pollfds_poll(Slirp_, Ready < 0, GetEvents, this);
  }

  static int AddPoll(int Fd, int Events, void *Opaque) {
    auto *Self = static_cast<SlirpLink *>(Opaque);
    short Wanted = 0;
    Wanted |= (Events & SLIRP_POLL_IN) ? POLLIN : 0;
    Wanted |= (Events & SLIRP_POLL_OUT) ? POLLOUT : 0;
    Wanted |= (Events & SLIRP_POLL_PRI) ? POLLPRI : 0;
    Self->PollFds_.push_back(pollfd{Fd, Wanted, 0});
    return static_cast<int>(Self->PollFds_.size() - 1);
  }

  static int GetEvents(int Index, void *Opaque) {
    auto *Self = static_cast<SlirpLink *>(Opaque);
    const short Got = Self->PollFds_[static_cast<std::size_t>(Index)].revents;
    int Events = 0;
    Events |= (Got & POLLIN) ? SLIRP_POLL_IN : 0;
    Events |= (Got & POLLOUT) ? SLIRP_POLL_OUT : 0;
    Events |= (Got & POLLPRI) ? SLIRP_POLL_PRI : 0;
    Events |= (Got & POLLERR) ? SLIRP_POLL_ERR : 0;
    Events |= (Got & POLLHUP) ? SLIRP_POLL_HUP : 0;
    return Events;
  }

  // The guest's bytes for a forward; the service is connected at the first.
  static ssize_t FromGuest(const void *Buffer, size_t Length, void *Opaque) {
    auto *Each = static_cast<Forward *>(Opaque);
    if (Each->Socket < 0 && !Connect(*Each)) {
      return -1;
    }
    const ssize_t Sent = send(Each->Socket, Buffer, Length, MSG_NOSIGNAL);
    return Sent < 0 ? -1 : Sent;
  }

  static bool Connect(Forward &Each) {
    const int Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0) {
      return false;
    }
    sockaddr_in Service{};
    Service.sin_family = AF_INET;
    Service.sin_port = htons(static_cast<uint16_t>(Each.HostPort));
    Service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(Socket, reinterpret_cast<sockaddr *>(&Service), sizeof(Service)) != 0) {
      close(Socket);
      return false;
    }
    // The forward relays the guest's segments as they come: Nagle would hold
    // the short last piece of each burst until the service's delayed
    // acknowledgement (40 ms a burst on Linux), as no wire does.
    const int NoDelay = 1;
    setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &NoDelay, sizeof(NoDelay));
    Each.Socket = Socket;
    return true;
  }

  Forward *FindForward(int GuestPort) {
    for (Forward &Each : Forwards_) {
      if (Each.GuestPort == GuestPort) {
        return &Each;
      }
    }
    return nullptr;
  }

  static void Disconnect(Forward &Each) {
    if (Each.Socket >= 0) {
      close(Each.Socket);
      Each.Socket = -1;
    }
    Each.Pending.clear();
  }

  // Moves what the services answered to the guest, as far as it has room.
  // Only that much is read from a service, so a guest that stops reading
  // holds its service back as a TCP window would; a whole window at a pump
  // keeps a fast service's stream flowing.
  void PumpForwards() {
    for (Forward &Each : Forwards_) {
      const std::size_t Room = slirp_socket_can_recv(Slirp_, ForwardAddress_, Each.GuestPort);
      if (Each.Socket >= 0 && Each.Pending.size() < Room) {
        std::array<UINT8, 65536> Chunk;
        const ssize_t Got =
            recv(Each.Socket, Chunk.data(), std::min(Chunk.size(), Room - Each.Pending.size()), MSG_DONTWAIT);
        if (Got > 0) {
          Each.Pending.insert(Each.Pending.end(), Chunk.begin(), Chunk.begin() + Got);
        } else if (Got == 0) {
          close(Each.Socket);
          Each.Socket = -1;
        }
      }
      if (Each.Pending.empty()) {
        continue;
      }
      const std::size_t Move = std::min(Room, Each.Pending.size());
      if (Move > 0) {
        slirp_socket_recv(Slirp_, ForwardAddress_, Each.GuestPort, Each.Pending.data(), static_cast<int>(Move));
        Each.Pending.erase(Each.Pending.begin(), Each.Pending.begin() + static_cast<std::ptrdiff_t>(Move));
      }
    }
  }

  Slirp *Slirp_ = nullptr;
  SlirpCb Callbacks_{};
  in_addr ForwardAddress_ = Address(kForwards);
  std::string TftpFolder_;
  std::string BootName_;  // within TftpFolder_
  std::list<Forward> Forwards_;
  std::list<Timer> Timers_;
  std::vector<pollfd> PollFds_;
  std::vector<std::vector<UINT8>> Early_;
  const Deliver *Deliver_ = nullptr;
  bool Delivered_ = false;
};

}  // namespace

std::unique_ptr<NetworkLink> MakeSlirpLink(const std::string &Options) {
  return std::make_unique<SlirpLink>(Options);
}

}  // namespace Host

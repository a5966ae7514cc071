// A card on a TAP device: each read or write of the device is one frame.
#include "LinkBackEnds.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Host {

namespace {

// Attaches to a TAP device by name through /dev/net/tun and moves whole frames over it: Send
// writes one, and Pump waits for input, then hands what has arrived to its callback. The
// descriptor is non-blocking, so the waiting is done in Pump's poll and not in a read or write.
// Send also notes the time, from which InFlight judges whether a reply may still be due.
class TapLink : public NetworkLink {
 public:
  explicit TapLink(const std::string &Name) {
    // ifr_name also holds a closing zero, so with Linux's IFNAMSIZ of 16 the longest name accepted
    // is 15 bytes.
    if (Name.size() >= IFNAMSIZ) {
      throw std::runtime_error("network: TAP name '" + Name + "' is too long");
    }
    Fd_ = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (Fd_ < 0) {
      throw std::runtime_error(std::string("network: cannot open /dev/net/tun: ") + std::strerror(errno));
    }
    ifreq Request{};
    // IFF_NO_PI leaves out the packet information header, so a buffer starts at the Ethernet
    // header.
    Request.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::memcpy(Request.ifr_name, Name.c_str(), Name.size());
    if (ioctl(Fd_, TUNSETIFF, &Request) != 0) {
      // close may overwrite errno, so it is kept first. The destructor does not run when a
      // constructor throws, hence the close here.
      const int Error = errno;
      close(Fd_);
      throw std::runtime_error("network: cannot attach to TAP device '" + Name + "': " + std::strerror(Error));
    }
  }
  ~TapLink() override { close(Fd_); }

  bool HasMedia() const override { return true; }

  bool Send(const UINT8 *Frame, std::size_t Length) override {
    LastSend_ = MonotonicNanoseconds();
    return write(Fd_, Frame, Length) == static_cast<ssize_t>(Length);
  }

  bool Pump(UINT64 MaxWaitNanoseconds, const Deliver &Arrived) override {
    pollfd Wait{Fd_, POLLIN, 0};
    // Whole milliseconds only: a wait under 1,000,000 ns becomes 0 and just looks.
    if (poll(&Wait, 1, static_cast<int>(MaxWaitNanoseconds / 1'000'000)) <= 0) {
      return false;
    }
    bool Any = false;
    // A bounded number of frames per pump, so a flood cannot hold the machine.
    for (int Count = 0; Count < 64; Count++) {
      const ssize_t Length = read(Fd_, Buffer_.data(), Buffer_.size());
      // An empty queue makes the non-blocking read return -1, which ends the batch.
      if (Length <= 0) {
        break;
      }
      Arrived(Buffer_.data(), static_cast<std::size_t>(Length));
      Any = true;
    }
    return Any;
  }

  bool InFlight() const override { return MonotonicNanoseconds() - LastSend_ < kLinkReplyWindowNanoseconds; }

 private:
  int Fd_ = -1;
  UINT64 LastSend_ = 0;
  std::array<UINT8, 65536> Buffer_{};
};

}  // namespace

std::unique_ptr<NetworkLink> MakeTapLink(const std::string &Name) {
  return std::make_unique<TapLink>(Name);
}

}  // namespace Host

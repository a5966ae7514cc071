// What is on the other end of a network card's cable: a back end that takes
// the Ethernet frames the card transmits and hands over the ones that come
// in. zelhost's --nic option names one per card:
//
//   none                       no cable (the medium is absent)
//   slirp[,tftp=DIR][,forward=PORT:HOST-PORT]...
//                              an in-process user-mode network in restricted
//                              mode: nothing leaves the process except the
//                              forwards from TCP PORT of 10.0.2.100 to
//                              127.0.0.1:HOST-PORT; DHCP from the gateway
//                              10.0.2.2 (addresses from 10.0.2.15) and TFTP
//                              from DIR; bootfile=NAME (with tftp) offers
//                              DIR/NAME as the boot file, in DHCP and
//                              through the card's boot client
//                              (HostPkg/NetworkBootRom.h)
//   tap:NAME                   the TAP device NAME (needs the privilege to
//                              open it)
#pragma once

#include <Uefi.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace Host {

class NetworkLink {
 public:
  using Deliver = std::function<void(const UINT8 *Frame, std::size_t Length)>;

  virtual ~NetworkLink() = default;

  // Whether a cable is in: a card with no back end has no medium.
  virtual bool HasMedia() const = 0;

  // Puts one whole frame on the wire; false when the link cannot take it.
  virtual bool Send(const UINT8 *Frame, std::size_t Length) = 0;

  // Waits at most MaxWaitNanoseconds for the link and hands every frame that
  // arrived to Arrived; true when at least one did.
  virtual bool Pump(UINT64 MaxWaitNanoseconds, const Deliver &Arrived) = 0;

  // True while the link may still bring a frame by itself (a live peer was
  // just sent something, a forwarded connection is open): the virtual clock
  // must not jump over that time.
  virtual bool InFlight() const = 0;

  // The host path of the file the card's boot client loads; empty when the
  // link names none.
  virtual std::string BootFile() const { return {}; }
};

// The back end a --nic value names; throws std::runtime_error with the
// reason when the value is wrong or the link cannot be opened.
std::unique_ptr<NetworkLink> MakeNetworkLink(const std::string &Spec);

// How long after a transmit a link with a live peer counts as in flight.
inline constexpr UINT64 kLinkReplyWindowNanoseconds = 200'000'000;

}  // namespace Host

// The --nic values and the link of a card without a cable.
#include <HostPkg/NetworkLink.h>

#include "LinkBackEnds.h"

#include <stdexcept>

namespace Host {

namespace {

// Picks the link behind a card from its --nic value, and supplies the link used for "none", which
// has no media, refuses frames and delivers nothing. Unknown values end in an exception.
class NoLink : public NetworkLink {
 public:
  bool HasMedia() const override { return false; }
  bool Send(const UINT8 *, std::size_t) override { return false; }
  bool Pump(UINT64, const Deliver &) override { return false; }
  bool InFlight() const override { return false; }
};

}  // namespace

std::unique_ptr<NetworkLink> MakeNetworkLink(const std::string &Spec) {
  if (Spec == "none") {
    return std::make_unique<NoLink>();
  }
  if (Spec == "slirp" || Spec.rfind("slirp,", 0) == 0) {
    // "slirp" has 5 characters and no options; "slirp,tftp=x" passes on "tftp=x", from position 6.
    return MakeSlirpLink(Spec.size() > 5 ? Spec.substr(6) : std::string());
  }
  if (Spec.rfind("tap:", 0) == 0 && Spec.size() > 4) {
    return MakeTapLink(Spec.substr(4));
  }
  throw std::runtime_error("network: unknown --nic value '" + Spec +
                           "' (none, slirp[,tftp=DIR][,bootfile=NAME][,forward=PORT:HOST-PORT], tap:NAME)");
}

}  // namespace Host

// The back ends MakeNetworkLink chooses from.
#pragma once

#include <HostPkg/NetworkLink.h>

#include <HostPkg/Clock.h>

namespace Host {

// Options after "slirp," (comma separated; empty for none).
std::unique_ptr<NetworkLink> MakeSlirpLink(const std::string &Options);
std::unique_ptr<NetworkLink> MakeTapLink(const std::string &Name);

}  // namespace Host
